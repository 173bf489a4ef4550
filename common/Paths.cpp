#include "common/Paths.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <vector>

#include "common/PathExpand.h"
#include "common/SystemInfo.h"

std::string ExpandPath(const std::string& text) {
    if (IsWin9x()) return GetExeFolder();
    return ExpandVariables(text, [](const std::string& name) {
        if (name == "APPDATA") return GetShellFolder(CSIDL_APPDATA);
        std::string value;
        GetEnvVar(name, value);
        return value;
    });
}

std::string ExpandProgramFolders(const std::string& text) {
    std::string mapped = MapProgramFolderNames(text, IsWindows64Bit());
    std::vector<char> buffer(1025);
    DWORD needed =
        ExpandEnvironmentStringsA(mapped.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed > buffer.size()) {
        buffer.assign(needed, '\0');
        needed = ExpandEnvironmentStringsA(mapped.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (needed == 0 || needed > buffer.size()) return mapped;
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::string LowerAnsi(const std::string& text) {
    if (text.empty()) return text;
    int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) return text;
    std::vector<wchar_t> wide(wideLength);
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), wideLength);
    CharLowerBuffW(wide.data(), wideLength);
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return text;
    std::string lowered(length, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, lowered.data(), length, nullptr, nullptr);
    return lowered;
}

bool ResolveCommandFile(const std::string& commandLine, std::string& path) {
    CommandResolverEnv env;
    env.exists = [](const std::string& candidate) { return PathFileExistsA(candidate.c_str()) != FALSE; };
    env.lower = LowerAnsi;
    env.expandProgramFolders = ExpandProgramFolders;
    GetEnvVar("PATH", env.pathVariable);
    return ResolveCommandLine(commandLine, env, path);
}
