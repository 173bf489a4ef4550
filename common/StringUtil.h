// Small string helpers shared by every deliverable: printf-style formatting into a
// standard string, splitting at a delimiter, replacing without regard to case and
// reading dotted or comma-separated version numbers.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// printf into a standard string of whatever length the text needs.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringFormatV(const char* format, va_list args);

// The pieces of text between delimiters, empty pieces included: a text without the
// delimiter gives one piece, the empty text one empty piece, and a text ending with
// the delimiter ends with an empty piece.
std::vector<std::string> SplitToList(const std::string& text, char delimiter);

// A copy of text with every occurrence of find, compared without regard to ASCII
// letter case, replaced by replacement. The search resumes after each inserted
// replacement, so a replacement that contains find is not replaced again. An empty
// find leaves the text as it is.
std::string ReplaceAllNoCase(const std::string& find, const std::string& text,
                             const std::string& replacement);

// ASCII-only case folding and comparison (bytes above 0x7F are left as they are).
std::string ToLowerAscii(std::string text);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

// Reads up to four numbers separated by '.' or ',' ("5, 1, 2600, 2180" or "5.1.2600.2180")
// with atoi rules into numbers[0..3] in order. Returns false when the text has fewer than
// four parts; the numbers read so far stay and the others are 0.
bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]);
