// The folders of the machine and the user that the program pushes into the
// engine at start-up, as engine variables (Dir..., and MiscUserSID), each from
// the source its Windows family offers.
#pragma once

#include <string>
#include <vector>

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

struct FolderVariable {
    const char* name;  // the engine variable
    std::string value;
};

// Every variable in the order the engine receives them: on both families
// DirUserCookies, DirSystem, DirProgramFiles, DirUserAppData, DirUserProfile,
// DirUserDesktop, DirCommonDesktop, MiscUserSID, then DirWindows,
// DirCleanerAppData (`dataFolder`), DirUserTemp, DirUserStartMenu,
// DirCommonProfile. A source that cannot be read gives the empty text.
std::vector<FolderVariable> CollectFolderVariables(const std::string& dataFolder);

// The variables read back and logged after the push, with their log formats,
// in the order of the log.
struct FolderLogLine {
    const char* name;
    const char* format;
};
const std::vector<FolderLogLine>& FolderLogLines();

// The user's temporary folder without a trailing backslash (a drive root such
// as "C:\" keeps it); the Windows folder followed by "\TEMP" when the system
// names none.
std::string UserTempFolder();

// `path` without one trailing backslash, unless the path is a drive root ("C:\")
// or nothing but the backslash.
std::string WithoutTrailingBackslash(const std::string& path);

// The folder where the engine keeps its state (quarantine packages, full registry
// backups): the engine's DirCleanerAppData. In the program's own process that is the
// data folder the program pushed; the engine service keeps its own, which the program
// lists and names packages and backups in. `fallback` (the program's data folder) when
// there is no engine or it names no full path.
std::string EngineDataFolder(bridge::IKYR* engine, const std::string& fallback);

}  // namespace qv::app
