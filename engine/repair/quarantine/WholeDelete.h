// Deleting a file or a whole folder tree, all of it or nothing.
//
// A tree deleted entry by entry stops at the first file that is in use and leaves
// the rest half gone. Here every file and folder of the object is first opened for
// deletion, exclusively (nobody else may hold it open meanwhile); only when every
// one of them could be opened is anything removed: first the files, then the
// folders from the deepest up. A link (a reparse point) inside the tree is removed
// as a link and never entered.
//
//   "C:\Spy\a.dll" in use:   DeleteWhole("C:\Spy") -> kNothingRemoved, C:\Spy intact
//   nothing in use:          DeleteWhole("C:\Spy") -> kGone
#pragma once

#include <cstddef>
#include <string>

class CLogFile;

namespace qv::engine {

// The most entries (files, folders and links together) one deletion takes on.
inline constexpr std::size_t kMaxWholeDeleteEntries = 100000;

enum class WholeDeleteResult {
    kGone,            // the object was deleted, or there was nothing at the path
    kNothingRemoved,  // an entry could not be taken (in use, denied, too many): all stays
    kPartly,          // the deletion failed half way (the system refused an entry it had granted)
};

// Deletes the object at `path` (a full wide path as ResolveQuarantinePlace gives, of any
// length). Read-only files are deleted as well. Side effects: deletes files, folders and
// links; writes why nothing or only part was removed to the log.
WholeDeleteResult DeleteWhole(const std::wstring& path, CLogFile* log);

}  // namespace qv::engine
