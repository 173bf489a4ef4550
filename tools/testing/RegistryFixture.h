// Registry fixtures of the tools tests: a scratch key of the test program's own below
// HKEY_CURRENT_USER (common/testing) that stands in for a predefined root
// (RegOverridePredefKey) while it lives, and helpers that write keys and values below
// it. The scratch key and all below it are removed at the end.
//
//   qv::tools::testing::RootFixture machine(HKEY_LOCAL_MACHINE, "Inventory");
//   machine.Value("SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_2448\\3&1", "Driver", "{...}\\0000");
#pragma once

#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "common/testing/RegistryFixture.h"

namespace qv::tools::testing {

class RootFixture {
  public:
    RootFixture(HKEY root, const std::string& name) : root_(root), scratch_("Tools\\" + name) {
        overridden_ = scratch_.Get() && RegOverridePredefKey(root_, scratch_.Get()) == ERROR_SUCCESS;
    }
    ~RootFixture() { RegOverridePredefKey(root_, nullptr); }
    RootFixture(const RootFixture&) = delete;
    RootFixture& operator=(const RootFixture&) = delete;

    // True when the root is redirected; tests assert it before they write.
    bool Ok() const { return overridden_; }

    // Creates path (and the keys above it) below the stand-in root.
    void Key(const std::string& path) const { qv::testing::PutKey(scratch_.Get(), path); }
    // Sets a value of path (created when missing) with the given type and bytes; a null
    // name is the key's default value.
    void Raw(const std::string& path, const char* name, DWORD type, const std::string& bytes) const {
        qv::testing::PutValue(scratch_.Get(), path, name ? name : "", type, bytes);
    }
    // A REG_SZ value stored with its terminating NUL.
    void Value(const std::string& path, const char* name, const std::string& text) const {
        Raw(path, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
    }
    void Remove(const std::string& path) const { SHDeleteKeyA(scratch_.Get(), path.c_str()); }

  private:
    HKEY root_;
    qv::testing::ScratchKey scratch_;
    bool overridden_ = false;
};

}  // namespace qv::tools::testing
