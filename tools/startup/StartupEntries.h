// The programs Windows starts at logon: the values of the Run keys of the machine and
// of the current user, and the program file that a Run command line names.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qv::tools {

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kDisabledRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledRun";

// One value of a Run key (or of its "DisabledRun" twin).
struct StartupEntry {
    std::string name;         // the value's name
    std::string commandLine;  // its data, read as text whatever its type
    HKEY root;                // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
};

// The named values of root\path as entries, in the registry's order (the key opened
// for reading only; values of any length; the default value left out).
std::vector<StartupEntry> ReadStartupEntries(HKEY root, const char* path);

// The program file a command line names, or "" when it names none:
//   "C:\P F\a.exe" -x   ->  C:\P F\a.exe   (a leading quoted path, alone)
//   C:\P F\a.exe -x     ->  C:\P F\a.exe   (cut after the last ".exe" that ends a word)
//   C:\A\APP.EXE /b     ->  C:\A\APP.EXE   (".exe" in any case)
//   x.bat               ->  ""             (no ".exe": nothing to show or run)
// White space around the text is ignored.
std::string ProgramOfCommand(const std::string& commandLine);

// The full path of a bare program name ("rundll32.exe"), found where Windows looks for
// programs (SearchPath); a path with a folder, or a name not found, comes back as it is.
std::string ResolveProgramPath(const std::string& program);

}  // namespace qv::tools
