// Small services of the engine: privileges of the process token, ending processes
// by their executable's name, and the system drive.
#pragma once

#include <windows.h>

#include <string>

namespace qv::engine {

// Enables (or disables) the named privilege in `token` (opened with
// TOKEN_ADJUST_PRIVILEGES and TOKEN_QUERY). True only when the token now has it in
// that state: AdjustTokenPrivileges succeeded and did not report ERROR_NOT_ALL_ASSIGNED.
bool EnablePrivilege(HANDLE token, const char* privilegeName, bool enable = true);

// Ends every running process (other than this one) whose executable file name
// equals `exeName`, compared in lower case. SeDebugPrivilege is enabled for the
// duration when the token allows it (reaching other users' processes); each
// process is opened for termination only, and every handle is closed. Side
// effects: the matching processes end with exit code 0.
void KillProcessByName(const char* exeName);

// Writes the first two characters of the Windows folder ("C:") and a NUL into
// `drive` (at least 3 bytes); returns the length of the Windows folder path (0 on
// failure, with `drive` empty).
unsigned GetSystemDrive(char* drive);

}  // namespace qv::engine
