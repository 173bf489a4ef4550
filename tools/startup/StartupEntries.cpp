#include "tools/startup/StartupEntries.h"

#include <cctype>

#include "tools/common/RegistryListing.h"

namespace qv::tools {

namespace {

constexpr char kExe[] = ".exe";
constexpr size_t kExeLength = 4;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsExeAt(const std::string& text, size_t at) {
    if (at + kExeLength > text.size()) return false;
    for (size_t i = 0; i < kExeLength; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != kExe[i]) return false;
    return true;
}

}  // namespace

std::vector<StartupEntry> ReadStartupEntries(HKEY root, const char* path) {
    std::vector<StartupEntry> entries;
    for (ValueText& value : ReadValueTexts(root, path))
        entries.push_back({std::move(value.name), std::move(value.text), root});
    return entries;
}

std::string ProgramOfCommand(const std::string& commandLine) {
    size_t begin = 0;
    while (begin < commandLine.size() && IsBlank(commandLine[begin])) ++begin;
    std::string text = commandLine.substr(begin);
    if (!text.empty() && text[0] == '"') {
        text.erase(0, 1);
        const size_t quote = text.find('"');
        if (quote != std::string::npos) text.erase(quote);
    }
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    // The last ".exe" that ends the text or is followed by white space ends the program.
    for (size_t at = text.size() < kExeLength ? std::string::npos : text.size() - kExeLength;
         at != std::string::npos; --at) {
        if (IsExeAt(text, at) && (at + kExeLength == text.size() || IsBlank(text[at + kExeLength])))
            return text.substr(0, at + kExeLength);
        if (at == 0) break;
    }
    return std::string();
}

std::string ResolveProgramPath(const std::string& program) {
    if (program.empty() || program.find_first_of("\\/:") != std::string::npos) return program;
    char found[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, program.c_str(), nullptr, MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH) return program;
    return std::string(found, length);
}

}  // namespace qv::tools
