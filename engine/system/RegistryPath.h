// Registry paths as scripts write them ("HKLM\Software\Key"), an owner for open keys,
// and the small registry operations of the engine's system commands.
//
// A path is split at its first backslash; the part before it names the root, without
// regard to case: "HKEY_CLASSES_ROOT" or "HKCR", "HKEY_CURRENT_USER" or "HKCU",
// "HKEY_LOCAL_MACHINE" or "HKLM", "HKEY_USERS" or "HKU", "HKEY_CURRENT_CONFIG" or
// "HKCC". A path without a backslash names the root itself. The current user's root is
// the key the caller gives (the engine's user hive); without one "HKCU" names no root.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "common/Handle.h"

namespace qv::engine {

// An open registry key: owned (closed when the owner goes out of scope) when the system
// opened a new handle, borrowed when it handed the root back as it was given. Move-only.
class ScopedKey {
  public:
    ScopedKey() = default;
    ScopedKey(ScopedKey&& other) noexcept
        : owned_(std::move(other.owned_)), borrowed_(std::exchange(other.borrowed_, nullptr)) {}
    ScopedKey& operator=(ScopedKey&& other) noexcept {
        owned_ = std::move(other.owned_);
        borrowed_ = std::exchange(other.borrowed_, nullptr);
        return *this;
    }

    HKEY Get() const { return owned_ ? owned_.get() : borrowed_; }
    HKEY* Receive() {
        borrowed_ = nullptr;
        return owned_.Receive();
    }
    // Holds key without closing it.
    void Borrow(HKEY key) {
        owned_.reset();
        borrowed_ = key;
    }
    explicit operator bool() const { return Get() != nullptr; }

  private:
    RegKey owned_;
    HKEY borrowed_ = nullptr;
};

// A root key and the path below it.
struct RegistryLocation {
    HKEY root = nullptr;
    std::string subkey;
};

// The root named by name, currentUser for the current user's names, null for any other.
HKEY RegistryRootByName(const std::string& name, HKEY currentUser);

// Splits path into its root and subkey. False when the root name is unknown or names
// the current user while currentUser is null.
bool ParseRegistryPath(const std::string& path, HKEY currentUser, RegistryLocation& location);

// Opens root\subkey with the given access (the root itself when subkey is empty).
LONG OpenRegistryLocation(const RegistryLocation& location, REGSAM access, ScopedKey& key);

}  // namespace qv::engine
