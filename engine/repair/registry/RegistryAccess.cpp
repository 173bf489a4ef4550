#include "engine/repair/registry/RegistryAccess.h"

#include "common/Paths.h"
#include "common/StringUtil.h"
#include "engine/system/RegistryPath.h"

namespace qv::engine {

namespace {

// Splits "a\b\c" into its non-empty components.
std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> components;
    for (const std::string& part : SplitToList(path, '\\'))
        if (!part.empty()) components.push_back(part);
    return components;
}

// Components [from, to) joined with backslashes.
std::string JoinComponents(const std::vector<std::string>& components, size_t from, size_t to) {
    std::string path;
    for (size_t i = from; i < to; ++i) path += (i > from ? "\\" : "") + components[i];
    return path;
}

// The root name (before the first backslash) and the rest.
void SplitRoot(const std::string& path, std::string& root, std::string& rest) {
    const size_t slash = path.find('\\');
    root = slash == std::string::npos ? path : path.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

bool EnablePrivilege(HANDLE token, const char* name) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
    return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
           GetLastError() == ERROR_SUCCESS;
}

// The names of a key's direct subkeys, read whole before anything is deleted.
LONG ListSubkeys(HKEY key, std::vector<std::string>& names) {
    DWORD count = 0, longest = 0;
    LONG status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    std::vector<char> name(longest + 2);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        status = RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (status == ERROR_MORE_DATA) {
            name.resize(name.size() * 2 + 256);
            --index;
            if (name.size() > 1u << 16) return status;
            continue;
        }
        if (status != ERROR_SUCCESS) return status;
        names.emplace_back(name.data(), length);
    }
}

LONG DeleteTreeWithAccessFix(HKEY parent, const std::string& name, bool& removedSomething) {
    std::vector<BYTE> savedDacl;
    HKEY key = nullptr;
    LONG status = OpenSubkeyWithAccessFix(parent, name, KEY_ALL_ACCESS, savedDacl, key);
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::string> children;
    status = ListSubkeys(key, children);
    for (size_t i = 0; status == ERROR_SUCCESS && i < children.size(); ++i)
        status = DeleteTreeWithAccessFix(key, children[i], removedSomething);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS) status = RegDeleteKeyA(parent, name.c_str());
    if (status == ERROR_SUCCESS)
        removedSomething = true;
    else if (!savedDacl.empty())
        SetKeySecurity(parent, name, savedDacl);
    return status;
}

}  // namespace

HKEY RegistryRootFromName(const std::string& name, HKEY userHive) {
    return RegistryRootByName(name, userHive);
}

LONG CreateRegistryKeyPath(HKEY userHive, const std::string& path, HKEY& key) {
    std::string rootName, rest;
    SplitRoot(path, rootName, rest);
    if (path.find('\\') == std::string::npos) return ERROR_INVALID_PARAMETER;
    const HKEY root = RegistryRootFromName(rootName, userHive);
    if (!root) return ERROR_PATH_NOT_FOUND;
    return RegCreateKeyA(root, rest.c_str(), &key);
}

LONG OpenRegistryKeyPath(HKEY userHive, const std::string& path, HKEY& key) {
    std::string rootName, rest;
    SplitRoot(path, rootName, rest);
    const HKEY root = RegistryRootFromName(rootName, userHive);
    if (!root) return ERROR_PATH_NOT_FOUND;
    if (path.find('\\') == std::string::npos) {
        key = root;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyExA(root, rest.c_str(), 0, KEY_ALL_ACCESS, &key);
}

std::vector<BYTE> QueryTokenUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::vector<BYTE> sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(user)) {
            sid.resize(GetLengthSid(user));
            if (!CopySid(static_cast<DWORD>(sid.size()), sid.data(), user)) sid.clear();
        }
    }
    CloseHandle(token);
    return sid;
}

