// Test support of the system operations and their neighbours: a scratch registry key
// of the test program's own below HKEY_CURRENT_USER, removed with everything below it
// when the fixture ends, and a log that keeps its lines.
#pragma once

#include <aclapi.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/Registry.h"

namespace qv::engine::testing {

class ScratchKey {
  public:
    explicit ScratchKey(const std::string& name)
        : path_("Software\\Quellivarno Tests\\" + name + "\\" + std::to_string(GetCurrentProcessId())) {
        SHDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key_.Receive(), nullptr);
    }
    ~ScratchKey() {
        for (const std::string& path : locked_) SetAccess(path, nullptr);
        key_.reset();
        SHDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY Get() const { return key_.get(); }
    const std::string& Path() const { return path_; }

    // Creates the key path below the scratch key and locks it: it exists, but nobody may
    // open it except to change its access again or delete it (the fixture unlocks it when
    // it ends). False when the key could not be locked or still opens.
    bool CreateLockedKey(const std::string& path) {
        RegKey key;
        if (RegCreateKeyExA(key_.get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(),
                            nullptr) != ERROR_SUCCESS)
            return false;
        alignas(ACL) BYTE buffer[256];
        auto* acl = reinterpret_cast<ACL*>(buffer);
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        bool built =
            AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
            InitializeAcl(acl, sizeof(buffer), ACL_REVISION) &&
            AddAccessAllowedAce(acl, ACL_REVISION, WRITE_DAC | DELETE, everyone);
        if (everyone) FreeSid(everyone);
        if (!built || !SetAccess(path, acl)) return false;
        locked_.push_back(path);
        RegKey probe;
        if (RegOpenKeyExA(key_.get(), path.c_str(), 0, KEY_READ, probe.Receive()) != ERROR_SUCCESS) return true;
        return false;
    }

  private:
    // Sets the key's access list (null: everyone may do everything).
    bool SetAccess(const std::string& path, ACL* acl) {
        RegKey key;
        if (RegOpenKeyExA(key_.get(), path.c_str(), 0, WRITE_DAC, key.Receive()) != ERROR_SUCCESS) return false;
        const DWORD status = SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, acl, nullptr);
        return status == ERROR_SUCCESS;
    }

    std::vector<std::string> locked_;
    std::string path_;
    RegKey key_;
};

// Keeps every line written to it, undecorated.
class RecordingLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Sets a value of root\path (created when missing).
inline void PutValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                     const std::string& data) {
    RegKey key;
    RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    RegSetValueExA(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size()));
}

// The raw bytes and type of a value; false when it cannot be read.
inline bool GetValue(HKEY root, const std::string& path, const std::string& name, DWORD& type,
                     std::string& data) {
    RegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    return ReadRegistryValue(key.get(), name, type, data) == ValueRead::Read;
}

inline bool KeyExists(HKEY root, const std::string& path) {
    RegKey key;
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

// The folder of the running test program, with a trailing backslash.
inline std::string TestProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

}  // namespace qv::engine::testing
