#include "common/PathExpand.h"

#include "common/StringUtil.h"

std::string ExpandVariables(const std::string& text,
                            const std::function<std::string(const std::string&)>& lookup) {
    std::string result = text;
    size_t position = 0;
    for (;;) {
        size_t open = result.find('%', position);
        if (open == std::string::npos) break;
        size_t close = result.find('%', open + 1);
        if (close == std::string::npos) break;
        std::string value = lookup(result.substr(open + 1, close - open - 1));
        result.replace(open, close - open + 1, value);
        position = open + value.size();
    }
    return result;
}

std::string MapProgramFolderNames(const std::string& text, bool windows64Bit) {
    std::string s = text;
    if (windows64Bit) {
        s = ReplaceAllNoCase("%ProgramFiles(x64)%", s, "%ProgramW6432%");
        s = ReplaceAllNoCase("%CommonProgramFiles(x64)%", s, "%CommonProgramW6432%");
        s = ReplaceAllNoCase("%ProgramFiles%", s, "%ProgramW6432%");
        s = ReplaceAllNoCase("%CommonProgramFiles%", s, "%CommonProgramW6432%");
    } else {
        s = ReplaceAllNoCase("%ProgramFiles(x86)%", s, "%ProgramFiles%");
        s = ReplaceAllNoCase("%CommonProgramFiles(x86)%", s, "%CommonProgramFiles%");
        s = ReplaceAllNoCase("%ProgramFiles(x64)%", s, "%ProgramFiles%");
        s = ReplaceAllNoCase("%CommonProgramFiles(x64)%", s, "%CommonProgramFiles%");
    }
    return s;
}

namespace {

const char kCutCharacters[] = {',', '-', '/'};

std::string Trim(const std::string& text, char c) {
    size_t first = text.find_first_not_of(c);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

// The part before the first cut character, trimmed of spaces and then of quotes; false
// when the text does not hold the cut character.
bool PartBefore(const std::string& s, char cut, std::string& part) {
    size_t at = s.find(cut);
    if (at == std::string::npos) return false;
    part = Trim(Trim(s.substr(0, at), ' '), '"');
    return true;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool ResolveCommandLine(const std::string& commandLine, const CommandResolverEnv& env, std::string& out) {
    std::string s = Trim(env.lower(commandLine), '"');
    out = s;
    if (!s.empty() && env.exists(s)) return true;

    s = env.expandProgramFolders(s);
    if (!s.empty() && env.exists(s)) {
        out = s;
        return true;
    }

    size_t start = 0;
    while (start < s.size() && !IsLetter(s[start]) && s[start] != '\\') ++start;
    s.erase(0, start);
    if (s.compare(0, 7, "file://") == 0) s.erase(0, 7);
    if (!s.empty() && env.exists(s)) {
        out = s;
        return true;
    }

    if (s.compare(0, 7, "http://") == 0 || s.compare(0, 6, "ftp://") == 0) {
        out = s;
        return true;
    }

    for (char cut : kCutCharacters) {
        std::string part;
        if (PartBefore(s, cut, part) && !part.empty() && env.exists(part)) {
            out = part;
            return true;
        }
    }

    if (s.empty() || (s.size() > 1 && s[1] == ':')) return false;

    // A bare name: try it in each folder of PATH, whole and cut as above.
    if (s[0] != '\\') s.insert(0, 1, '\\');
    for (std::string folder : SplitToList(env.lower(env.pathVariable), ';')) {
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
        if (folder.empty()) continue;
        if (env.exists(folder + s)) {
            out = folder + s;
            return true;
        }
        for (char cut : kCutCharacters) {
            std::string part;
            if (PartBefore(s, cut, part) && part.size() > 1 && env.exists(folder + part)) {
                out = folder + part;
                return true;
            }
        }
    }
    return false;
}
