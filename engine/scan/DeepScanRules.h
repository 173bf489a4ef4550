// Which files the deep scan reads.
//
// A file is a candidate by its size and type alone:
//
//     deep scan option set:    any file of 0 to 20,971,520 bytes
//     deep scan option clear:  executables of 5,121 to 5,242,880 bytes
//
// Sizes are 64-bit, so a file of 4 GiB or more is simply too large (its low 32 bits
// never make it look small).
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::scan {

constexpr std::uint64_t kSmallestPlainCandidate = 5121;     // without the deep scan option
constexpr std::uint64_t kLargestPlainCandidate = 0x500000;  // 5,242,880
constexpr std::uint64_t kLargestDeepCandidate = 0x1400000;  // 20,971,520

// True when a file of this size goes on to the executable test (or, with the
// option, straight to the checks).
bool IsCandidateSize(bool deepScan, std::uint64_t size);

// True when a file of this size and type reaches the digest and pattern checks.
bool IsCandidate(bool deepScan, std::uint64_t size, bool executable);

// The folder text trimmed of white space at both ends, with one backslash at its
// end ("C:\Data " gives "C:\Data\", "" gives "\").
std::string FolderWithBackslash(std::string_view folder);

}  // namespace qv::scan
