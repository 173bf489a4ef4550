#include "GapPatternScanner.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "CodeMatch.h"
#include "PortableExecutable.h"

namespace qv::scan {
namespace {

template <class T>
void Append(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// What makes two segments interchangeable in a chain: their codes with their
// groups' bytes, their gap, the node before them, and for a first segment what its
// location test and its record's target need.
std::string NodeKey(const PatternDatabase& database, const CodeEntry& segment, std::uint32_t parent) {
    std::string key;
    Append(key, parent);
    Append(key, segment.minGap);
    Append(key, segment.maxGap);
    Append(key, segment.codeCount);
    Append(key, segment.findStart);
    Append(key, segment.findLength);
    const std::uint16_t* codes = database.SegmentCodes().data() + segment.codeStart;
    key.append(reinterpret_cast<const char*>(codes), segment.codeCount * sizeof *codes);
    for (std::uint32_t g = 0; g < segment.groupCount; ++g)
        Append(key, database.Groups()[segment.groupStart + g].set);
    if (parent == GapPatternScanner::kNoParent) {
        const DefinitionRecord& record = database.Records()[segment.record];
        Append(key, record.anyOffset);
        Append(key, record.locationType);
        Append(key, record.offset);
        Append(key, record.section);
        Append(key, record.executableOnly);
    }
    return key;
}

}  // namespace

void GapPatternScanner::State::Reset() {
    for (std::uint32_t n : touched_) {
        Chain& chain = chains_[n];
        chain.earliest = kNoEnd;
        chain.ranges.clear();
        chain.head = 0;
    }
    touched_.clear();
    best_ = -1;
}

std::size_t GapPatternScanner::State::LargestRangeCount() const {
    std::size_t largest = 0;
    for (std::uint32_t n : touched_) largest = std::max(largest, chains_[n].ranges.size() - chains_[n].head);
    return largest;
}

GapPatternScanner::GapPatternScanner(const PatternDatabase& database) : database_(database) {
    if (database.Records().empty())
        throw std::runtime_error(
            "ManberScanner::AddDatabase(): Unable to parse patterns with an empty database.");
    const auto& segments = database.Segments();
    std::unordered_map<std::string, std::uint32_t> known;
    std::uint32_t parent = kNoParent;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const CodeEntry& segment = segments[s];
        const bool first = s == 0 || segments[s - 1].record != segment.record;
        const bool last = s + 1 == segments.size() || segments[s + 1].record != segment.record;
        if (first) parent = kNoParent;
        const auto [it, added] =
            known.try_emplace(NodeKey(database, segment, parent), static_cast<std::uint32_t>(nodes_.size()));
        if (added) {
            // Records come in ascending order: the first to reach a node is its lowest.
            nodes_.push_back({static_cast<std::uint32_t>(s), parent, segment.record, -1, 0, false, false});
            if (parent != kNoParent) {
                Node& p = nodes_[parent];
                if (segment.maxGap == kNoGapLimit) {
                    p.unboundedChild = true;
                } else {
                    p.boundedChild = true;
                    p.boundedReach = std::max(p.boundedReach, segment.maxGap);
                }
            }
        }
        Node& node = nodes_[it->second];
        if (last && node.finalRecord < 0) node.finalRecord = segment.record;
        longestKeyEnd_ = std::max(longestKeyEnd_, segment.findStart + segment.findLength);
        parent = it->second;
    }
}

bool GapPatternScanner::Reached(const State::Chain& parent, const Node& node, std::uint64_t t) const {
    const CodeEntry& segment = database_.Segments()[node.segment];
    if (parent.earliest == State::kNoEnd || t < segment.minGap) return false;
    const std::uint64_t latest = t - segment.minGap;
    if (segment.maxGap == kNoGapLimit) return parent.earliest <= latest;
    // An end e reaches t when t - maxGap <= e <= t - minGap (e + maxGap beyond 64
    // bits reaches everything).
    const std::uint64_t oldest = t > segment.maxGap ? t - segment.maxGap : 0;
    const auto begin = parent.ranges.begin() + static_cast<std::ptrdiff_t>(parent.head);
    const auto it = std::lower_bound(begin, parent.ranges.end(), oldest,
                                     [](const State::Range& r, std::uint64_t at) { return r.last < at; });
    return it != parent.ranges.end() && it->first <= latest;
}

void GapPatternScanner::AddEnd(State& state, std::uint32_t n, std::uint64_t end,
                               std::uint64_t earliestStart) const {
    const Node& node = nodes_[n];
    State::Chain& chain = state.chains_[n];
    if (chain.earliest == State::kNoEnd) {
        chain.earliest = end;
        state.touched_.push_back(n);
    }
    if (!node.boundedChild) return;
    // No child occurrence starts before earliestStart any more: ends more than the
    // largest bounded gap before it serve nobody.
    std::vector<State::Range>& ranges = chain.ranges;
    if (earliestStart > node.boundedReach) {
        const std::uint64_t useless = earliestStart - node.boundedReach;
        while (chain.head < ranges.size() && ranges[chain.head].last < useless) ++chain.head;
    }
    if (chain.head == ranges.size()) {
        ranges.clear();
        chain.head = 0;
    } else if (chain.head >= 64 && chain.head * 2 >= ranges.size()) {
        ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(chain.head));
        chain.head = 0;
    }
    // Ends come in ascending order: extend the last range or begin a new one.
    if (!ranges.empty() && end <= ranges.back().last + 1)
        ranges.back().last = std::max(ranges.back().last, end);
    else
        ranges.push_back({end, end});
}

void GapPatternScanner::OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                                 const std::uint32_t* last, State& state) const {
    if (state.chains_.size() < nodes_.size()) state.chains_.resize(nodes_.size());
    const auto& segments = database_.Segments();
    const auto& records = database_.Records();
    const std::uint16_t* codes = database_.SegmentCodes().data();
    const std::uint64_t here = window.OffsetOf(x) + 1;
    const std::uint64_t earliestStart = here > longestKeyEnd_ ? here - longestKeyEnd_ : 0;
    for (; first != last; ++first) {
        const std::uint32_t n = *first;
        const Node& node = nodes_[n];
        if (state.best_ >= 0 && node.lowestRecord >= state.best_) continue;
        const CodeEntry& e = segments[node.segment];
        const DefinitionRecord& record = records[e.record];
        const std::size_t runEnd = e.findStart + e.findLength;
        if (x + 1 < runEnd) continue;
        const std::size_t start = x + 1 - runEnd;
        if (window.length - start < e.codeCount) continue;
        const std::uint64_t t = window.OffsetOf(start);
        if (node.parent == kNoParent) {
            if ((record.executableOnly || (record.locationType & 0x1E)) && !window.image->Valid()) continue;
            if (!CheckLocation(*window.image, record, t, window.fileSize)) continue;
        } else if (!Reached(state.chains_[node.parent], node, t)) {
            continue;
        }
        if (!MatchCodes(database_, codes + e.codeStart, e, window.data + start)) continue;
        if (node.finalRecord >= 0 && (state.best_ < 0 || node.finalRecord < state.best_))
            state.best_ = node.finalRecord;
        if (node.boundedChild || node.unboundedChild) AddEnd(state, n, t + e.codeCount, earliestStart);
    }
}

}  // namespace qv::scan
