#include "engine/core/EngineUtil.h"

#include "common/Handle.h"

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