std::vector<BYTE> BuildFullAccessDacl(const std::vector<BYTE>& userSid) {
    if (userSid.empty()) return {};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) return {};
    auto* user = reinterpret_cast<PSID>(const_cast<BYTE*>(userSid.data()));
    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                          GetLengthSid(user) + GetLengthSid(system);
    // The descriptor first (absolute form), then the ACL it points to, in one block.
    std::vector<BYTE> block(sizeof(SECURITY_DESCRIPTOR) + aclSize + 8);
    auto* descriptor = reinterpret_cast<SECURITY_DESCRIPTOR*>(block.data());
    auto* acl = reinterpret_cast<ACL*>(block.data() + ((sizeof(SECURITY_DESCRIPTOR) + 7) & ~size_t{7}));
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const bool built = InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                       InitializeAcl(acl, aclSize, ACL_REVISION) &&
                       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, KEY_ALL_ACCESS, user) &&
                       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, KEY_ALL_ACCESS, system) &&
                       SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE);
    FreeSid(system);
    if (!built) return {};
    // Self-relative, so the block can be copied and moved.
    DWORD size = 0;
    MakeSelfRelativeSD(descriptor, nullptr, &size);
    std::vector<BYTE> relative(size);
    if (size == 0 || !MakeSelfRelativeSD(descriptor, relative.data(), &size)) return {};
    return relative;
}

std::vector<BYTE> SaveKeySecurity(HKEY parent, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, name.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS) return {};
    DWORD size = 0;
    std::vector<BYTE> descriptor;
    if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size) == ERROR_INSUFFICIENT_BUFFER &&
        size != 0) {
        descriptor.resize(size);
        if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size) != ERROR_SUCCESS)
            descriptor.clear();
        else
            descriptor.resize(size);
    }
    RegCloseKey(key);
    return descriptor;
}

bool SetKeySecurity(HKEY parent, const std::string& name, const std::vector<BYTE>& descriptor) {
    if (descriptor.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, name.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return false;
    const LONG status =
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION,
                          reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<BYTE*>(descriptor.data())));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

LONG OpenSubkeyWithAccessFix(HKEY parent, const std::string& name, REGSAM access,
                             std::vector<BYTE>& savedDacl, HKEY& key) {
    savedDacl.clear();
    LONG status = RegOpenKeyExA(parent, name.c_str(), 0, access, &key);
    if (status != ERROR_ACCESS_DENIED) return status;
    const std::vector<BYTE> fullAccess = BuildFullAccessDacl(QueryTokenUserSid());
    if (fullAccess.empty()) return status;
    std::vector<BYTE> saved = SaveKeySecurity(parent, name);
    if (saved.empty() || !SetKeySecurity(parent, name, fullAccess)) return status;
    status = RegOpenKeyExA(parent, name.c_str(), 0, access, &key);
    if (status != ERROR_SUCCESS)
        SetKeySecurity(parent, name, saved);
    else
        savedDacl = std::move(saved);
    return status;
}

KeyAccessChain::~KeyAccessChain() {
    RestoreKeySecurity(*this);
}

KeyAccessChain& KeyAccessChain::operator=(KeyAccessChain&& other) noexcept {
    if (this != &other) {
        RestoreKeySecurity(*this);
        entries_ = std::move(other.entries_);
        opened_ = other.opened_;
        key_ = other.key_;
        other.entries_.clear();
        other.opened_ = false;
        other.key_ = nullptr;
    }
    return *this;
}

KeyAccessChain OpenKeyWithAccessFix(HKEY userHive, const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    std::string rootName, rest;
    SplitRoot(trimmed, rootName, rest);
    const HKEY root = RegistryRootFromName(rootName, userHive);
    if (!root) return KeyAccessChain();
    return OpenKeyChainWithAccessFix(root, rest, KEY_ALL_ACCESS);
}

KeyAccessChain OpenKeyChainWithAccessFix(HKEY root, const std::string& subkeyPath, REGSAM access) {
    KeyAccessChain chain;
    HKEY parent = root;
    for (const std::string& component : PathComponents(subkeyPath)) {
        KeyAccessEntry entry;
        entry.name = component;
        entry.parent = parent;
        if (OpenSubkeyWithAccessFix(parent, component, access, entry.savedDacl, entry.key) != ERROR_SUCCESS) {
            RestoreKeySecurity(chain);
            return chain;
        }
        chain.entries_.push_back(std::move(entry));
        parent = chain.entries_.back().key;
    }
    chain.opened_ = true;
    chain.key_ = parent;
    return chain;
}

