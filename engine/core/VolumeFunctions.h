// The volume functions of kernel32 that the engine uses where the system has them.
#pragma once

#include <windows.h>

namespace qv::engine {

// Volume functions of kernel32, looked up by KYRInit on the NT family (null when
// absent and on Windows 9x).
struct VolumeFunctions {
    BOOL(WINAPI* getVolumePathName)(LPCSTR fileName, LPSTR volumePath, DWORD length) = nullptr;
    HANDLE(WINAPI* findFirstVolume)(LPSTR volumeName, DWORD length) = nullptr;
    BOOL(WINAPI* findNextVolume)(HANDLE search, LPSTR volumeName, DWORD length) = nullptr;
    BOOL(WINAPI* getVolumeNameForVolumeMountPoint)
    (LPCSTR mountPoint, LPSTR volumeName, DWORD length) = nullptr;
};

const VolumeFunctions& GetVolumeFunctions();

// KYRInit's work: looks the volume functions up (NT family) and returns the table.
void LookUpVolumeFunctions();

}  // namespace qv::engine
