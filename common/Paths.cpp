#include "common/Paths.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "common/AnsiText.h"
#include "common/PathExpand.h"
#include "common/SystemInfo.h"

namespace {

bool IsPlainFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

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
    std::wstring wide = qv::WideFromAnsi(text);
    if (wide.empty()) return text;
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    const std::string lowered = qv::AnsiFromWide(wide);
    return lowered.empty() ? text : lowered;
}

bool ResolveCommandFile(const std::string& commandLine, std::string& path) {
    CommandResolverEnv env;
    env.exists = [](const std::string& candidate) { return PathFileExistsA(candidate.c_str()) != FALSE; };
    env.lower = LowerAnsi;
    env.expandProgramFolders = ExpandProgramFolders;
    GetEnvVar("PATH", env.pathVariable);
    return ResolveCommandLine(commandLine, env, path);
}

std::string CommandFolder(const std::string& commandLine) {
    std::string file;
    size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    if (commandLine[start] == '"') {
        const size_t end = commandLine.find('"', start + 1);
        if (end == std::string::npos) return std::string();
        file = commandLine.substr(start + 1, end - start - 1);
    } else {
        // Unquoted: the longest run up to a blank that names a file, else the first word.
        size_t end = commandLine.size();
        for (;;) {
            const std::string candidate = commandLine.substr(start, end - start);
            if (IsPlainFile(candidate)) {
                file = candidate;
                break;
            }
            const size_t blank = commandLine.find_last_of(" \t", end - 1);
            if (blank == std::string::npos || blank <= start) {
                file = commandLine.substr(start, commandLine.find_first_of(" \t", start) - start);
                break;
            }
            end = blank;
        }
    }
    const size_t slash = file.find_last_of('\\');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

bool IsExtensionId(const std::string& id) {
    if (id.empty() || id.find("..") != std::string::npos) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
               c == '.' || c == '_' || c == '-';
    });
}
