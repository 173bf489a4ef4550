// The engine's side of the filter-driver link: the port (behind IDriverPort), the
// package functions (behind IDriverPackages), the procedures that answer the driver's
// notifications, and the volume the driver was last told about.
//
// Threads: SendDriver and the response commands run on any thread that evaluates
// engine commands; the receive thread reads the response map and uses the port.
// Each of the three is guarded by its own lock. The port is shared: a thread that
// sends keeps it open until its send is over, even when StartDriver replaces it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/repair/driver/DriverPlatform.h"

namespace qv::engine {

// A DOS path as the driver names it: the kernel device name of its volume and the
// full device path. False (nothing converted) when a piece cannot be found or would
// not fit in MAX_PATH characters.
using DevicePathResolver =
    std::function<bool(const std::string& path, std::string& volumeDevice, std::string& devicePath)>;
bool DosPathToDevicePath(const std::string& path, std::string& volumeDevice, std::string& devicePath);

class DriverLink {
  public:
    using PortFactory = std::function<std::unique_ptr<IDriverPort>()>;

    DriverLink();

    // For tests: the port each StartDriver opens, the package functions and the path
    // conversion.
    void SetPlatform(PortFactory portFactory, std::unique_ptr<IDriverPackages> packages);
    void SetDevicePathResolver(DevicePathResolver resolver);

    // The port when connected, shared for the duration of one use; null otherwise.
    std::shared_ptr<IDriverPort> Port();
    bool Connected();
    // Opens a new port (the old one must be dropped first); true when connected.
    bool Open(const std::wstring& portName);
    // Forgets the port; it closes when its last user lets it go.
    void Drop();

    IDriverPackages& Packages() { return *packages_; }
    bool ToDevicePath(const std::string& path, std::string& volumeDevice, std::string& devicePath) const {
        return resolver_(path, volumeDevice, devicePath);
    }

    // The response procedures of a notification, in the order they were added. Adding
    // answers the error (starting with `command`) and adds nothing past the driver
    // responses' bound (ListBounds.h); else empty.
    std::string AddResponse(const char* command, const std::string& message, const std::string& procedure);
    bool RemoveResponse(const std::string& message, const std::string& procedure);
    std::vector<std::string> Responses(const std::string& message);

    // Held across a volume announcement and the command after it, so that commands of
    // two threads never interleave with the other's announcement.
    std::mutex sendLock;
    std::string currentVolume;  // under sendLock

  private:
    std::mutex portLock_;
    std::shared_ptr<IDriverPort> port_;
    PortFactory portFactory_;
    std::unique_ptr<IDriverPackages> packages_;
    DevicePathResolver resolver_;
    std::mutex responseLock_;
    std::map<std::string, std::vector<std::string>> responses_;
};

// The file an ImagePath value names, as a full path: "\SystemRoot\x" and "%SystemRoot%\x"
// are in the Windows folder, "\??\C:\x" is "C:\x", and a relative path ("System32\x")
// is relative to the Windows folder.
std::string ImagePathToFilePath(const std::string& imagePath, const std::string& windowsFolder);

// True when name can be a service's key name below Services: not empty, no "\" or "/".
bool IsServiceKeyName(const std::string& name);

}  // namespace qv::engine
