// The one text rule of the system's Tcl boundary.
//
// Every text outside Tcl is 8-bit ANSI; Tcl keeps UTF-8 inside. TCL.dll converts
// at its boundary with a lossless rule: byte b is the character U+00b, both ways.
// So "C:\\Caf\xC9" goes in as "C:\\Caf\u00C9", `string tolower` makes it
// "C:\\caf\u00E9", and it comes back out as "c:\\caf\xE9": every byte survives.
//
// Characters above U+00FF cannot be written as one byte; they come out as '?'.
// Tcl's own encoding of U+0000 (C0 80) comes out as a NUL byte.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <string>

namespace qv::tcltext {

// Appends the UTF-8 form of the bytes [text, text + length) to out.
void AnsiToUtf8(const char* text, std::size_t length, std::string& out);

// Appends the byte form of the UTF-8 text [text, text + length) to out. Malformed
// sequences are taken byte by byte, so no input is ever rejected or overread.
void Utf8ToAnsi(const char* text, std::size_t length, std::string& out);

inline std::string AnsiToUtf8(const std::string& text) {
    std::string out;
    AnsiToUtf8(text.data(), text.size(), out);
    return out;
}

inline std::string Utf8ToAnsi(const std::string& text) {
    std::string out;
    Utf8ToAnsi(text.data(), text.size(), out);
    return out;
}

}  // namespace qv::tcltext
