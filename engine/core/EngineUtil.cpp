#include "engine/core/EngineUtil.h"

#include <tlhelp32.h>

#include "common/Handle.h"
#include "common/Paths.h"

namespace qv::engine {

bool EnablePrivilege(HANDLE token, const char* privilegeName, bool enable) {
    TOKEN_PRIVILEGES privileges = {};
    if (!token || !LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr)) return false;
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

void KillProcessByName(const char* exeName) {
    if (!exeName || !*exeName) return;
    const std::string wanted = LowerAnsi(exeName);
    FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;

    KernelHandle token;
    bool debugEnabled = false;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive())) {
        debugEnabled = EnablePrivilege(token.get(), "SeDebugPrivilege", true);
    }

    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || LowerAnsi(entry.szExeFile) != wanted) continue;
        if (KernelHandle process{OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)})
            TerminateProcess(process.get(), 0);
    }

    if (debugEnabled) EnablePrivilege(token.get(), "SeDebugPrivilege", false);
}

unsigned GetSystemDrive(char* drive) {
    char windows[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length < 2 || length > MAX_PATH) {
        drive[0] = '\0';
        return 0;
    }
    drive[0] = windows[0];
    drive[1] = windows[1];
    drive[2] = '\0';
    return length;
}

}  // namespace qv::engine
