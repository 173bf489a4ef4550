// The scanner of plain patterns (kind 0: ten or more plain bytes).
//
// A plain pattern's first ten bytes are its key in the key automaton (KeyTrie.h),
// which the kind-1 and gap scanners share, so one pass over the file serves all
// three scanners. When the key of a plain entry ends at byte x, the entry would
// start at x - 9; its remaining bytes are compared from the last to the first, and
// then its location is tested:
//
//     pattern 00 11 22 33 44 55 66 77 88 99 AA BB, key 00 11 ... 99
//     text    .. 00 11 22 33 44 55 66 77 88 99 AA BB ..
//                                              ^ key ends here: compare BB, AA, 99 ... 00
//
// Every plain key is ten bytes long, so the order in which keys end is the order of
// the entries' starts: the first candidate that passes is the earliest match in the
// file, and among entries that start at one byte, the first in record order. That
// is the answer of a shift-table (Wu-Manber) search over the same patterns, without
// a second pass over the file, whose cost grew with the number of patterns.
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

    // Tests the plain entries [first, last) whose keys end at buffer position x.
    // Returns the record index of the first that matches, or -1.
    std::int64_t OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                          const std::uint32_t* last) const;

  private:
    const PatternDatabase& database_;
};

}  // namespace qv::scan
