// The scanner of short and wildcard patterns (kind 1).
//
// Each kind-1 entry is found through the rarest run of its plain bytes in the key
// automaton (KeyTrie.h, PatternDatabase.h): when that run ends at byte x, every entry
// found by it (or by a run that is a suffix of it) is a candidate starting where
// the run's place in it puts it. A candidate is tested against all of its codes
// (CodeMatch.h) and then its location.
//
// The answer is the match whose key (its leading plain bytes) ends first in the
// file, and among those that end at one byte the first in record order. The run an
// entry is found by need not be its key, so the scanner keeps the best match so far
// (Candidate, ranked by where its key ends) and the caller decides when no later
// run can still bring a better one.
//
// Example: "4D5A??00" with location 0 has the key 4D 5A. In "4D 5A 90 00" the key
// ends at byte 1, the entry starts at 0, its codes pass and so does its location.
// In "00 4D 5A 90 00" it starts at 1, and the location 0 fails.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>

#include "ScanWindow.h"

namespace qv::scan {

class PatternDatabase;

class TernaryTreeScanner {
  public:
    // Throws std::runtime_error when the database has no records.
    explicit TernaryTreeScanner(const PatternDatabase& database);

    bool Empty() const;

    // Tests the entries [first, last) whose runs end at buffer position x; a match
    // that ranks before the best becomes the best.
    void OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                  const std::uint32_t* last, Candidate& best) const;
    // The least of (end of key - end of run) over the entries: a run found at x
    // brings a match ranked at x plus at least this much.
    std::int64_t LeastRankAhead() const { return leastRankAhead_; }

  private:
    const PatternDatabase& database_;
    std::int64_t leastRankAhead_ = 0;
};

}  // namespace qv::scan
