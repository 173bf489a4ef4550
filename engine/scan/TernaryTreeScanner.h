// The scanner of short and wildcard patterns (kind 1).
//
// Each kind-1 entry is found through its key in the key automaton (KeyTrie.h): when
// a key ends at byte x, every entry with that key (or with a key that is a suffix
// of it) is a candidate starting where its key puts it, x - key end + 1. The
// candidates that end at one byte are tested in record order, each against all of
// its codes (CodeMatch.h) and then its location. The first that passes, in the order
// of the bytes where their keys end, is the answer.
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

    // Tests the entries [first, last) whose keys end at buffer position x. Returns
    // the record index of the first that matches, or -1.
    std::int64_t OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                          const std::uint32_t* last) const;

  private:
    const PatternDatabase& database_;
};

}  // namespace qv::scan
