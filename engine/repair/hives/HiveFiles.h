// File helpers of the whole-hive backup and restore: they clear the read-only, hidden
// and system attributes of a file before they overwrite or remove it.
#pragma once

#include <windows.h>

#include <string>

namespace qv::engine {

// Clears the file's attributes and deletes it. ERROR_SUCCESS when it is gone or was
// never there; else the error. Side effects: deletes the file.
DWORD RemoveFileClearingAttributes(const std::string& path);

// Copies source over target (an existing target's attributes are cleared first). True
// when the copy succeeded. Side effects: replaces target.
bool CopyFileReplacing(const std::string& target, const std::string& source);

// Moves source to target, deleting an existing target first (attributes cleared). True
// when the move succeeded. Side effects: deletes target, moves source.
bool MoveFileReplacing(const std::string& target, const std::string& source);

// True when path names an existing file (not a folder); size receives its length.
bool GetRegularFileSize(const std::string& path, ULONGLONG& size);

}  // namespace qv::engine
