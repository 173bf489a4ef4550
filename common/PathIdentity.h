// Paths and files as trust decisions see them: by what they are, never by 8-bit text or
// by a language's idea of which letters are alike.
//
//   std::wstring folder = CanonicalPath(L"C:\\PROGRA~1\\Quellivarno");  // L"C:\\Program Files\\Quellivarno"
//   SamePathText(folder, L"c:\\program files\\quellivarno")              // true
//   SamePathText(L"C:\\Progr\u00ADam Files", L"C:\\Program Files")        // false: every unit counts
//   SameFile(L"C:\\a\\Quellivarno.exe", L"\\\\?\\C:\\A\\QUELLIVARNO.EXE") // by volume serial and file id
//
// Paths are compared ordinally (CompareStringOrdinal, letters folded by the system's
// simple upper-case table, as file names are): a soft hyphen, a full-width letter or
// "ss" for "sharp s" makes another path. A file is the same file when its volume
// serial and file id are, whatever names lead to it.
#pragma once

#include <windows.h>

#include <string>

#include "common/Handle.h"

namespace qv {

// The full, long form of an existing file's or folder's path (GetFullPathNameW, then
// GetLongPathNameW): no "." or "..", no short names, no trailing backslash except after
// a drive's root. Empty when it cannot be learned (the path names nothing).
std::wstring CanonicalPath(const std::wstring& path);

// The one path equality of the program: ordinal, letters folded as file names fold.
bool SamePathText(const std::wstring& a, const std::wstring& b);

// A file or folder by what it is.
struct FileIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index_high == other.index_high && index_low == other.index_low;
    }
};

// The identity of the file or folder an open handle refers to; false when it cannot be
// learned.
bool IdentityOf(HANDLE file, FileIdentity& identity);

// Opens an existing file or folder only to learn what it is (attributes, any sharing,
// the target of a link or junction); an invalid handle when it is not there.
FileHandle OpenForIdentity(const std::wstring& path);

// The identity of what `path` names now; false when it names nothing.
bool IdentityOfPath(const std::wstring& path, FileIdentity& identity);

// The full path by which the system reaches the file or folder an open handle refers
// to now: links and junctions followed, long names, "C:\..." without the "\\?\" that
// GetFinalPathNameByHandleW puts before it. Empty when it cannot be learned.
std::wstring ReachedPath(HANDLE file);

// True when both paths name one existing file or folder.
bool SameFile(const std::wstring& a, const std::wstring& b);

// The folder part of a full path ("C:\a\b.dll" -> "C:\a"); empty without a backslash.
std::wstring FolderOfPath(const std::wstring& path);
// The last part of a path ("C:\a\b.dll" -> "b.dll").
std::wstring NameOfPath(const std::wstring& path);

// True for a full path on a drive ("C:\..." or "C:/..."): no "\\?\" or "\\.\" prefix,
// no share, no stream (a colon after the drive's), and no part that ends in a dot or a
// blank (which the system would drop, naming another file than the text says).
bool IsPlainDrivePath(const std::wstring& path);

// The full path of this process's program file (GetModuleFileNameW); empty on failure.
std::wstring OwnProgramPath();

}  // namespace qv
