#include "engine/repair/registry/RegistryAccess.h"

#include <winternl.h>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/Paths.h"
#include "common/StringUtil.h"
#include "engine/system/RegistryPath.h"

// ntdll: deleting a key by its handle (so a link is deleted itself) and reading a key's
// full name.
extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE key);
extern "C" NTSTATUS NTAPI NtQueryKey(HANDLE key, int informationClass, void* information, ULONG length,
                                     ULONG* resultLength);

namespace qv::engine {

namespace {

constexpr int kKeyNameInformation = 3;
constexpr wchar_t kLinkValueName[] = L"SymbolicLinkValue";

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

// The names of a key's direct subkeys as the registry holds them, read whole before
// anything is deleted.
LONG ListSubkeys(HKEY key, std::vector<std::wstring>& names) {
    DWORD count = 0, longest = 0;
    LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    std::vector<wchar_t> name(longest + 2);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        status = RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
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

// The same in 8-bit text (names outside the code page come out with "?").
LONG ListSubkeys(HKEY key, std::vector<std::string>& names) {
    std::vector<std::wstring> wide;
    const LONG status = ListSubkeys(key, wide);
    for (const std::wstring& name : wide) names.push_back(AnsiFromWide(name));
    return status;
}

LONG StatusToError(NTSTATUS status) {
    return static_cast<LONG>(RtlNtStatusToDosError(status));
}

// Deletes parent\name and everything below it. Every key is opened once, without
// following links, and deleted through that handle: a link goes itself (it has no
// subkeys of its own), and no key is reached twice by name.
LONG DeleteTreeWithAccessFix(HKEY parent, const std::wstring& name, bool& removedSomething) {
    std::vector<BYTE> savedDacl;
    HKEY opened = nullptr;
    LONG status =
        OpenSubkeyWithAccessFix(parent, name, KEY_ALL_ACCESS, REG_OPTION_OPEN_LINK, savedDacl, opened);
    if (status != ERROR_SUCCESS) return status;
    RegKey key(opened);
    if (!IsRegistryLink(parent, name, key.get())) {
        std::vector<std::wstring> children;
        status = ListSubkeys(key.get(), children);
        for (size_t i = 0; status == ERROR_SUCCESS && i < children.size(); ++i)
            status = DeleteTreeWithAccessFix(key.get(), children[i], removedSomething);
    }
    if (status == ERROR_SUCCESS) status = StatusToError(NtDeleteKey(key.get()));
    if (status == ERROR_SUCCESS)
        removedSomething = true;
    else if (!savedDacl.empty())
        RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, savedDacl.data());
    return status;
}

}  // namespace

HKEY RegistryRootFromName(const std::string& name, HKEY userHive) {
    return RegistryRootByName(name, userHive);
}

std::vector<BYTE> QueryTokenUserSid() {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::vector<BYTE> sid;
    if (size != 0 && GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(user)) {
            sid.resize(GetLengthSid(user));
            if (!CopySid(static_cast<DWORD>(sid.size()), sid.data(), user)) sid.clear();
        }
    }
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
    return SaveKeySecurity(parent, WideFromAnsi(name), 0);
}

bool SetKeySecurity(HKEY parent, const std::string& name, const std::vector<BYTE>& descriptor) {
    return SetKeySecurity(parent, WideFromAnsi(name), descriptor, 0);
}

LONG OpenSubkeyWithAccessFix(HKEY parent, const std::string& name, REGSAM access,
                             std::vector<BYTE>& savedDacl, HKEY& key) {
    return OpenSubkeyWithAccessFix(parent, WideFromAnsi(name), access, 0, savedDacl, key);
}

