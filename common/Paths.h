// Folder-variable expansion and the command-line resolver bound to the running machine
// (the rules themselves are in PathExpand.h).
#pragma once

#include <string>

// "%name%" expanded: exactly "APPDATA" (case-sensitive) is the user's application data
// folder, any other name the environment variable's value (dropped when unset). On
// Windows 9x the result is the running executable's folder, whatever the text.
std::string ExpandPath(const std::string& text);

// Program-folder names mapped by the bitness of the operating system (see
// MapProgramFolderNames), then every environment variable expanded.
std::string ExpandProgramFolders(const std::string& text);

// The path of an existing file named by a startup or uninstall command line, or an
// http/ftp address as it stands; false when none is found.
bool ResolveCommandFile(const std::string& commandLine, std::string& path);

// The folder of the program a command line starts: its first word (quoted or the
// longest run up to a blank that names a file), the file's folder. Empty when none.
std::string CommandFolder(const std::string& commandLine);
// True for a browser extension id that can be a folder name part: letters, digits and
// "@._-" only, and no "..".
bool IsExtensionId(const std::string& id);

// The text lowered by the system's rules for the ANSI code page (through a wide copy).
std::string LowerAnsi(const std::string& text);
