// Small services of the engine: privileges of the process token and the system drive.
#pragma once

#include <windows.h>

#include <string>

namespace qv::engine {

// Enables (or disables) the named privilege in `token` (opened with
// TOKEN_ADJUST_PRIVILEGES and TOKEN_QUERY). True only when the token now has it in
// that state: AdjustTokenPrivileges succeeded and did not report ERROR_NOT_ALL_ASSIGNED.
bool EnablePrivilege(HANDLE token, const char* privilegeName, bool enable = true);

// Writes the first two characters of the Windows folder ("C:") and a NUL into
// `drive` (at least 3 bytes); returns the length of the Windows folder path (0 on
// failure, with `drive` empty).
unsigned GetSystemDrive(char* drive);

}  // namespace qv::engine
