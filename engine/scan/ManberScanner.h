// The scanner of plain patterns (kind 0: ten or more plain bytes): a Wu-Manber
// multi-pattern search.
//
// All patterns are looked at through a window of their first m bytes, m being the
// length of the shortest of them. The text is read in blocks of three bytes, and a
// shift table says, for each block hash, how far the window may move before that
// block could line up with a block of some pattern's window:
//
//     patterns "ABCDEFGHIJ" and "XYZDEFGHIJKL", m = 10: the window covers bytes 0 to
//     8 and its blocks start at 0 to 6. Block "DEF" starts at 3 in both, so its shift
//     is 6 - 3 = 3; block "GHI" starts at 6, shift 0; a block found in no window
//     shifts by m - 3 = 7.
//
// The scan keeps p (the candidate start) and looks at the block at p + m - 4. A
// non-zero shift moves p on. A zero shift means some patterns end their window
// exactly here: those patterns (the block's bucket) are grouped by their first two
// bytes, so only the group whose two bytes equal the text's at p is compared in
// full, from the last byte to the first. Candidates at one p are tried in record
// order; the first whose location passes is the answer, so the answer is the
// earliest match in the file.
//
// The table is built once per database and only read by scans.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <vector>

#include "ScanWindow.h"

namespace qv::scan {

class PatternDatabase;

class ManberScanner {
  public:
    static constexpr std::size_t kBlockLength = 3;
    static constexpr std::size_t kHashCount = 211 * 255 + 37 * 255 + 255 + 1;  // 63496
    static constexpr std::uint32_t kMaxWindowLength = 64;

    // Builds the tables from the database's plain entries. Throws
    // std::runtime_error when the database has no records.
    explicit ManberScanner(const PatternDatabase& database);

    bool Empty() const { return entryCount_ == 0; }
    std::uint32_t WindowLength() const { return windowLength_; }

    // Examines the start positions from max(window.from, next) to window.to (next
    // and the result are buffer positions). Returns the record index of the first
    // match whose location passes, or -1; next is where the following round goes on.
    std::int64_t Scan(const ScanWindow& window, std::size_t& next) const;

  private:
    static std::uint32_t Hash(const unsigned char* p) { return 211u * p[0] + 37u * p[1] + p[2]; }
    static std::uint16_t Prefix(const unsigned char* p) {
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }

    struct Group {
        std::uint16_t prefix;
        std::uint32_t first;  // into entries_
        std::uint32_t count;
    };

    const PatternDatabase& database_;
    std::size_t entryCount_ = 0;
    std::uint32_t windowLength_ = 0;
    std::vector<std::uint8_t> shift_;         // per hash
    std::vector<std::uint32_t> bucketStart_;  // per hash + end mark: first group
    std::vector<Group> groups_;
    std::vector<std::uint32_t> entries_;  // plain entry numbers
};

}  // namespace qv::scan