std::vector<BYTE> SaveKeySecurity(HKEY parent, const std::wstring& name, DWORD options) {
    RegKey key;
    if (RegOpenKeyExW(parent, name.c_str(), options, READ_CONTROL, key.Receive()) != ERROR_SUCCESS) return {};
    DWORD size = 0;
    std::vector<BYTE> descriptor;
    if (RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size) ==
            ERROR_INSUFFICIENT_BUFFER &&
        size != 0) {
        descriptor.resize(size);
        if (RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.data(), &size) !=
            ERROR_SUCCESS)
            descriptor.clear();
        else
            descriptor.resize(size);
    }
    return descriptor;
}

bool SetKeySecurity(HKEY parent, const std::wstring& name, const std::vector<BYTE>& descriptor,
                    DWORD options) {
    if (descriptor.empty()) return false;
    RegKey key;
    if (RegOpenKeyExW(parent, name.c_str(), options, WRITE_DAC, key.Receive()) != ERROR_SUCCESS) return false;
    return RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION,
                             reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<BYTE*>(descriptor.data()))) ==
           ERROR_SUCCESS;
}

LONG OpenSubkeyWithAccessFix(HKEY parent, const std::wstring& name, REGSAM access, DWORD options,
                             std::vector<BYTE>& savedDacl, HKEY& key) {
    savedDacl.clear();
    LONG status = RegOpenKeyExW(parent, name.c_str(), options, access, &key);
    if (status != ERROR_ACCESS_DENIED) return status;
    const std::vector<BYTE> fullAccess = BuildFullAccessDacl(QueryTokenUserSid());
    if (fullAccess.empty()) return status;
    std::vector<BYTE> saved = SaveKeySecurity(parent, name, options);
    if (saved.empty() || !SetKeySecurity(parent, name, fullAccess, options)) return status;
    status = RegOpenKeyExW(parent, name.c_str(), options, access, &key);
    if (status != ERROR_SUCCESS)
        SetKeySecurity(parent, name, saved, options);
    else
        savedDacl = std::move(saved);
    return status;
}

std::wstring RegistryKeyObjectName(HKEY key) {
    std::vector<BYTE> buffer(1024);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ULONG length = 0;
        const NTSTATUS status =
            NtQueryKey(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length);
        if (NT_SUCCESS(status)) {
            // KEY_NAME_INFORMATION: the name's length in bytes, then the name.
            ULONG bytes = 0;
            memcpy(&bytes, buffer.data(), sizeof bytes);
            if (bytes > buffer.size() - sizeof bytes) return std::wstring();
            std::wstring name(bytes / sizeof(wchar_t), L'\0');
            memcpy(name.data(), buffer.data() + sizeof bytes, name.size() * sizeof(wchar_t));
            return name;
        }
        if (length <= buffer.size()) return std::wstring();
        buffer.resize(length);
    }
    return std::wstring();
}

bool IsRegistryLink(HKEY parent, const std::wstring& name, HKEY key) {
    DWORD type = 0;
    if (RegQueryValueExW(key, kLinkValueName, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS ||
        type != REG_LINK)
        return false;
    HKEY followed = nullptr;
    const LONG status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_QUERY_VALUE, &followed);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return true;  // leads nowhere
    if (status != ERROR_SUCCESS) return true;  // cannot tell: take it as the link it claims to be
    RegKey target(followed);
    return CompareStringOrdinal(RegistryKeyObjectName(key).c_str(), -1,
                                RegistryKeyObjectName(target.get()).c_str(), -1, TRUE) != CSTR_EQUAL;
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
        if (OpenSubkeyWithAccessFix(parent, component, access, entry.savedDacl, *entry.key.Receive()) !=
            ERROR_SUCCESS) {
            RestoreKeySecurity(chain);
            return chain;
        }
        chain.entries_.push_back(std::move(entry));
        parent = chain.entries_.back().key.get();
    }
    chain.opened_ = true;
    chain.key_ = parent;
    return chain;
}

void RestoreKeySecurity(KeyAccessChain& chain) {
    while (!chain.entries_.empty()) {
        KeyAccessEntry& entry = chain.entries_.back();
        entry.key.reset();
        if (!entry.savedDacl.empty()) SetKeySecurity(entry.parent, entry.name, entry.savedDacl);
        chain.entries_.pop_back();
    }
    chain.opened_ = false;
    chain.key_ = nullptr;
}

