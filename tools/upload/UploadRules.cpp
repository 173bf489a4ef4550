#include "tools/upload/UploadRules.h"

#include "common/StringUtil.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string PrepareEntryText(const std::string& text, EntryKind kind) {
    std::string lowered = ToLowerAscii(text);
    if (kind == EntryKind::RunValue) {
        if (StartsWith(lowered, "rundll32.exe "))
            lowered.erase(0, 13);
        else if (StartsWith(lowered, "rundll32 "))
            lowered.erase(0, 9);
    } else if (StartsWith(lowered, "system32")) {
        lowered = "%systemroot%\\" + lowered;
    }
    return lowered;
}

std::string PrepareIniEntry(const std::string& text) {
    return text.find('\\') == std::string::npos ? "%WINDIR%\\" + text : text;
}

bool IniLineValue(const std::string& line, std::string* value) {
    size_t best = std::string::npos, bestLength = 0;
    for (const char* key : {"shell=", "run=", "load=", "userinit="}) {
        const size_t at = line.find(key);
        if (at < best) best = at, bestLength = std::char_traits<char>::length(key);
    }
    if (best == std::string::npos) return false;
    *value = TrimBlanks(line.substr(best + bestLength));
    return true;
}

void IniWordSplitter::Split(const std::string& value, const std::function<void(const std::string&)>& word) {
    std::string current;
    auto give = [&] {
        if (!current.empty()) word(current);
        current.clear();
    };
    for (const char c : value) {
        if (quoted_) {
            current += c;
            if (c == '"') {
                quoted_ = false;
                give();
            }
        } else if (c == '"') {
            give();
            current += c;
            quoted_ = true;
        } else if (c == ' ' || c == '\t') {
            give();
        } else {
            current += c;
        }
    }
    give();
}

std::vector<std::string> ParseSentList(const std::string& text) {
    std::vector<std::string> entries;
    for (std::string line : SplitToList(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) entries.push_back(line);
    }
    return entries;
}

std::string FormatSentList(const std::vector<std::string>& entries) {
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) text += "\r\n";
        text += entries[i];
    }
    return text;
}