void RestoreKeySecurity(KeyAccessChain& chain) {
    while (!chain.entries_.empty()) {
        KeyAccessEntry& entry = chain.entries_.back();
        if (entry.key) RegCloseKey(entry.key);
        if (!entry.savedDacl.empty()) SetKeySecurity(entry.parent, entry.name, entry.savedDacl);
        chain.entries_.pop_back();
    }
    chain.opened_ = false;
    chain.key_ = nullptr;
}

ValueRead ReadRegistryValue(HKEY key, const std::string& valueName, DWORD& type, std::string& data) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LONG status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) return ValueRead::Missing;
        if (status != ERROR_SUCCESS) return ValueRead::Failed;
        std::string buffer(size, '\0');
        status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status == ERROR_FILE_NOT_FOUND) return ValueRead::Missing;
        if (status != ERROR_SUCCESS || size > buffer.size()) return ValueRead::Failed;
        buffer.resize(size);
        data = std::move(buffer);
        return ValueRead::Read;
    }
    return ValueRead::Failed;
}

std::string RegistryDataText(const std::string& data) {
    return data.substr(0, data.find('\0'));
}

bool RegistryValueMatches(HKEY userHive, const std::string& path, const std::string& valueName,
                          const std::string& searchText) {
    KeyAccessChain chain = OpenKeyWithAccessFix(userHive, path);
    if (!chain.Opened()) return false;
    DWORD type = 0;
    std::string data;
    const ValueRead read = ReadRegistryValue(chain.Key(), valueName, type, data);
    RestoreKeySecurity(chain);
    if (read != ValueRead::Read) return false;
    return searchText.empty() ||
           LowerAnsi(RegistryDataText(data)).find(LowerAnsi(searchText)) != std::string::npos;
}

