// The system's 8-bit text (the ANSI code page, which every text of this system uses)
// beside the wide text of the W functions. Every byte and every unit is converted,
// embedded NULs included:
//
//   WideFromAnsi("caf\xE9")                 L"caf\u00E9"          (code page 1252)
//   AnsiFromWideExact(L"\u4E2D", ansi)      false: no byte stands for it
//
// Names and data read through the W functions are kept in their 8-bit form only when
// AnsiFromWideExact says that form gives the same wide text back.
#pragma once

#include <string>

namespace qv {

std::wstring WideFromAnsi(const std::string& text);

// The 8-bit form of text when converting it back gives text again; false (ansi
// untouched) when a character has no byte of its own in the code page.
bool AnsiFromWideExact(const std::wstring& text, std::string& ansi);

// The 8-bit form for showing (a log line): characters without a byte become "?".
std::string AnsiFromWide(const std::wstring& text);

// The wide units of raw little-endian bytes (an odd last byte is dropped), and back.
std::wstring WideFromBytes(const std::string& bytes);
std::string BytesFromWide(const std::wstring& text);

}  // namespace qv
