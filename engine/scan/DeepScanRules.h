// Which files the deep scan reads, and the folder texts its walk builds.
//
// A file is a candidate by its size and type alone:
//
//     deep scan option set:    any file of 0 to 20,971,520 bytes
//     deep scan option clear:  executables of 5,121 to 5,242,880 bytes
//
// Sizes are 64-bit, so a file of 4 GiB or more is simply too large (its low 32 bits
// never make it look small).
//
// Reported names. The walk reports each entry by a name the ANSI file functions reach
// it by again, the first of these that works:
//
//   1. the folder's text and the entry's name, when the ANSI code page carries the
//      name whole, it does not end in a dot or a space (the system trims those) and
//      the path is shorter than MAX_PATH;
//      otherwise the entry's short name takes the place of its name, when it has one
//      that the code page carries;
//   2. the same path built from short names wherever there are any, when that one
//      is shorter than MAX_PATH;
//   3. the "\\?\" form of the full path, which the system takes as it is (no
//      trimming, no MAX_PATH): for a name that ends in a dot or a space and has no
//      short name, or a long path without short names.
//
// An entry whose name the code page cannot carry and that has no short name it can
// carry is unreachable, and so is everything below such a folder:
//
//     "Report."      short REPORT~1       ->  c:\data\REPORT~1
//     "Report."      no short name        ->  \\?\c:\data\Report.
//     (Cyrillic)     short 1A2B~1.EXE     ->  c:\data\1A2B~1.EXE
//     (Cyrillic)     no short name        ->  unreachable
//     (a path of 300 characters)          ->  c:\data\LONGFO~1\REPORT~1.EXE

// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::scan {

// The longest path the ANSI file functions take, with its final NUL (MAX_PATH).
constexpr std::size_t kMaxAnsiPath = 260;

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

// The texts the names of a folder's entries are built from, each ending with a
// backslash.
struct FolderNames {
    std::string named;       // the walk's own folder text (long names)
    std::string shortNamed;  // the same with short names wherever there are any
    std::string absolute;    // from the root's full path, for the "\\?\" form
    bool longForm = false;   // names below need the "\\?\" form
    bool reachable = true;   // some ANSI name reaches the folder
};

// One directory entry: its name and short name in the ANSI code page, each with
// whether the code page carries it whole (the short name is empty when there is none).
struct EntryText {
    std::string_view name;
    bool nameCarried;
    bool endsInDotOrSpace;
    std::string_view shortName;
    bool shortCarried;
};

struct EntryNames {
    std::string plain;  // the folder's text and the entry's name, as the walk names it
    std::string path;   // the name reported
    bool reachable;
    FolderNames below;  // for a folder: the texts of the names below it
};

EntryNames NameEntry(const FolderNames& folder, const EntryText& entry);

// The "\\?\" form of a full path ("\\server\share" becomes "\\?\unc\server\share").
std::string LongFormPath(std::string_view fullPath);

// True when the walk passes over a directory entry: one named exactly
// "desktop.ini" (so "Desktop.ini" is examined), or the quarantine folder. Both
// paths are compared as given: the caller lower-cases them.
bool IsSkippedEntry(std::string_view name, std::string_view lowerFullPath,
                    std::string_view lowerQuarantinePath);

}  // namespace qv::scan
