// The one escaping rule for every text that enters a Tcl script as a word.
//
// A path, name or user text is put into a script between double quotes, escaped
// here, so that Tcl's substitution gives back exactly its bytes:
//
//   bytes 7..13          \a \b \t \n \v \f \r
//   byte 27              \033   (Tcl has no "\e")
//   other bytes 1..31    a backslash and three octal digits: 1 -> \001, 31 -> \037
//   \ " [ ] { } $        a backslash before the character
//   anything else        unchanged (127 and every byte from 128 up included)
//
// Example: the text  C:\a "b" $x  becomes  C:\\a \"b\" \$x  and the script
// `set p "C:\\a \"b\" \$x"` sets p to the original text.
//
// A NUL ends the text (the escaped form has none). This file is part of the
// portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::bridge {

// The escaped form of `text`, to stand between double quotes in a Tcl word.
std::string TclEscape(std::string_view text);

// The script of one command: the first word is the command, every word (the
// command word too) escaped between double quotes, separated by spaces, then ";".
// An empty word list gives the empty script.
std::string BuildQuotedCommand(std::size_t count, const char* const words[]);
// The same from whole texts:  BuildQuotedCommand({"RegKeyExist", key})
std::string BuildQuotedCommand(const std::vector<std::string>& words);

}  // namespace qv::bridge
