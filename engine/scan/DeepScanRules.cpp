#include "DeepScanRules.h"

namespace qv::scan {

bool IsCandidateSize(bool deepScan, std::uint64_t size) {
    if (deepScan && size <= kLargestDeepCandidate) return true;
    return size >= kSmallestPlainCandidate && size <= kLargestPlainCandidate;
}

bool IsCandidate(bool deepScan, std::uint64_t size, bool executable) {
    return IsCandidateSize(deepScan, size) && (executable || deepScan);
}

std::string FolderWithBackslash(std::string_view folder) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!folder.empty() && space(folder.front())) folder.remove_prefix(1);
    while (!folder.empty() && space(folder.back())) folder.remove_suffix(1);
    std::string out(folder);
    if (out.empty() || out.back() != '\\') out += '\\';
    return out;
}

std::string LongFormPath(std::string_view fullPath) {
    if (fullPath.substr(0, 4) == "\\\\?\\") return std::string(fullPath);
    if (fullPath.substr(0, 2) == "\\\\") return "\\\\?\\unc\\" + std::string(fullPath.substr(2));
    return "\\\\?\\" + std::string(fullPath);
}

EntryNames NameEntry(const FolderNames& folder, const EntryText& entry) {
    const bool hasShort = !entry.shortName.empty() && entry.shortCarried;
    std::string component(entry.name);
    bool longForm = folder.longForm;
    bool reachable = folder.reachable;
    if (!entry.nameCarried || entry.endsInDotOrSpace) {
        if (hasShort)
            component = entry.shortName;
        else if (entry.nameCarried)
            longForm = true;
        else
            reachable = false;
    }
    const std::string shortComponent = hasShort ? std::string(entry.shortName) : component;
    EntryNames names;
    names.plain = folder.named + component;
    names.reachable = reachable;
    const std::string shortPath = folder.shortNamed + shortComponent;
    if (!longForm && names.plain.size() < kMaxAnsiPath)
        names.path = names.plain;
    else if (!longForm && shortPath.size() < kMaxAnsiPath)
        names.path = shortPath;
    else
        names.path = LongFormPath(folder.absolute + component);
    names.below = {names.plain + "\\", shortPath + "\\", folder.absolute + component + "\\", longForm,
                   reachable};
    return names;
}

bool IsSkippedEntry(std::string_view name, std::string_view lowerFullPath,
                    std::string_view lowerQuarantinePath) {
    return name == "desktop.ini" || lowerFullPath == lowerQuarantinePath;
}

}  // namespace qv::scan
