#include "engine/system/SystemRegistry.h"

#include <cstdlib>

#include "common/Registry.h"

namespace qv::engine {

namespace {

// Opens the key for full access, or creates it (with every missing parent) when that
// fails.
bool OpenOrCreate(const RegistryLocation& location, ScopedKey& key) {
    if (OpenRegistryLocation(location, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return true;
    HKEY created = nullptr;
    if (RegCreateKeyExA(location.root, location.subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &created, nullptr) != ERROR_SUCCESS)
        return false;
    if (created == location.root)
        key.Borrow(created);
    else
        *key.Receive() = created;
    return true;
}

bool SetValue(HKEY key, const std::string& valueName, DWORD type, const void* data, size_t size) {
    return RegSetValueExA(key, valueName.c_str(), 0, type, static_cast<const BYTE*>(data),
                          static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

}  // namespace

bool RegistryKeyExists(const RegistryLocation& location) {
    ScopedKey key;
    return OpenRegistryLocation(location, KEY_READ, key) == ERROR_SUCCESS;
}

bool RegistryValueExists(const RegistryLocation& location, const std::string& valueName) {
    ScopedKey key;
    if (OpenRegistryLocation(location, KEY_READ, key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    return RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, &type, nullptr, nullptr) !=
           ERROR_FILE_NOT_FOUND;
}

std::string ReadRegistryValueText(const RegistryLocation& location, const std::string& valueName) {
    ScopedKey key;
    if (OpenRegistryLocation(location, KEY_READ, key) != ERROR_SUCCESS) return std::string();
    DWORD type = 0;
    std::string data;
    if (ReadRegistryValue(key.Get(), valueName, type, data) != ValueRead::Read) return std::string();
    return data.substr(0, data.find('\0'));
}

bool WriteRegistryString(const RegistryLocation& location, const std::string& valueName,
                         const std::string& data) {
    ScopedKey key;
    if (!OpenOrCreate(location, key)) return false;
    return SetValue(key.Get(), valueName, REG_SZ, data.c_str(), data.size() + 1);
}

bool WriteRegistryDword(const RegistryLocation& location, const std::string& valueName,
                        const std::string& data) {
    ScopedKey key;
    if (!OpenOrCreate(location, key)) return false;
    const DWORD number = static_cast<DWORD>(std::strtoul(data.c_str(), nullptr, 10));
    return SetValue(key.Get(), valueName, REG_DWORD, &number, sizeof(number));
}

bool AddRunOnceEntry(HKEY machineRoot, const std::string& name, const std::string& filePath) {
    ScopedKey key;
    HKEY created = nullptr;
    const std::string path = std::string(kRunOnceExKey) + name;
    if (RegCreateKeyExA(machineRoot, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS)
        return false;
    *key.Receive() = created;
    return SetValue(key.Get(), "0000", REG_SZ, filePath.c_str(), filePath.size() + 1);
}

}  // namespace qv::engine