LONG WriteRegistryValueExact(HKEY key, const std::wstring& valueName, DWORD type, const std::string& data) {
    // The registry adds a terminator to string data whose last unit is not NUL while
    // the unit after the data is: the data goes in a buffer whose bytes around it are
    // not NUL, so it is stored as it is, odd sizes included.
    constexpr size_t kGuard = sizeof(wchar_t);
    std::vector<BYTE> buffer(kGuard + data.size() + kGuard, 0xFF);
    memcpy(buffer.data() + kGuard, data.data(), data.size());
    return RegSetValueExW(key, valueName.c_str(), 0, type, buffer.data() + kGuard,
                          static_cast<DWORD>(data.size()));
}

std::string RegistryDataText(const std::string& data) {
    return data.substr(0, data.find('\0'));
}

std::wstring RegistryValueText(DWORD type, const std::string& data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        const std::wstring text = WideFromBytes(data);
        return text.substr(0, text.find(L'\0'));
    }
    return WideFromAnsi(RegistryDataText(data));
}

namespace {

std::wstring LowerWide(std::wstring text) {
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

}  // namespace

bool RegistryValueMatches(HKEY userHive, const std::string& path, const std::string& valueName,
                          const std::string& searchText) {
    KeyAccessChain chain = OpenKeyWithAccessFix(userHive, path);
    if (!chain.Opened()) return false;
    DWORD type = 0;
    std::string data;
    const ValueRead read = ReadRegistryValueW(chain.Key(), WideFromAnsi(valueName), type, data);
    RestoreKeySecurity(chain);
    if (read != ValueRead::Read) return false;
    return searchText.empty() ||
           LowerWide(RegistryValueText(type, data)).find(LowerWide(WideFromAnsi(searchText))) !=
               std::wstring::npos;
}

std::wstring ReplaceNoCaseKeepingText(const std::wstring& text, const std::wstring& search,
                                      const std::wstring& replacement) {
    if (search.empty()) return text;
    // Lowering UTF-16 keeps every unit in its place, so positions carry over.
    const std::wstring lowerText = LowerWide(text);
    const std::wstring lowerSearch = LowerWide(search);
    std::wstring result;
    size_t from = 0;
    for (size_t at = lowerText.find(lowerSearch); at != std::wstring::npos;
         at = lowerText.find(lowerSearch, from)) {
        result.append(text, from, at - from);
        result += replacement;
        from = at + search.size();
    }
    result.append(text, from, std::wstring::npos);
    return result;
}

bool ReplaceRegistryValue(HKEY userHive, const std::string& path, const std::string& valueName,
                          const std::string& searchText, const std::string& replacement) {
    KeyAccessChain chain = OpenKeyWithAccessFix(userHive, path);
    if (!chain.Opened()) return false;
    const std::wstring name = WideFromAnsi(valueName);
    bool done = false;
    if (searchText.empty()) {
        done = RegDeleteValueW(chain.Key(), name.c_str()) == ERROR_SUCCESS;
    } else {
        DWORD type = 0;
        std::string data;
        if (ReadRegistryValueW(chain.Key(), name, type, data) == ValueRead::Read &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            const std::wstring text = ReplaceNoCaseKeepingText(
                RegistryValueText(type, data), WideFromAnsi(searchText), WideFromAnsi(replacement));
            done = WriteRegistryValueExact(chain.Key(), name, type, BytesFromWide(text + L'\0')) ==
                   ERROR_SUCCESS;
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
        RegKey probe;
        const LONG status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ, probe.Receive());
        if (status == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
        return status == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : status;
    }
    const LONG status =
        DeleteTreeWithAccessFix(parent.Key(), WideFromAnsi(components.back()), removedSomething);
    RestoreKeySecurity(parent);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : status;
}

LONG TakeKeyOwnership(HKEY parent, const std::string& name) {
    {
        KernelHandle token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
            return static_cast<LONG>(GetLastError());
        EnablePrivilege(token.get(), "SeTakeOwnershipPrivilege");
        EnablePrivilege(token.get(), "SeSecurityPrivilege");
    }
    std::vector<BYTE> sid = QueryTokenUserSid();
    if (sid.empty()) return ERROR_INVALID_SID;

    {
        RegKey key;
        LONG status = RegOpenKeyExA(parent, name.c_str(), 0, WRITE_OWNER, key.Receive());
        if (status != ERROR_SUCCESS) return status;
        SECURITY_DESCRIPTOR owner;
        InitializeSecurityDescriptor(&owner, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&owner, sid.data(), FALSE);
        status = RegSetKeySecurity(key.get(), OWNER_SECURITY_INFORMATION, &owner);
        if (status != ERROR_SUCCESS) return status;
    }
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
    RegKey openedParent;
    if (!middle.empty()) {
        LONG status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ | DELETE, openedParent.Receive());
        if (status == ERROR_ACCESS_DENIED) {
            const std::string above = JoinComponents(components, 0, components.size() - 2);
            RegKey openedAbove;
            if (!above.empty() &&
                RegOpenKeyExA(root, above.c_str(), 0, KEY_READ, openedAbove.Receive()) != ERROR_SUCCESS)
                return status;
            status =
                TakeKeyOwnership(openedAbove ? openedAbove.get() : root, components[components.size() - 2]);
            if (status != ERROR_SUCCESS) return status;
            status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ | DELETE, openedParent.Receive());
        }
        if (status != ERROR_SUCCESS) return status;
    }
    const HKEY parent = openedParent ? openedParent.get() : root;
    RegKey key;
    LONG status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_READ, key.Receive());
    if (status == ERROR_ACCESS_DENIED) {
        TakeKeyOwnership(parent, last);
        status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_READ, key.Receive());
    }
    if (status == ERROR_SUCCESS) {
        std::vector<std::string> children;
        status = ListSubkeys(key.get(), children);
        key.reset();
        const std::string full = JoinComponents(components, 0, components.size());
        for (size_t i = 0; status == ERROR_SUCCESS && i < children.size(); ++i)
            status = DeleteKeyTreeWithOwnership(root, full + "\\" + children[i]);
        if (status == ERROR_SUCCESS) {
            status = RegDeleteKeyA(parent, last.c_str());
            if (status == ERROR_ACCESS_DENIED && TakeKeyOwnership(parent, last) == ERROR_SUCCESS)
                status = RegDeleteKeyA(parent, last.c_str());
        }
    }
    return status;
}

LONG DeleteValueWithOwnership(HKEY root, const std::string& path, const std::string& valueName) {
    const std::vector<std::string> components = PathComponents(path);
    if (components.empty()) return RegDeleteValueA(root, valueName.c_str());
    const std::string& last = components.back();
    const std::string middle = JoinComponents(components, 0, components.size() - 1);
    RegKey openedParent;
    if (!middle.empty()) {
        const LONG status = RegOpenKeyExA(root, middle.c_str(), 0, KEY_READ, openedParent.Receive());
        if (status != ERROR_SUCCESS) return status;
    }
    const HKEY parent = openedParent ? openedParent.get() : root;
    RegKey key;
    LONG status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_SET_VALUE, key.Receive());
    if (status == ERROR_ACCESS_DENIED) {
        status = TakeKeyOwnership(parent, last);
        if (status == ERROR_SUCCESS)
            status = RegOpenKeyExA(parent, last.c_str(), 0, KEY_SET_VALUE, key.Receive());
    }
    if (status == ERROR_SUCCESS) status = RegDeleteValueA(key.get(), valueName.c_str());
    return status;
}

}  // namespace qv::engine
