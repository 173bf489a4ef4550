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

namespace qv::engine {

// An open registry key, closed when the owner goes out of scope unless it was only
// borrowed (a root key handed back by the system as it was given). Move-only.
class ScopedKey {
  public:
    ScopedKey() = default;
    explicit ScopedKey(HKEY key) : key_(key) {}
    ~ScopedKey() { Close(); }
    ScopedKey(ScopedKey&& other) noexcept : key_(other.key_), owned_(other.owned_) { other.key_ = nullptr; }
    ScopedKey& operator=(ScopedKey&& other) noexcept {
        if (this != &other) {
            Close();
            key_ = other.key_;
            owned_ = other.owned_;
            other.key_ = nullptr;
        }
        return *this;
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    HKEY Get() const { return key_; }
    HKEY* Receive() {
        Close();
        return &key_;
    }
    // Holds key without closing it.
    void Borrow(HKEY key) {
        Close();
        key_ = key;
        owned_ = false;
    }
    explicit operator bool() const { return key_ != nullptr; }
    void Close();

  private:
    HKEY key_ = nullptr;
    bool owned_ = true;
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
