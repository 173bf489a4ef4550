#include "bridge/TclEscape.h"

#include <cstdlib>
#include <cstring>

namespace qv::bridge {

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    static const char kLetters[] = "abtnvfr";  // bytes 7..13
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == 0) break;
        if (byte >= 7 && byte <= 13) {
            out.push_back('\\');
            out.push_back(kLetters[byte - 7]);
        } else if (byte < 32) {
            out.push_back('\\');
            out.push_back(static_cast<char>('0' + (byte >> 6)));
            out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (byte & 7)));
        } else if (std::strchr("\\\"[]{}$", ch)) {
            out.push_back('\\');
            out.push_back(ch);
        } else {
            out.push_back(ch);
        }
    }
}

}  // namespace

std::string TclEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 4);
    AppendEscaped(out, text);
    return out;
}

std::string BuildQuotedCommand(std::size_t count, const char* const words[]) {
    std::string script;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) script.push_back(' ');
        script.push_back('"');
        AppendEscaped(script, words[i] ? std::string_view(words[i]) : std::string_view());
        script.push_back('"');
    }
    if (count > 0) script.push_back(';');
    return script;
}

std::string BuildQuotedCommand(const std::vector<std::string>& words) {
    std::vector<const char*> pointers;
    for (const std::string& word : words) pointers.push_back(word.c_str());
    return BuildQuotedCommand(pointers.size(), pointers.data());
}

}  // namespace qv::bridge
