// Reads an escaped word the way Tcl substitutes a double-quoted word, for the
// forms TclEscape writes; false on anything Tcl would substitute otherwise
// (an unescaped $, [ or ", or a stray backslash form). Tests and fuzzing only.
#pragma once

#include <string>
#include <string_view>

namespace qv::bridge {

inline bool TclUnescapeForTest(std::string_view escaped, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char ch = escaped[i];
        if (ch == '$' || ch == '[' || ch == '"' || ch == ']' || ch == '{' || ch == '}') return false;
        if (static_cast<unsigned char>(ch) < 32) return false;
        if (ch != '\\') {
            out.push_back(ch);
            continue;
        }
        if (++i >= escaped.size()) return false;
        const char next = escaped[i];
        const char* letters = "abtnvfr";
        const std::string_view known(letters);
        if (const auto at = known.find(next); at != std::string_view::npos) {
            out.push_back(static_cast<char>(7 + at));
        } else if (next >= '0' && next <= '3') {
            if (i + 2 >= escaped.size()) return false;
            int value = 0;
            for (int k = 0; k < 3; ++k) {
                const char digit = escaped[i + k];
                if (digit < '0' || digit > '7') return false;
                value = value * 8 + (digit - '0');
            }
            out.push_back(static_cast<char>(value));
            i += 2;
        } else if (std::string_view("\\\"[]{}$").find(next) != std::string_view::npos) {
            out.push_back(next);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace qv::bridge
