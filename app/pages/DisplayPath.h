// What the pages show for a place the engine reported. The engine names a file
// by an 8-bit name that reaches it: its short name when the code page cannot
// carry the long one (Cyrillic in a Western code page: "C:\Docs\____~Y3L.TXT"),
// or its "\\?\" form. The engine keeps that name (the ignore list and removal
// commands use it); the lists show the user the file's own long name, in wide
// text, resolved here for display only:
//
//   "C:\Docs\____~Y3L.TXT"        L"C:\Docs\отчёт.txt"    (the file exists)
//   "C:\PROGRA~1\Gone\x.exe"      L"C:\Program Files\Gone\x.exe"
//                                                         (its folder exists)
//   "\\?\C:\dir\dot."             L"C:\dir\dot."
//   "HKEY_CURRENT_USER\Software"  unchanged (only full file paths are resolved)
#pragma once

#include <string>

namespace qv::app {

// The long form of `location` for showing: the longest leading part that
// names something on disk is resolved to its long names, the rest kept as
// given; the "\\?\" prefix goes. Anything but a full path ("X:\..." or a
// "\\server\share" path) comes back unchanged, only widened.
std::wstring DisplayPath(const std::string& location);
// The same for a wide path (a record's exact place).
std::wstring DisplayPath(const std::wstring& location);

// The last name of a path (after its last backslash; all of it without one).
std::wstring LastName(const std::wstring& path);

}  // namespace qv::app
