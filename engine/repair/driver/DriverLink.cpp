#include "engine/repair/driver/DriverLink.h"

#include <algorithm>
#include <cstring>

#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "engine/core/ListBounds.h"
#include "engine/core/VolumeFunctions.h"

namespace qv::engine {

bool DosPathToDevicePath(const std::string& path, std::string& volumeDevice, std::string& devicePath) {
    LookUpVolumeFunctions();
    const VolumeFunctions& functions = GetVolumeFunctions();
    if (!functions.getVolumePathName || !functions.getVolumeNameForVolumeMountPoint) return false;
    char root[MAX_PATH + 1] = {};
    if (!functions.getVolumePathName(path.c_str(), root, MAX_PATH)) return false;
    const std::string rootText(root, strnlen(root, MAX_PATH));
    if (rootText.empty() || rootText.size() > path.size()) return false;
    const std::string remainder = path.substr(rootText.size());
    char guidName[MAX_PATH + 1] = {};
    if (!functions.getVolumeNameForVolumeMountPoint(rootText.c_str(), guidName, MAX_PATH)) return false;
    // "\\?\Volume{GUID}\" -> "Volume{GUID}"
    std::string volume(guidName, strnlen(guidName, MAX_PATH));
    if (volume.size() < 5 || volume.back() != '\\') return false;
    volume = volume.substr(4, volume.size() - 5);
    char device[MAX_PATH + 1] = {};
    const DWORD length = QueryDosDeviceA(volume.c_str(), device, MAX_PATH);
    if (length == 0) return false;
    const std::string deviceName(device, strnlen(device, MAX_PATH));
    std::string full = deviceName + "\\" + remainder;
    if (deviceName.empty() || full.size() >= MAX_PATH) return false;
    volumeDevice = deviceName;
    devicePath = std::move(full);
    return true;
}

DriverLink::DriverLink()
    : portFactory_(&CreateSystemDriverPort),
      packages_(CreateSystemDriverPackages()),
      resolver_(&DosPathToDevicePath) {}

void DriverLink::SetPlatform(PortFactory portFactory, std::unique_ptr<IDriverPackages> packages) {
    std::lock_guard<std::mutex> lock(portLock_);
    portFactory_ = std::move(portFactory);
    packages_ = std::move(packages);
}

void DriverLink::SetDevicePathResolver(DevicePathResolver resolver) {
    resolver_ = std::move(resolver);
}

std::shared_ptr<IDriverPort> DriverLink::Port() {
    std::lock_guard<std::mutex> lock(portLock_);
    return port_;
}

bool DriverLink::Connected() {
    std::lock_guard<std::mutex> lock(portLock_);
    return port_ != nullptr;
}

bool DriverLink::Open(const std::wstring& portName) {
    std::unique_ptr<IDriverPort> port;
    {
        std::lock_guard<std::mutex> lock(portLock_);
        if (portFactory_) port = portFactory_();
    }
    if (!port || !port->Connect(portName) || !port->IsOpen()) return false;
    std::shared_ptr<IDriverPort> shared(port.release(), [](IDriverPort* p) {
        p->Close();
        delete p;
    });
    std::lock_guard<std::mutex> lock(portLock_);
    port_ = std::move(shared);
    return true;
}

void DriverLink::Drop() {
    std::shared_ptr<IDriverPort> old;
    std::lock_guard<std::mutex> lock(portLock_);
    old.swap(port_);
}

std::string DriverLink::AddResponse(const char* command, const std::string& message,
                                    const std::string& procedure) {
    std::lock_guard<std::mutex> lock(responseLock_);
    std::size_t count = 0;
    for (const auto& entry : responses_) count += entry.second.size();
    const std::string refused =
        ListRefusal(command, kDriverResponsesBound, count,
                    message.size() > procedure.size() ? message.size() : procedure.size());
    if (!refused.empty()) return refused;
    responses_[message].push_back(procedure);
    return {};
}

bool DriverLink::RemoveResponse(const std::string& message, const std::string& procedure) {
    std::lock_guard<std::mutex> lock(responseLock_);
    auto entry = responses_.find(message);
    if (entry == responses_.end()) return false;
    auto& list = entry->second;
    auto found = std::find(list.begin(), list.end(), procedure);
    if (found == list.end()) return false;
    list.erase(found);
    if (list.empty()) responses_.erase(entry);
    return true;
}

std::vector<std::string> DriverLink::Responses(const std::string& message) {
    std::lock_guard<std::mutex> lock(responseLock_);
    auto entry = responses_.find(message);
    return entry == responses_.end() ? std::vector<std::string>() : entry->second;
}

std::string ImagePathToFilePath(const std::string& imagePath, const std::string& windowsFolder) {
    std::string windows = windowsFolder;
    while (!windows.empty() && windows.back() == '\\') windows.pop_back();
    for (const char* prefix : {"\\SystemRoot\\", "%SystemRoot%\\"}) {
        if (StartsWithNoCase(imagePath, prefix)) return windows + "\\" + imagePath.substr(strlen(prefix));
    }
    if (imagePath.compare(0, 4, "\\??\\") == 0) return imagePath.substr(4);
    const bool hasDrive = imagePath.size() >= 2 && imagePath[1] == ':';
    const bool rooted = !imagePath.empty() && (imagePath[0] == '\\' || imagePath[0] == '/');
    if (hasDrive || rooted || imagePath.empty()) return imagePath;
    return windows + "\\" + imagePath;
}

bool IsServiceKeyName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/") == std::string::npos;
}

}  // namespace qv::engine
