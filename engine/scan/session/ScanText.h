// The text rules every definition matcher shares: the wildcard rule of the ignore
// test, the splitter of ignore entries, the path macros of definitions, and the
// checks and quoting of the words that enter a FoundResult line or a Tcl list.
//
// WildcardMatch(pattern, text): bytes compare exactly; "*" takes any run of bytes,
// "?" any one byte, "^" makes the pattern byte after it optional. The rule is the
// one ignore entries were written for, quirks included: a pattern without "*" that
// fails restarts from its beginning in star mode, so it also matches a text that
// ends with a copy of it:
//
//   c:\*\a.exe  c:\b\c\a.exe   true        abc   abcd     false
//   a?c         abc            true        ""    a        false
//   ab^xc       abc            true        b.exe ab.exe   true (the restart)
//   abc*        abc            true        ""    ""       true
//
// ExpandPathMacros: "%windir%\x.dll" becomes DirWindows + "\x.dll"; a text with
// "%desktop%" gives two paths, under the user's desktop and under the common one.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::engine {

bool WildcardMatch(std::string_view pattern, std::string_view text);

// Replaces `parts` by the pieces of `text` between separators: "a||c" gives a, "" and
// c; a trailing empty piece is dropped, so "a|b|" gives a and b, "" gives nothing.
void SplitString(std::string_view text, std::string_view separator, std::vector<std::string>& parts);

// The folder values the definition macros stand for.
struct PathMacroValues {
    std::string userAppData, programFiles, userTemp, windows, system, userProfile, commonProfile, systemDrive,
        userDesktop, commonDesktop, userSid;
};

// White space at both ends of `text` removed (blank, tab, CR, LF, VT, FF).
std::string TrimWhiteSpace(std::string_view text);

// The macros of `lowered` (already lower-cased and trimmed) replaced by their values:
// one path, or two when "%desktop%" occurs (the second with the common desktop and
// without the "%usersid%" replacement).
std::vector<std::string> ExpandLoweredPathMacros(std::string_view lowered, const PathMacroValues& values);

// A definition id fit to travel unescaped in a script: 1 to 64 bytes of letters,
// digits, "_", "-", "." and ":".
bool IsPlainToken(std::string_view id);

// Exactly 32 hexadecimal digits (either letter case).
bool IsMd5Digest(std::string_view digest);

// `text` as one element of a Tcl list: "{}" for the empty text, else every byte that
// Tcl's list reader would take as syntax (blanks, quotes, braces, brackets, "$", ";",
// backslash, control bytes) escaped with a backslash, so the list reader gives back
// exactly the bytes.
std::string TclListElement(std::string_view text);

}  // namespace qv::engine
