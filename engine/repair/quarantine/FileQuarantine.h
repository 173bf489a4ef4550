// Quarantine of files, folders, Internet Explorer cookies and lines of text files: each
// object is saved as the package's next item with its record before it is removed.
#pragma once

#include <string>

#include "engine/repair/quarantine/QuarantineStore.h"
#include "engine/repair/quarantine/QuarantineSystem.h"

namespace qv::engine {

// The 23 bytes of the item file that the filter driver moves a file in use over.
inline constexpr char kDriverPlaceholder[] = "Placeholder for driver.";

// Which record a moved file gets.
enum class FileItemKind { File, Cookie };

// Moves the file or folder at path into the store as its next item and records it
// ("file", "cookie" or "folder") under the name that reaches it (its full, long path
// where the 8-bit text carries it; ResolveQuarantinePlace), its exact wide path kept in
// the item's origin for the restore.
// A program is first ended (its processes, by full image path) and a library
// unregistered (by full path, waited for). The object is opened once and moved by its
// handle (FileMove.h): one that is a link or is reached through one is refused. The
// record and the item's origin are written before the move, so nothing leaves its
// place without them. A file in use is handed to the filter driver (over a placeholder
// item) or moved at the next restart, and a folder in use is left; their records stay.
// Any other failure (a copy to another volume that fails, a refused path) takes the
// item and record out again and leaves the object as it was.
// Side effects: may end processes, run regsvr32, create the package folder, move the
// object, queue a move for the restart (PendingFileRenameOperations), write the log.
// True when the object was moved at once or did not exist (nothing recorded); false
// when its move failed or waits, or the path cannot be reached (too long without a
// shorter name, a device).
bool QuarantineFileItem(QuarantineStore& store, IQuarantineSystem& system, FileItemKind kind,
                        const std::string& path);

// The delete form: removes the file or folder tree at path without saving it, all of it
// or nothing (WholeDelete.h). Paths with wildcards ("*" or "?"), and paths the quarantine
// does not reach, are refused. Side effects: deletes the file or folder tree.
// True when the object is gone (also when there was nothing); false when it stays.
bool DeleteQuarantinePath(const std::string& path, CLogFile* log);

// Saves the first line of the text file equal to searchValue (without regard to case)
// as the next item, records it (unless deleteFlag is set) and then replaces the line by
// replaceValue, or removes it when replaceValue is empty. The item's origin keeps the
// line's own line end and the replacement, so a restore gives back the same bytes.
// Every other byte of the file stays, and so do its attributes; the file is written
// through a temporary file renamed over it, and only when it changed. A file that
// cannot be read completely is not touched.
// Side effects: writes the item and record, rewrites the text file, writes the log.
// True when a line was quarantined; when the file could not be rewritten, the item and
// record are taken away again and the result is false.
bool QuarantineLineInFile(QuarantineStore& store, const std::string& path, const std::string& searchValue,
                          const std::string& replaceValue, int deleteFlag);

}  // namespace qv::engine
