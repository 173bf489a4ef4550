// Moving a file or folder into a package and back, by handle (where it lies and the
// name its record keeps: QuarantinePlace.h).
//
// A move that acts on a path after checking it can be sent elsewhere in between: a
// folder of the path swapped for a junction turns a move made with the rights of the
// service into a move of something else, or to somewhere else. So every move here
// opens its object once, refuses it when it is a reparse point or when the path led
// anywhere but straight to it, and then moves that open object:
//
//     MoveSource source;
//     if (OpenMoveSource("C:\\Users\\me\\bad.exe", source) == ERROR_SUCCESS) {
//         FileHandle package;
//         OpenTargetFolder(packageFolder, package);
//         MoveOpenObject(source, package.get(), L"3.qit", hooks);
//     }
//
// The target is a folder opened the same way and a name in it, never a path. Within
// a volume the move is a rename of the open object, which never replaces anything.
// To another volume a file is copied under a temporary name in the target folder,
// checked (size, and content up to kVerifiedCopyLength), renamed to its name, and only
// then is the source deleted through its handle; a copy that fails on the way is
// removed and the source stays as it was. Folders are not copied across volumes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/Handle.h"
#include "engine/repair/quarantine/QuarantinePlace.h"

namespace qv::engine {

// Copies up to this length are read back and compared with the source.
inline constexpr uint64_t kVerifiedCopyLength = 256ull << 20;
// Copies are made in blocks of this length.
inline constexpr size_t kCopyBlockLength = 1u << 20;

// Gives a test a say before each block of a copy is written (offset and length of the
// block); false makes the write fail there, as a full disk would.
using CopyBlockHook = std::function<bool(uint64_t offset, size_t length)>;

// What OpenMoveSource opened.
struct MoveSource {
    FileHandle handle;
    std::wstring path;  // as opened
    bool directory = false;
    bool readable = false;  // opened for reading too, so it can be copied
    DWORD attributes = 0;
    uint64_t size = 0;
};

// The code of a refused open: the object is a reparse point, or the path to it passes
// through one (the system's ERROR_REPARSE_POINT_ENCOUNTERED).
inline constexpr DWORD kErrorReparsePoint = 4395;

// How an open or a move ended, beside the Win32 code: the object could not be opened
// because another process holds it (a restart or the filter driver may move it later).
inline bool IsInUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Opens the file or folder at path (which must be normalised) to move it: with delete
// access, and for files also for reading. ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// when there is nothing; ERROR_SHARING_VIOLATION when it is in use; kErrorReparsePoint
// (nothing opened) when it is a reparse point or the path does not lead straight to it.
DWORD OpenMoveSource(const std::string& path, MoveSource& source);
// The same for a full wide path (IsNormalisedWidePath), of any length.
DWORD OpenMoveSource(const std::wstring& path, MoveSource& source);

// Opens an existing folder (path normalised) to move things into; the same refusals.
DWORD OpenTargetFolder(const std::string& path, FileHandle& folder);
DWORD OpenTargetFolder(const std::wstring& path, FileHandle& folder);

// Moves the open object into folder as name, never replacing anything there
// (ERROR_ALREADY_EXISTS). hook (may be empty) is asked before each copied block.
// Side effects: renames, or copies and deletes, the object.
DWORD MoveOpenObject(MoveSource& source, HANDLE folder, const std::wstring& name, const CopyBlockHook& hook);

// Files by their name in an open folder, so that no path is followed again:
//
// Writes text as a new file (never over one that exists: ERROR_FILE_EXISTS), flushed;
// a file that could not be written whole is removed again.
DWORD WriteNewFileIn(HANDLE folder, const std::wstring& name, const std::string& text);
// Writes text as a new file under a name of its own first and renames it to name, so
// the file of that name is whole or not there.
DWORD WriteWholeFileIn(HANDLE folder, const std::wstring& name, const std::string& text);
// True when something of that name is in the folder.
bool ExistsIn(HANDLE folder, const std::wstring& name);
// Deletes the file of that name (not what it may link to).
DWORD DeleteFileIn(HANDLE folder, const std::wstring& name);

}  // namespace qv::engine
