#include "common/ToggleObject.h"

#include <shlwapi.h>

#include <string>

#include "common/Handle.h"
#include "common/Registry.h"
#include "common/StringUtil.h"

namespace qv {

namespace {

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kDisabledRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledRun";
constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kDisabledUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledUninstall\\";
constexpr char kBhoKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
constexpr char kDisabledBhoKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DisabledBHO\\";

ToggleResult Fail(std::string message) {
    return {false, std::move(message)};
}

ToggleResult MoveValue(HKEY root, const std::string& source, const std::string& target,
                       const std::string& name) {
    RegKey from, to;
    if (RegOpenKeyExA(root, source.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, from.Receive()) !=
        ERROR_SUCCESS)
        return Fail(StringFormat("Could not open %s.", source.c_str()));
    if (RegCreateKeyExA(root, target.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        to.Receive(), nullptr) != ERROR_SUCCESS)
        return Fail(StringFormat("Could not open %s", target.c_str()));
    DWORD type = 0;
    std::string data;
    if (ReadRegistryValue(from.get(), name, type, data) != ValueRead::Read)
        return Fail(StringFormat("Could not read %s.", name.c_str()));
    if (RegSetValueExA(to.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        return Fail(StringFormat("Could not write %s.", name.c_str()));
    if (RegDeleteValueA(from.get(), name.c_str()) != ERROR_SUCCESS)
        return Fail(StringFormat("Could not delete %s.", name.c_str()));
    return {true, std::string()};
}

ToggleResult MoveKey(HKEY root, const std::string& source, const std::string& target,
                     const std::string& name) {
    // An empty name, or one ending in a backslash, would address the whole live place or
    // store rather than one entry.
    if (name.empty() || name.back() == '\\') return Fail(StringFormat("Invalid key name: %s", name.c_str()));
    if (!CopyRegistryKey(root, source + name, root, target + name)) return Fail("Could not copy key.");
    if (SHDeleteKeyA(root, (source + name).c_str()) != ERROR_SUCCESS)
        return Fail(StringFormat("Could not delete %s%s.", source.c_str(), name.c_str()));
    return {true, std::string()};
}

}  // namespace

ToggleResult ToggleObject(HKEY root, const std::string& type, const std::string& command,
                          const std::string& name) {
    const bool on = EqualsNoCase(command, "ON");
    if (!on && !EqualsNoCase(command, "OFF"))
        return Fail(StringFormat("Invalid command for: %s, choices are on|off", type.c_str()));
    auto direction = [on](const char* live, const char* store) {
        return on ? std::make_pair(std::string(store), std::string(live))
                  : std::make_pair(std::string(live), std::string(store));
    };
    if (EqualsNoCase(type, "STARTUPPROG")) {
        auto [source, target] = direction(kRunKey, kDisabledRunKey);
        return MoveValue(root, source, target, name);
    }
    if (EqualsNoCase(type, "ADDREMOVEPROG")) {
        auto [source, target] = direction(kUninstallKey, kDisabledUninstallKey);
        return MoveKey(root, source, target, name);
    }
    if (EqualsNoCase(type, "BHO")) {
        auto [source, target] = direction(kBhoKey, kDisabledBhoKey);
        return MoveKey(root, source, target, name);
    }
    return Fail("Invalid Object Type");
}

void CreateDisabledStores(HKEY root) {
    for (const char* store : {kDisabledRunKey, kDisabledUninstallKey, kDisabledBhoKey}) {
        RegKey key;
        RegCreateKeyExA(root, store, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, key.Receive(),
                        nullptr);
    }
}

}  // namespace qv