std::string ReplaceNoCaseKeepingText(const std::string& text, const std::string& search,
                                     const std::string& replacement) {
    if (search.empty()) return text;
    const std::string lowerText = LowerAnsi(text);
    const std::string lowerSearch = LowerAnsi(search);
    // The system's lowering keeps the length in single-byte code pages; where it does
    // not, the letters of the ASCII range are compared alone.
    if (lowerText.size() != text.size() || lowerSearch.size() != search.size())
        return ReplaceAllNoCase(search, text, replacement);
    std::string result;
    size_t from = 0;
    for (size_t at = lowerText.find(lowerSearch); at != std::string::npos;
         at = lowerText.find(lowerSearch, from)) {
        result.append(text, from, at - from);
        result += replacement;
        from = at + search.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

bool ReplaceRegistryValue(HKEY userHive, const std::string& path, const std::string& valueName,
                          const std::string& searchText, const std::string& replacement) {
    KeyAccessChain chain = OpenKeyWithAccessFix(userHive, path);
    if (!chain.Opened()) return false;
    bool done = false;
    if (searchText.empty()) {
        done = RegDeleteValueA(chain.Key(), valueName.c_str()) == ERROR_SUCCESS;
    } else {
        DWORD type = 0;
        std::string data;
        if (ReadRegistryValue(chain.Key(), valueName, type, data) == ValueRead::Read &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            const std::string text =
                ReplaceNoCaseKeepingText(RegistryDataText(data), searchText, replacement);
            done = RegSetValueExA(chain.Key(), valueName.c_str(), 0, type,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
        }
    }
    RestoreKeySecurity(chain);
    return done;
}

LONG DeleteRegistryKeyTree(HKEY root, const std::string& subkeyPath, bool& removedSomething) {
    removedSomething = false;
    if (!root) return ERROR_PATH_NOT_FOUND;
    const std::vector<std::string> components = PathComponents(subkeyPath);
    if (components.empty()) return ERROR_INVALID_PARAMETER;
    // The keys above it are opened for reading, those that refuse it through the access
    // fix, and put back after.
    const std::string middle = JoinComponents(components, 0, components.size() - 1);
    KeyAccessChain parent = OpenKeyChainWithAccessFix(root, middle, KEY_READ);
    if (!parent.Opened()) {
        HKEY probe = nullptr;
        const LONG status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ, &probe);
        if (status == ERROR_SUCCESS) RegCloseKey(probe);
        if (status == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
        return status == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : status;
    }
    const LONG status = DeleteTreeWithAccessFix(parent.Key(), components.back(), removedSomething);
    RestoreKeySecurity(parent);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : status;
}

LONG TakeKeyOwnership(HKEY parent, const std::string& name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return static_cast<LONG>(GetLastError());
    EnablePrivilege(token, "SeTakeOwnershipPrivilege");
    EnablePrivilege(token, "SeSecurityPrivilege");
    CloseHandle(token);
    std::vector<BYTE> sid = QueryTokenUserSid();
    if (sid.empty()) return ERROR_INVALID_SID;

    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(parent, name.c_str(), 0, WRITE_OWNER, &key);
    if (status != ERROR_SUCCESS) return status;
    SECURITY_DESCRIPTOR owner;
    InitializeSecurityDescriptor(&owner, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&owner, sid.data(), FALSE);
    status = RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION, &owner);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return status;
    // A new list in place of the old one: an entry added to it would still come after
    // the deny entries that made the key refuse us.
    const std::vector<BYTE> fullAccess = BuildFullAccessDacl(sid);
    if (fullAccess.empty()) return ERROR_NOT_ENOUGH_MEMORY;
    return SetKeySecurity(parent, name, fullAccess) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG DeleteKeyTreeWithOwnership(HKEY root, const std::string& path) {
    const std::vector<std::string> components = PathComponents(path);
    if (components.empty()) return ERROR_INVALID_PARAMETER;
    const std::string& last = components.back();
    const std::string middle = JoinComponents(components, 0, components.size() - 1);
    HKEY parent = root;
    if (!middle.empty()) {
        LONG status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ | DELETE, &parent);
        if (status == ERROR_ACCESS_DENIED) {
            const std::string above = JoinComponents(components, 0, components.size() - 2);
            HKEY aboveKey = root;
            if (!above.empty() && RegOpenKeyExA(root, above.c_str(), 0, KEY_READ, &aboveKey) != ERROR_SUCCESS)
                return status;
            status = TakeKeyOwnership(aboveKey, components[components.size() - 2]);
            if (aboveKey != root) RegCloseKey(aboveKey);
            if (status != ERROR_SUCCESS) return status;
            status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ | DELETE, &parent);
        }
        if (status != ERROR_SUCCESS) return status;
    }
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_READ, &key);
    if (status == ERROR_ACCESS_DENIED) {
        TakeKeyOwnership(parent, last);
        status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_READ, &key);
    }
    if (status == ERROR_SUCCESS) {
        std::vector<std::string> children;
        status = ListSubkeys(key, children);
        RegCloseKey(key);
        const std::string full = JoinComponents(components, 0, components.size());
        for (size_t i = 0; status == ERROR_SUCCESS && i < children.size(); ++i)
            status = DeleteKeyTreeWithOwnership(root, full + "\\" + children[i]);
        if (status == ERROR_SUCCESS) {
            status = RegDeleteKeyA(parent, last.c_str());
            if (status == ERROR_ACCESS_DENIED && TakeKeyOwnership(parent, last) == ERROR_SUCCESS)
                status = RegDeleteKeyA(parent, last.c_str());
        }
    }
    if (parent != root) RegCloseKey(parent);
    return status;
}

LONG DeleteValueWithOwnership(HKEY root, const std::string& path, const std::string& valueName) {
    const std::vector<std::string> components = PathComponents(path);
    HKEY key = nullptr;
    if (components.empty()) {
        const LONG status = RegDeleteValueA(root, valueName.c_str());
        return status;
    }
    const std::string& last = components.back();
    const std::string middle = JoinComponents(components, 0, components.size() - 1);
    HKEY parent = root;
    if (!middle.empty()) {
        const LONG status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ, &parent);
        if (status != ERROR_SUCCESS) return status;
    }
    LONG status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_SET_VALUE, &key);
    if (status == ERROR_ACCESS_DENIED) {
        status = TakeKeyOwnership(parent, last);
        if (status == ERROR_SUCCESS) status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_SET_VALUE, &key);
    }
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueA(key, valueName.c_str());
        RegCloseKey(key);
    }
    if (parent != root) RegCloseKey(parent);
    return status;
}

}  // namespace qv::engine
