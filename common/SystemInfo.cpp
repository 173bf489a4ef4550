#include "common/SystemInfo.h"

#include <sddl.h>
#include <shlobj.h>
#include <userenv.h>

#include <atomic>
#include <memory>

#include "common/Handle.h"

namespace {

std::atomic<OsFamily> g_osFamily{OsFamily::Detect};

// Reads a length-returning path query into a string; the query gets the buffer and its
// size in characters and returns the number of characters written (0 on failure).
template <typename Query>
std::string ReadModulePath(HMODULE module, Query query) {
    std::vector<char> buffer(32768);
    DWORD length = query(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return std::string();
    return std::string(buffer.data(), length);
}

// The information of the class in this process's token, in a buffer of the size the
// system asks for; empty when the token cannot be read.
std::vector<BYTE> QueryProcessToken(TOKEN_INFORMATION_CLASS infoClass) {
    std::vector<BYTE> info;
    qv::KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return info;
    DWORD size = 0;
    GetTokenInformation(token.get(), infoClass, nullptr, 0, &size);
    if (size == 0) return info;
    info.resize(size);
    if (!GetTokenInformation(token.get(), infoClass, info.data(), size, &size)) info.clear();
    return info;
}

bool AccountNameOfSid(PSID sid, std::string& name) {
    char account[256];
    char domain[256];
    DWORD accountLength = sizeof account;
    DWORD domainLength = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, sid, account, &accountLength, domain, &domainLength, &use)) return false;
    name.assign(account, strnlen(account, sizeof account));
    return true;
}

bool DirectoryExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ParentFolder(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void SetOsFamilyOverride(OsFamily family) {
    g_osFamily = family;
}

bool IsWin9x() {
    switch (g_osFamily.load()) {
        case OsFamily::Win9x:
            return true;
        case OsFamily::NT:
            return false;
        case OsFamily::Detect:
            break;
    }
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

bool IsWow64() {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel) return false;
    auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel, "IsWow64Process"));
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool IsWindows64Bit() {
    return sizeof(void*) == 8 || IsWow64();
}

bool ReadWindowsVersion(WindowsVersionRecord& record) {
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    bool extended = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
    if (!extended) {
        info = {};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return false;
    }
    record = WindowsVersionRecord();
    record.platformId = info.dwPlatformId;
    record.majorVersion = info.dwMajorVersion;
    record.minorVersion = info.dwMinorVersion;
    record.buildNumber = info.dwBuildNumber;
    record.servicePack.assign(info.szCSDVersion, strnlen(info.szCSDVersion, sizeof info.szCSDVersion));
    if (extended) {
        record.suiteMask = info.wSuiteMask;
        record.productType = info.wProductType;
    }
    return true;
}

ProcessorArch ReadProcessorArch() {
    using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    SYSTEM_INFO info = {};
    HMODULE kernel = GetModuleHandleA("kernel32");
    auto getNative =
        kernel ? reinterpret_cast<GetNativeSystemInfoFn>(GetProcAddress(kernel, "GetNativeSystemInfo"))
               : nullptr;
    if (getNative)
        getNative(&info);
    else
        GetSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return ProcessorArch::Intel;
        case PROCESSOR_ARCHITECTURE_IA64:
            return ProcessorArch::Itanium;
        case PROCESSOR_ARCHITECTURE_AMD64:
            return ProcessorArch::X64;
        default:
            return ProcessorArch::Unknown;
    }
}

EditionMetrics ReadEditionMetrics() {
    EditionMetrics metrics;
    metrics.mediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
    metrics.tabletPc = GetSystemMetrics(SM_TABLETPC) != 0;
    metrics.starter = GetSystemMetrics(SM_STARTER) != 0;
    metrics.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    return metrics;
}

std::string GetWindowsDisplayName() {
    WindowsVersionRecord record;
    if (!ReadWindowsVersion(record)) return std::string();
    return WindowsDisplayName(record, ReadProcessorArch(), ReadEditionMetrics());
}

std::string GetWindowsVersionString() {
    WindowsVersionRecord record;
    if (!ReadWindowsVersion(record)) return std::string();
    return WindowsVersionString(record);
}

std::string GetModuleFilePath(HMODULE module) {
    return ReadModulePath(module, GetModuleFileNameA);
}

std::string GetModuleFolder(HMODULE module) {
    return ParentFolder(GetModuleFilePath(module));
}

bool GetModuleFolder(HMODULE module, std::string& folder) {
    std::string found = GetModuleFolder(module);
    if (found.empty()) return false;
    folder = found;
    return true;
}

std::string GetExeFolder() {
    return GetModuleFolder(nullptr);
}

std::string GetAppDataPath(const std::string& name) {
    if (IsWin9x()) return GetExeFolder();
    std::string folder = GetShellFolder(CSIDL_APPDATA);
    if (folder.empty()) return std::string();
    return folder + "\\" + name;
}

std::string GetAppDataFolder(const std::string& name) {
    return GetAppDataPath(name);
}

std::string GetShellFolder(int folderId) {
    char path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathA(nullptr, folderId | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::string();
    return std::string(path, strnlen(path, sizeof path));
}

std::string GetProfileFolder(const std::string& fallback, int which) {
    if (IsWin9x()) return fallback;
    char path[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    BOOL ok =
        which == 0 ? GetAllUsersProfileDirectoryA(path, &size) : GetDefaultUserProfileDirectoryA(path, &size);
    if (ok) return std::string(path, strnlen(path, sizeof path));

    std::string folder;
    if (which == 0) {
        GetEnvVar("ALLUSERSPROFILE", folder);
        return folder;
    }
    size = MAX_PATH;
    std::string profiles;
    if (GetProfilesDirectoryA(path, &size)) {
        profiles.assign(path, strnlen(path, sizeof path));
    } else if (GetEnvVar("USERPROFILE", folder)) {
        profiles = ParentFolder(folder);
    }
    if (profiles.empty()) return std::string();
    if (DirectoryExists(profiles + "\\Default User")) return profiles + "\\Default User";
    return profiles + "\\Default";
}

bool GetEnvVar(const std::string& name, std::string& value) {
    value.clear();
    DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0) return false;
    std::vector<char> buffer(size + 1);
    // 0 here is a variable set to the empty text.
    DWORD length = GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) return false;
    value.assign(buffer.data(), length);
    return true;
}

std::string GetCurrentUserName() {
    std::vector<BYTE> info = QueryProcessToken(TokenUser);
    std::string name;
    if (info.size() < sizeof(TOKEN_USER)) return name;
    AccountNameOfSid(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, name);
    return name;
}

bool GetTokenGroupNames(std::vector<std::string>& names) {
    names.clear();
    std::vector<BYTE> info = QueryProcessToken(TokenGroups);
    if (info.size() < sizeof(TOKEN_GROUPS)) return false;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(info.data());
    // The count comes from the system; still keep every entry inside the buffer.
    const size_t room = (info.size() - offsetof(TOKEN_GROUPS, Groups)) / sizeof(SID_AND_ATTRIBUTES);
    const size_t count = groups->GroupCount < room ? groups->GroupCount : room;
    for (size_t i = 0; i < count; ++i) {
        std::string name;
        if (AccountNameOfSid(groups->Groups[i].Sid, name)) names.push_back(name);
    }
    return true;
}

std::string GetCurrentUserSid() {
    std::vector<BYTE> info = QueryProcessToken(TokenUser);
    if (info.size() < sizeof(TOKEN_USER)) return std::string();
    qv::LocalMemory<char*> text;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, text.Receive()))
        return std::string();
    return std::string(text.get());
}
