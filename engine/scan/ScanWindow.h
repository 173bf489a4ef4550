// What one round of a pattern scan sees: a stretch of the file in memory, and the
// part of it whose positions this round examines.
//
// A scan reads the file into one buffer in rounds. Each round examines positions
// [from, to) of the buffer; the bytes after `to` (as many as the longest pattern)
// stay in the buffer for the next round, and so do the bytes before it that a key
// ending there may reach back to. So a match that spans the point where the buffer
// slides is seen whole, like any other.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::scan {

class PortableExecutable;

struct ScanWindow {
    const unsigned char* data;  // the buffer
    std::size_t length;         // bytes held
    std::size_t from;           // first position this round examines
    std::size_t to;             // end of the positions this round examines
    std::uint64_t fileOffset;   // file offset of data[0]
    std::uint64_t fileSize;     // for end-relative locations
    const PortableExecutable* image;

    std::uint64_t OffsetOf(std::size_t position) const { return fileOffset + position; }
};

// The best match a scanner has seen so far: the lowest rank (a file offset that
// orders the matches), then the lowest record index. No record: none yet.
struct Candidate {
    std::uint64_t rank = ~std::uint64_t{0};
    std::int64_t record = -1;

    bool Found() const { return record >= 0; }
    // True when a match of this rank and record would take the place of this one.
    bool Beaten(std::uint64_t byRank, std::int64_t byRecord) const {
        return record < 0 || byRank < rank || (byRank == rank && byRecord < record);
    }
};

}  // namespace qv::scan
