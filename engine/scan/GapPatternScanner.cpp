#include "GapPatternScanner.h"

#include <stdexcept>

#include "CodeMatch.h"
#include "PortableExecutable.h"

namespace qv::scan {

GapPatternScanner::GapPatternScanner(const PatternDatabase& database) : database_(database) {
    if (database.Records().empty())
        throw std::runtime_error(
            "ManberScanner::AddDatabase(): Unable to parse patterns with an empty database.");
    const auto& segments = database.Segments();
    role_.assign(segments.size(), 0);
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (s == 0 || segments[s - 1].record != segments[s].record) role_[s] |= 1;
        if (s + 1 == segments.size() || segments[s + 1].record != segments[s].record) role_[s] |= 2;
    }
}

bool GapPatternScanner::Empty() const {
    return database_.Segments().empty();
}

void GapPatternScanner::OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                                 const std::uint32_t* last, State& state) const {
    const auto& segments = database_.Segments();
    const auto& records = database_.Records();
    const std::uint16_t* codes = database_.SegmentCodes().data();
    for (; first != last; ++first) {
        const std::uint32_t s = *first;
        const CodeEntry& e = segments[s];
        if (state.best_ >= 0 && e.record >= state.best_) continue;
        const DefinitionRecord& record = records[e.record];
        if ((record.executableOnly || (record.locationType & 0x1E)) && !window.image->Valid()) continue;
        const std::size_t keyEnd = e.keyStart + e.keyLength;
        if (x + 1 < keyEnd) continue;
        const std::size_t start = x + 1 - keyEnd;
        if (window.length - start < e.codeCount) continue;
        const std::uint64_t t = window.OffsetOf(start);
        if (role_[s] & 1) {
            if (!CheckLocation(*window.image, record, t, window.fileSize)) continue;
        } else {
            // Is there a chain end e of the previous segment with t - max <= e <= t - min?
            const auto it = state.ends_.find(s - 1);
            if (it == state.ends_.end() || t < e.minGap) continue;
            std::deque<State::Range>& ends = it->second;
            if (e.maxGap != kNoGapLimit && t > e.maxGap) {
                const std::uint64_t oldest = t - e.maxGap;
                while (!ends.empty() && ends.front().last < oldest) ends.pop_front();
                if (!ends.empty() && ends.front().first < oldest) ends.front().first = oldest;
            }
            if (ends.empty() || ends.front().first > t - e.minGap) continue;
        }
        if (!MatchCodes(database_, codes + e.codeStart, e, window.data + start)) continue;
        if (role_[s] & 2) {
            state.best_ = e.record;
            continue;
        }
        // A chain now ends at t + codeCount; the next segment's gap decides how long
        // it stays useful.
        const std::uint64_t end = t + e.codeCount;
        std::deque<State::Range>& ends = state.ends_[s];
        if (segments[s + 1].maxGap == kNoGapLimit && !ends.empty()) continue;
        if (!ends.empty() && end <= ends.back().last + 1) {
            if (end > ends.back().last) ends.back().last = end;
        } else if (ends.size() < kMaxGapRanges) {
            ends.push_back({end, end});
        }
    }
}

}  // namespace qv::scan
