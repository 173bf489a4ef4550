#include "engine/system/RegistryPath.h"

#include "common/StringUtil.h"

namespace qv::engine {

HKEY RegistryRootByName(const std::string& name, HKEY currentUser) {
    struct Root {
        const char* longName;
        const char* shortName;
        HKEY key;
    };
    static const Root kRoots[] = {
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},     {"HKEY_CURRENT_USER", "HKCU", nullptr},
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},   {"HKEY_USERS", "HKU", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
    };
    for (const Root& root : kRoots) {
        if (EqualsNoCase(name, root.longName) || EqualsNoCase(name, root.shortName))
            return root.key ? root.key : currentUser;
    }
    return nullptr;
}

bool ParseRegistryPath(const std::string& path, HKEY currentUser, RegistryLocation& location) {
    const size_t slash = path.find('\\');
    const std::string rootName = slash == std::string::npos ? path : path.substr(0, slash);
    HKEY root = RegistryRootByName(rootName, currentUser);
    if (!root) return false;
    location.root = root;
    location.subkey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    return true;
}

LONG OpenRegistryLocation(const RegistryLocation& location, REGSAM access, ScopedKey& key) {
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExA(location.root, location.subkey.c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS) return status;
    if (opened == location.root)
        key.Borrow(opened);
    else
        *key.Receive() = opened;
    return status;
}

}  // namespace qv::engine
