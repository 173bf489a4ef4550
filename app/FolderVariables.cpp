#include "app/FolderVariables.h"

#include <windows.h>

#include <shlobj.h>

#include "bridge/IKYR.h"
#include "common/Registry.h"
#include "common/SystemInfo.h"

namespace qv::app {

namespace {

constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string UserShellFolder(const char* value) {
    return RegGetString(HKEY_CURRENT_USER, kShellFolders, value, "");
}

std::string WindowsFolder() {
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

std::string SystemFolder() {
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

}  // namespace

std::string WithoutTrailingBackslash(const std::string& path) {
    if (path.empty() || path.back() != '\\') return path;
    if (path.size() == 1) return path;
    if (path.size() == 3 && path[1] == ':') return path;  // "C:\"
    return path.substr(0, path.size() - 1);
}

std::string UserTempFolder() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return WindowsFolder() + "\\TEMP";
    return WithoutTrailingBackslash(std::string(folder, length));
}

std::vector<FolderVariable> CollectFolderVariables(const std::string& dataFolder) {
    std::vector<FolderVariable> variables;
    const std::string windows = WindowsFolder();
    if (IsWin9x()) {
        variables = {
            {"DirUserCookies", UserShellFolder("Cookies")},
            {"DirSystem", SystemFolder()},
            {"DirProgramFiles",
             RegGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                          "ProgramFilesDir", "")},
            {"DirUserAppData", UserShellFolder("AppData")},
            {"DirUserProfile", windows},
            {"DirUserDesktop", UserShellFolder("Desktop")},
            {"DirCommonDesktop", RegGetString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Desktop", "")},
            {"MiscUserSID", GetCurrentUserName()},
        };
    } else {
        variables = {
            {"DirUserCookies", GetShellFolder(CSIDL_COOKIES)},
            {"DirSystem", GetShellFolder(CSIDL_SYSTEM)},
            {"DirProgramFiles", GetShellFolder(CSIDL_PROGRAM_FILES)},
            {"DirUserAppData", GetShellFolder(CSIDL_APPDATA)},
            {"DirUserProfile", GetShellFolder(CSIDL_PROFILE)},
            {"DirUserDesktop", GetShellFolder(CSIDL_DESKTOPDIRECTORY)},
            {"DirCommonDesktop", GetShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY)},
            {"MiscUserSID", GetCurrentUserSid()},
        };
    }
    const std::string windowsVariable = IsWin9x() ? windows : GetShellFolder(CSIDL_WINDOWS);
    variables.push_back({"DirWindows", windowsVariable});
    variables.push_back({"DirCleanerAppData", dataFolder});
    variables.push_back({"DirUserTemp", UserTempFolder()});
    variables.push_back({"DirUserStartMenu", UserShellFolder("Start Menu")});
    variables.push_back({"DirCommonProfile", GetProfileFolder(windows, 0)});
    return variables;
}

const std::vector<FolderLogLine>& FolderLogLines() {
    static const std::vector<FolderLogLine> lines = {
        {"DirWindows", "Windows directory: %s"},
        {"DirSystem", "System directory: %s"},
        {"DirProgramFiles", "Program Files directory: %s"},
        {"DirUserAppData", "Application Data: %s"},
        {"DirUserProfile", "User Profile: %s"},
        {"DirUserTemp", "User Temp: %s"},
        {"DirUserStartMenu", "Start Menu: %s"},
        {"DirUserDesktop", "User Desktop: %s"},
        {"DirCommonDesktop", "Common Desktop: %s"},
        {"DirCommonProfile", "Common Profile: %s"},
        {"MiscUserSID", "SID set to: %s"},
    };
    return lines;
}

std::string EngineDataFolder(bridge::IKYR* engine, const std::string& fallback) {
    const std::string folder = engine ? engine->GetOptionString("DirCleanerAppData") : std::string();
    // Only a full path names a folder (an engine that knows no such variable answers
    // something else).
    const bool full =
        (folder.size() > 2 && folder[1] == ':' && folder[2] == '\\') || folder.rfind("\\\\", 0) == 0;
    return full ? WithoutTrailingBackslash(folder) : fallback;
}

}  // namespace qv::app
