// The system's 8-bit text (the ANSI code page, which every text of this system uses)
// beside the wide text of the W functions: the one place where the two meet. Every
// byte and every unit is converted, embedded NULs included, and no character is ever
// replaced by a look-alike (no "best fit": a full-width full stop never becomes "."):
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

// The wide form of text when every byte is a character of the code page; false (wide
// untouched) when one is not (an undefined byte, an incomplete double-byte pair).
bool WideFromAnsiExact(const std::string& text, std::wstring& wide);

// The 8-bit form of text when converting it back gives text again; false (ansi
// untouched) when a character has no byte of its own in the code page.
bool AnsiFromWideExact(const std::wstring& text, std::string& ansi);

// The 8-bit form for showing (a log line): characters without a byte become "?".
std::string AnsiFromWide(const std::wstring& text);

// The UTF-8 form of wide text (for what goes out in UTF-8, such as a report).
std::string Utf8FromWide(const std::wstring& text);

// The wide units of raw little-endian bytes (an odd last byte is dropped), and back.
std::wstring WideFromBytes(const std::string& bytes);
std::string BytesFromWide(const std::wstring& text);

}  // namespace qv
