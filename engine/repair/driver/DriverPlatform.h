// What the filter-driver link asks of the system, behind interfaces so that tests put
// fakes in their place (the filter manager is missing here, and its user-mode library
// ends the process when called without it).
//
// IDriverPort: one connection to the driver's communication port. The system's port
// loads the filter manager's user-mode library at run time from the system folder,
// and calls nothing of it unless the filter manager service runs.
//
// IDriverPackages: driver package installation, and the delete at the next restart
// that a manual removal asks for. The system's packages look the package functions up
// at run time; a missing library or function answers ERROR_PROC_NOT_FOUND.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv::engine {

enum class PortWait { Message, Stopped, Failed };

class IDriverPort {
  public:
    virtual ~IDriverPort() = default;
    // Connects to the port of that name; false (nothing open) when it cannot.
    virtual bool Connect(const std::wstring& portName) = 0;
    virtual bool IsOpen() const = 0;
    // Sends the bytes and receives the driver's answer; false when the send failed.
    virtual bool Send(const void* message, DWORD length, void* answer, DWORD answerLength,
                      DWORD& answered) = 0;
    // Waits for the next notification into buffer, testing stop at least every
    // pollMs. On a stop the pending read is cancelled and waited for before it
    // answers Stopped, so the buffer is free again.
    virtual PortWait GetMessage(void* buffer, DWORD length, const std::function<bool()>& stop,
                                DWORD pollMs) = 0;
    virtual bool Reply(const void* reply, DWORD length) = 0;
    // Closes the port (and what came with it); a pending read must be over by then.
    virtual void Close() = 0;
};

class IDriverPackages {
  public:
    virtual ~IDriverPackages() = default;
    // Win32 codes; needReboot is written only on success.
    virtual DWORD Install(const std::string& infPath, bool& needReboot) = 0;
    virtual DWORD Uninstall(const std::string& installedInfPath, DWORD flags, bool& needReboot) = 0;
    // The path of the installed copy of the package.
    virtual DWORD InstalledPath(const std::string& infPath, std::string& installedInfPath) = 0;
    // Side effects: the file is deleted when Windows next starts.
    virtual bool DeleteAtRestart(const std::string& path) = 0;
};

// The package uninstall flag that removes the package even while devices use it.
inline constexpr DWORD kDriverPackageForce = 4;

std::unique_ptr<IDriverPort> CreateSystemDriverPort();
std::unique_ptr<IDriverPackages> CreateSystemDriverPackages();

// True when the service of that name runs (the filter manager: "FltMgr").
bool IsServiceRunning(const char* name);

}  // namespace qv::engine
