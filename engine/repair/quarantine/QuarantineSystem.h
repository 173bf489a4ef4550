// What the file quarantine asks of the system besides moving files: ending the processes
// that run a quarantined program, unregistering a quarantined library, and handing a
// file in use to the filter driver. Tests put a recording fake in place of the real one.
#pragma once

#include <windows.h>

#include <string>

#include "engine/repair/quarantine/FileMove.h"

namespace qv::engine {

// How long the unregistration of a library may take before the quarantine moves on.
inline constexpr DWORD kUnregisterWaitMs = 30000;
// How long to wait for an ended process to be gone (and its image file free).
inline constexpr DWORD kProcessEndWaitMs = 5000;

class IQuarantineSystem {
  public:
    virtual ~IQuarantineSystem() = default;
    // Ends every process (other than this one) whose image is the file at imagePath,
    // compared as full paths without regard to case, and waits for each to be gone.
    virtual void EndProcessesOfImage(const std::string& imagePath) = 0;
    // Runs "regsvr32.exe /s /u" with the library's full path in quotes and waits for
    // it, at most kUnregisterWaitMs.
    virtual void UnregisterLibrary(const std::string& libraryPath) = 0;
    // The filter-driver link: connected or not, and the request that the driver move a
    // file in use over its placeholder item.
    virtual bool DriverConnected() = 0;
    virtual void DriverQuarantineFile(const std::string& path, const std::string& itemPath) = 0;
    // Asked before each block of a copy to another volume (none by default: every
    // block is written).
    virtual CopyBlockHook CopyHook() { return CopyBlockHook(); }
};

// The real system; the driver link is not connected (the engine, which owns the link,
// derives from this class).
class SystemQuarantineActions : public IQuarantineSystem {
  public:
    void EndProcessesOfImage(const std::string& imagePath) override;
    void UnregisterLibrary(const std::string& libraryPath) override;
    bool DriverConnected() override { return false; }
    void DriverQuarantineFile(const std::string&, const std::string&) override {}
};

// The parameters given to regsvr32.exe for a library: "/s /u" and the quoted path.
std::string UnregisterParameters(const std::string& libraryPath);

// The full, long form of a path for comparing (GetFullPathNameA, then GetLongPathNameA
// when the path exists); the path as given when neither works.
std::string ComparablePath(const std::string& path);

}  // namespace qv::engine
