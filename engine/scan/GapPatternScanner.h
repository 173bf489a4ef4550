// The scanner of patterns with gaps (kind 2).
//
// A gap pattern is a chain of segments; each segment must start within its gap of
// the end of the one before it, and the first must satisfy the record's location.
// "4D5A{2-4}5045" matches "4D 5A .. .. 50 45" and "4D 5A .. .. .. .. 50 45": the
// second segment starts 2 to 4 bytes after the first one's end.
//
// Segments are found through their keys in the key automaton (KeyTrie.h) and tested
// against their codes, like kind-1 entries. The chains are then followed forward,
// during the same single pass, by keeping for each segment the ends of the chains
// that reach it: a chain reaches segment s when an occurrence of s starts at t and
// some chain through s - 1 ends at e with e + smallest gap <= t <= e + largest gap.
// An occurrence of segment s - 1 is always seen before one of segment s that it can
// lead to (it ends before the other starts), so one pass is enough.
//
// The ends are kept as ranges of consecutive offsets, oldest first. A range that no
// later occurrence can reach any more (its last end plus the largest gap lies behind
// the scan) is dropped; when the following gap has no upper limit only the earliest
// end is kept, since it serves every later occurrence. So a crafted file (20 MiB of
// zeros against "0000*0000{5}01") costs one step per occurrence and a few ranges,
// never a search over all pairs. At most kMaxGapRanges ranges are kept per segment;
// ends beyond that are dropped (a pathological file may then hide a match, but the
// scan stays bounded in time and memory).
//
// The answer is the lowest record index whose last segment was reached, as if the
// records were searched in order after the whole file.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "ScanWindow.h"

namespace qv::scan {

class PatternDatabase;

class GapPatternScanner {
  public:
    static constexpr std::size_t kMaxGapRanges = 0x10000;

    // One scan's chains: per segment, the ranges of chain ends that reach it.
    class State {
      public:
        std::int64_t Answer() const { return best_; }

      private:
        friend class GapPatternScanner;
        struct Range {
            std::uint64_t first;
            std::uint64_t last;
        };
        std::unordered_map<std::uint32_t, std::deque<Range>> ends_;
        std::int64_t best_ = -1;
    };

    // Throws std::runtime_error when the database has no records.
    explicit GapPatternScanner(const PatternDatabase& database);

    bool Empty() const;

    // Takes the segments [first, last) whose keys end at buffer position x.
    void OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                  const std::uint32_t* last, State& state) const;

  private:
    const PatternDatabase& database_;
    std::vector<std::uint8_t> role_;  // per segment: 1 first of its record, 2 last
};

}  // namespace qv::scan
