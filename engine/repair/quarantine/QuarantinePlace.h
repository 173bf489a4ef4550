// Where a file or folder given to the quarantine lies, and the 8-bit name its record
// keeps for it. The quarantine takes the names the scan reports (common/FileWalk.h),
// resolves them to the exact wide path of the object, and records the name the same
// rule gives for that path, so a record names what the scan named.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace qv::engine {

// The full path of a file or folder as the quarantine keeps it: resolved against the
// current folder (forward slashes become backslashes, "." and ".." are resolved), with
// long names in place of short ones where the path exists, without a trailing
// backslash (a drive's root keeps its own). Refused (false, with the reason in why):
// device paths ("\\?\", "\\.\"), paths of MAX_PATH characters or more, and paths whose
// long form has characters the 8-bit text cannot carry.
bool NormaliseQuarantinePath(const std::string& path, std::string& normalised, std::string& why);

// True when path is absolute (a drive's "X:\" or "\\server\share\") and already what
// NormaliseQuarantinePath makes of it: a record's location must be.
bool IsNormalisedPath(const std::string& path);

// True when a path of this length cannot be reached by the 8-bit file functions.
inline bool IsTooLongPath(const std::string& path) {
    return path.size() >= MAX_PATH;
}

// A file or folder to quarantine, as it is named exactly and as the 8-bit text reaches
// it. The scan reports what the 8-bit path cannot carry by another name (FileWalk.h),
// and the quarantine takes those names:
//
//   given                      path (exact, wide)        location (the record's)
//   C:\dir\LONGFI~1.DAT         C:\dir\Long File.data     C:\dir\Long File.data
//   \\?\C:\dir\dot.             C:\dir\dot.               \\?\C:\dir\dot.
//   C:\dir\8F3A~1.TXT           C:\dir\Привет.txt         C:\dir\8F3A~1.TXT
//   C:\dir\NNNNNN~1.DAT         C:\dir\nnn...(240).dat    C:\dir\NNNNNN~1.DAT
//   C:\LLLLLL~1\XXXXXX~1.DAT    C:\lll...(250)\xxx...(20) C:\LLLLLL~1\XXXXXX~1.DAT
//   \\?\C:\d\d\...(1000)\x     C:\d\d\...\x               \\?\C:\d\d\...\x
//
// The location is the walker's name for the exact path (walk::ChildItem), built name
// by name from the path's root: each name as it is while the 8-bit text carries it and
// the path so far stays below MAX_PATH (in the "\\?\" form from a name that ends in a
// dot or a blank or is a device name, which the plain form would lose), else its short
// name, else the path by short names wherever there are any; a place deeper than any
// of these reaches keeps the "\\?\" form it was given by (the scan's name for it). A
// restore goes back to the exact path.
struct QuarantinePlace {
    std::wstring path;     // full, long, without a prefix; Win32 functions take ExtendedPath(path)
    std::string location;  // below MAX_PATH, or the "\\?\" form of a deeper place
};

// Resolves a path given to the quarantine (any spelling NormaliseQuarantinePath takes,
// or the "\\?\X:\" or "\\?\UNC\server\share\" form of a name the plain form would
// lose, as the scan reports it). Refused (false, with the reason in why): other device
// paths ("\\?\" of a name the plain form reaches, "\\.\"), given paths of MAX_PATH
// characters or more but in the "\\?\" form, names with streams or wildcards, and
// places that no 8-bit name reaches.
bool ResolveQuarantinePlace(const std::string& given, QuarantinePlace& place, std::string& why);

// True when path is a full wide path ResolveQuarantinePlace could give: "X:\" or
// "\\server\share\" and at least one name, none empty, "." or "..", none holding
// a character a name cannot hold ("<>:\"/|?*" or a control character).
bool IsNormalisedWidePath(const std::wstring& path);

// True when location is the name ResolveQuarantinePlace records for path: the same
// text, its "\\?\" form, or the same names with short names ("XXXXXX~N.EXT") in
// place of some. A restore checks a record against the exact path this way.
bool IsLocationOf(const std::string& location, const std::wstring& path);

// The form the W functions take for any length and any name: "\\?\C:\x" for "C:\x",
// "\\?\UNC\server\share\x" for "\\server\share\x"; any other path as it is.
std::wstring ExtendedPath(const std::wstring& path);

// The folder a full wide path lies in ("C:\" for "C:\x") and its own name; false for a
// path without a name below its root.
bool SplitPlacePath(const std::wstring& path, std::wstring& folder, std::wstring& name);

// True when the folder (a full wide path) exists or was made with its missing parents.
bool CreateFolderPath(const std::wstring& path);

// The length of the root of a full wide path: "C:\" or "\\server\share\"; 0 otherwise.
size_t PathRootLength(const std::wstring& path);

// True when two wide names or paths are equal without regard to case (the file
// system's ordinal rule).
bool SameNameNoCase(const std::wstring& a, const std::wstring& b);

}  // namespace qv::engine
