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

}  // namespace qv::scan
