// Expansion of folder variables and the resolver that turns the command line of a
// startup or uninstall entry into an existing file. The rules are written here against
// small callbacks (variable look-up, file test) so they can be checked as tables;
// Paths.h binds them to the running machine.
//
//   ExpandVariables("%APPDATA%\\Prod\\Log", lookup)  ->  "C:\\Users\\me\\AppData\\Roaming\\Prod\\Log"
//   MapProgramFolderNames("%ProgramFiles(x64)%\\App", true)  ->  "%ProgramW6432%\\App"
//   ResolveCommandLine("\"C:\\Program Files\\App\\app.exe\" -start", ...)  ->  "c:\\program
//   files\\app\\app.exe"
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <functional>
#include <string>

// Replaces each "%name%" by lookup(name) (the empty text drops the name and both signs).
// The search goes on after the inserted value, so a value is never expanded again and
// a value holding "%...%" cannot make the expansion loop.
std::string ExpandVariables(const std::string& text,
                            const std::function<std::string(const std::string&)>& lookup);

// Maps the program-folder variable names by the bitness of the operating system (every
// replacement without regard to case). On 64-bit Windows "%ProgramFiles%" and
// "%ProgramFiles(x64)%" both become "%ProgramW6432%" (the common-files names likewise)
// and "%ProgramFiles(x86)%" keeps its own value; on 32-bit Windows the "(x86)" and
// "(x64)" names become the plain ones.
std::string MapProgramFolderNames(const std::string& text, bool windows64Bit);

// What the command-line resolver needs from the machine.
struct CommandResolverEnv {
    std::function<bool(const std::string&)> exists;                       // a file or folder at the path
    std::function<std::string(const std::string&)> lower;                 // the system's lower-casing
    std::function<std::string(const std::string&)> expandProgramFolders;  // ExpandProgramFolders
    std::string pathVariable;                                             // the PATH variable
};

// The path of an existing file named by the command line, or an http/ftp address as it
// stands. False when none is found; out then holds the lowered, unquoted command line.
bool ResolveCommandLine(const std::string& commandLine, const CommandResolverEnv& env, std::string& out);
