// Registry fixtures of the tools tests: a scratch key of the test program's own below
// HKEY_CURRENT_USER that stands in for a predefined root (RegOverridePredefKey) while it
// lives, and helpers that write keys and values below it. The scratch key and all below
// it are removed at the end.
//
//   qv::tools::testing::RootFixture machine(HKEY_LOCAL_MACHINE, "Inventory");
//   machine.Value("SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_2448\\3&1", "Driver", "{...}\\0000");
#pragma once

#include <shlwapi.h>
#include <windows.h>

#include <string>

namespace qv::tools::testing {

class RootFixture {
  public:
    RootFixture(HKEY root, const std::string& name)
        : root_(root),
          path_("Software\\Quellivarno Tests\\Tools\\" + name + "\\" +
                std::to_string(GetCurrentProcessId())) {
        SHDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr);
        overridden_ = key_ && RegOverridePredefKey(root_, key_) == ERROR_SUCCESS;
    }
    ~RootFixture() {
        RegOverridePredefKey(root_, nullptr);
        if (key_) RegCloseKey(key_);
        SHDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    RootFixture(const RootFixture&) = delete;
    RootFixture& operator=(const RootFixture&) = delete;

    // True when the root is redirected; tests assert it before they write.
    bool Ok() const { return overridden_; }

    // Creates path (and the keys above it) below the stand-in root.
    void Key(const std::string& path) const {
        HKEY key = nullptr;
        RegCreateKeyExA(key_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (key) RegCloseKey(key);
    }
    // Sets a value of path (created when missing) with the given type and bytes.
    void Raw(const std::string& path, const char* name, DWORD type, const std::string& bytes) const {
        HKEY key = nullptr;
        RegCreateKeyExA(key_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (!key) return;
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }
    // A REG_SZ value stored with its terminating NUL.
    void Value(const std::string& path, const char* name, const std::string& text) const {
        Raw(path, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
    }
    void Remove(const std::string& path) const { SHDeleteKeyA(key_, path.c_str()); }

  private:
    HKEY root_;
    std::string path_;
    HKEY key_ = nullptr;
    bool overridden_ = false;
};

}  // namespace qv::tools::testing
