// The scanner of plain patterns (kind 0: ten or more plain bytes).
//
// Ten of a plain pattern's bytes, its rarest ten (PatternDatabase.h), are its key in
// the key automaton (KeyTrie.h), which the kind-1 and gap scanners share, so one pass
// over the file serves all three scanners. When the key of a plain entry ends at
// byte x, the entry starts where the key's place in it puts it; its other bytes are
// compared, from the last to the first, and then its location is tested:
//
//     pattern 00 11 22 33 44 55 66 77 88 99 AA BB, key 22 33 ... AA BB
//     text    .. 00 11 22 33 44 55 66 77 88 99 AA BB ..
//                                                    ^ key ends here: compare 11, 00
//
// The answer is the earliest match in the file, and among entries that start at one
// byte, the first in record order: the answer of a shift-table (Wu-Manber) search
// over the same patterns, without a second pass over the file. Keys end at
// different distances from their entries' starts, so the scanner keeps the best
// match so far (Candidate, ranked by its start) and the caller decides when no later
// key can still bring an earlier match.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ScanWindow.h"

namespace qv::scan {

class PatternDatabase;

class ManberScanner {
  public:
    // The key length of a plain entry; every plain entry has at least this many bytes.
    static constexpr std::uint32_t kKeyLength = 10;

    // Throws std::runtime_error when the database has no records.
    explicit ManberScanner(const PatternDatabase& database);

    bool Empty() const;

    // Tests the plain entries [first, last) whose keys end at buffer position x; a
    // match that starts earlier than the best, or as early with a lower record,
    // becomes the best.
    void OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                  const std::uint32_t* last, Candidate& best) const;
    // The most bytes from a plain entry's start to the end of its key.
    std::uint32_t LongestKeyEnd() const { return longestKeyEnd_; }

  private:
    const PatternDatabase& database_;
    std::uint32_t longestKeyEnd_ = 0;
};

}  // namespace qv::scan
