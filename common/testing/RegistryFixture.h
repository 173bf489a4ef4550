// Registry fixtures for tests of every layer: a scratch key of the test program's own
// below HKEY_CURRENT_USER (removed with everything below it at the end, denied keys
// included), redirects of the predefined roots into scratch keys, keys locked by their
// access list, and value and tree helpers.
//
//   qv::testing::RegistryRedirect registry("StartupPage");   // HKLM, HKCU and HKCR
//   qv::testing::PutValue(HKEY_LOCAL_MACHINE, kRun, "App", REG_SZ, "a.exe"s);  // lands in scratch
//
// HKEY_CLASSES_ROOT is redirected on its own: it does not follow a redirected
// HKEY_LOCAL_MACHINE. A redirect holds for the whole process (the engine library in
// process included) while it lives, so tests that use one run their own program.
#pragma once

#include <aclapi.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Handle.h"

namespace qv::testing {

// Redirects a predefined root to a key for as long as it lives.
class RootOverride {
  public:
    RootOverride(HKEY root, HKEY target) : root_(root) { RegOverridePredefKey(root, target); }
    ~RootOverride() { RegOverridePredefKey(root_, nullptr); }
    RootOverride(const RootOverride&) = delete;
    RootOverride& operator=(const RootOverride&) = delete;

  private:
    HKEY root_;
};

// The DACL of parent\name as raw bytes of its ACL (empty when none or unreadable).
inline std::string DaclBytes(HKEY parent, const std::string& name) {
    qv::RegKey key;
    if (RegOpenKeyExA(parent, name.c_str(), 0, READ_CONTROL, key.Receive()) != ERROR_SUCCESS)
        return std::string();
    PACL acl = nullptr;
    qv::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    std::string bytes;
    if (GetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                        nullptr, descriptor.Receive()) == ERROR_SUCCESS &&
        acl)
        bytes.assign(reinterpret_cast<const char*>(acl), acl->AclSize);
    return bytes;
}

// Sets the DACL of parent\name (null: everyone may do everything); unless `inherit`
// is false, entries inherited from the parent join it.
inline bool SetDacl(HKEY parent, const std::string& name, ACL* acl, bool inherit = true) {
    qv::RegKey key;
    if (RegOpenKeyExA(parent, name.c_str(), 0, WRITE_DAC, key.Receive()) != ERROR_SUCCESS) return false;
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (inherit ? UNPROTECTED_DACL_SECURITY_INFORMATION : 0);
    const DWORD status = SetSecurityInfo(key.get(), SE_REGISTRY_KEY, what, nullptr, nullptr, acl, nullptr);
    return status == ERROR_SUCCESS;
}

class ScratchKey {
  public:
    // HKEY_CURRENT_USER\Software\Quellivarno Tests\<name>\<process id>, empty.
    explicit ScratchKey(const std::string& name)
        : path_("Software\\Quellivarno Tests\\" + name + "\\" + std::to_string(GetCurrentProcessId())) {
        Remove();
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key_.Receive(), nullptr);
    }
    ~ScratchKey() {
        key_.reset();
        Remove();
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY Get() const { return key_.get(); }
    const std::string& Path() const { return path_; }
    // "HKCU\..." of a path below the scratch key.
    std::string Full(const std::string& below) const {
        return "HKCU\\" + path_ + (below.empty() ? "" : "\\" + below);
    }

    // Gives path (below the scratch key) a DACL whose first entry denies everyone every
    // right but reading and changing the list itself, so nobody can open it for reading
    // or writing. False when the key still opens for reading.
    bool Deny(const std::string& path) {
        return Lock(path, KEY_ALL_ACCESS & ~(READ_CONTROL | WRITE_DAC), KEY_ALL_ACCESS, true) &&
               !Opens(path, KEY_READ);
    }

    // Creates the key path below the scratch key and locks it: it exists, but nobody may
    // open it except to change its access again or delete it. False when the key could
    // not be locked or still opens.
    bool CreateLockedKey(const std::string& path) {
        qv::RegKey key;
        if (RegCreateKeyExA(key_.get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(),
                            nullptr) != ERROR_SUCCESS)
            return false;
        key.reset();
        return Lock(path, 0, WRITE_DAC | DELETE, false) && !Opens(path, KEY_READ);
    }

    // Lets everyone read path (below the scratch key), and change its access list or
    // delete it, but not write it. False when the key still opens for writing.
    bool MakeReadOnly(const std::string& path) {
        return Lock(path, 0, KEY_READ | WRITE_DAC | DELETE, false) && !Opens(path, KEY_SET_VALUE);
    }

  private:
    // Sets an access list of a deny entry (unless `denied` is 0) and an allow entry for
    // everyone; true when it was set.
    bool Lock(const std::string& path, ACCESS_MASK denied, ACCESS_MASK allowed, bool inherit) {
        alignas(ACL) BYTE buffer[256];
        auto* acl = reinterpret_cast<ACL*>(buffer);
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        const bool built =
            AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
            InitializeAcl(acl, sizeof(buffer), ACL_REVISION) &&
            (denied == 0 || AddAccessDeniedAce(acl, ACL_REVISION, denied, everyone)) &&
            AddAccessAllowedAce(acl, ACL_REVISION, allowed, everyone);
        if (everyone) FreeSid(everyone);
        return built && SetDacl(key_.get(), path, acl, inherit);
    }
    // True when path opens with `access`.
    bool Opens(const std::string& path, REGSAM access) const {
        qv::RegKey probe;
        return RegOpenKeyExA(key_.get(), path.c_str(), 0, access, probe.Receive()) == ERROR_SUCCESS;
    }

    // Opens up every key of the tree (a locked key cannot be deleted otherwise).
    static void Unlock(HKEY parent, const std::string& name) {
        SetDacl(parent, name, nullptr);
        qv::RegKey key;
        if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
        char child[256];
        for (DWORD index = 0;; ++index) {
            DWORD length = sizeof(child);
            if (RegEnumKeyExA(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            Unlock(key.get(), child);
        }
    }
    // Deletes parent\name and everything below it without following links: a link is
    // deleted itself (through ntdll, by its handle).
    static void DeleteWithoutFollowing(HKEY parent, const std::wstring& name) {
        qv::RegKey key;
        if (RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, key.Receive()) !=
            ERROR_SUCCESS)
            return;
        wchar_t child[256];
        DWORD length = 256;
        while (RegEnumKeyExW(key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS) {
            const std::wstring childName(child, length);
            length = 256;
            DeleteWithoutFollowing(key.get(), childName);
            // A child that would not go ends the walk rather than looping on it.
            qv::RegKey probe;
            if (RegOpenKeyExW(key.get(), childName.c_str(), REG_OPTION_OPEN_LINK, KEY_READ,
                              probe.Receive()) == ERROR_SUCCESS)
                break;
        }
        using DeleteKeyFunction = LONG(WINAPI*)(HANDLE);
        const auto deleteKey =
            reinterpret_cast<DeleteKeyFunction>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey"));
        if (deleteKey) deleteKey(key.get());
    }
    void Remove() {
        Unlock(HKEY_CURRENT_USER, path_);
        const size_t slash = path_.rfind('\\');
        qv::RegKey parent;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS,
                          parent.Receive()) != ERROR_SUCCESS)
            return;
        const std::string leaf = path_.substr(slash + 1);
        DeleteWithoutFollowing(parent.get(), std::wstring(leaf.begin(), leaf.end()));
    }

    std::string path_;
    qv::RegKey key_;
};

// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT each redirected to a
// key of its own ("HKLM", "HKCU", "HKCR") below one scratch key, for as long as it
// lives. A root whose flag is off stays where it was (a test whose harness redirects
// HKEY_CURRENT_USER already leaves it to the harness).
class RegistryRedirect {
  public:
    explicit RegistryRedirect(const std::string& name, bool machine = true, bool user = true,
                              bool classes = true)
        : scratch_(name) {
        if (machine) Redirect(HKEY_LOCAL_MACHINE, "HKLM");
        if (user) Redirect(HKEY_CURRENT_USER, "HKCU");
        if (classes) Redirect(HKEY_CLASSES_ROOT, "HKCR");
    }
    ~RegistryRedirect() {
        for (auto it = redirects_.rbegin(); it != redirects_.rend(); ++it) {
            RegOverridePredefKey(it->first, nullptr);
            it->second.reset();
        }
    }
    RegistryRedirect(const RegistryRedirect&) = delete;
    RegistryRedirect& operator=(const RegistryRedirect&) = delete;

    const ScratchKey& Scratch() const { return scratch_; }
    ScratchKey& Scratch() { return scratch_; }

  private:
    void Redirect(HKEY root, const char* below) {
        qv::RegKey target;
        if (RegCreateKeyExA(scratch_.Get(), below, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, target.Receive(),
                            nullptr) != ERROR_SUCCESS)
            return;
        RegOverridePredefKey(root, target.get());
        redirects_.emplace_back(root, std::move(target));
    }

    ScratchKey scratch_;
    std::vector<std::pair<HKEY, qv::RegKey>> redirects_;
};

// Sets a value of root\path (created when missing).
inline void PutValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                     const std::string& data) {
    qv::RegKey key;
    RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    RegSetValueExA(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size()));
}

inline void PutKey(HKEY root, const std::string& path) {
    qv::RegKey key;
    RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
}

// The raw bytes and type of a value; false when it cannot be read.
inline bool GetValue(HKEY root, const std::string& path, const std::string& name, DWORD& type,
                     std::string& data) {
    qv::RegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LONG status = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    data.assign(size, '\0');
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
    return status == ERROR_SUCCESS;
}

// True when the key is there, whether or not it may be opened.
inline bool KeyExists(HKEY root, const std::string& path) {
    qv::RegKey key;
    const LONG status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive());
    return status != ERROR_FILE_NOT_FOUND;
}

// Everything below a key, as "subkey path|value name" -> "type:bytes" (keys as
// "subkey path/" -> "key"), read whole; for comparing trees byte for byte.
inline void ReadTree(HKEY key, const std::string& prefix, std::map<std::string, std::string>& tree) {
    tree[prefix + "/"] = "key";
    char name[16384];
    std::vector<BYTE> data(1 << 20);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = sizeof(name), size = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        tree[prefix + "|" + std::string(name, nameLength)] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<const char*>(data.data()), size);
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = sizeof(name);
        if (RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        qv::RegKey child;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, child.Receive()) != ERROR_SUCCESS) {
            tree[prefix + "\\" + name + "/"] = "unreadable";
            continue;
        }
        ReadTree(child.get(), prefix + "\\" + name, tree);
    }
}

inline std::map<std::string, std::string> ReadTree(HKEY root, const std::string& path) {
    std::map<std::string, std::string> tree;
    qv::RegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return tree;
    ReadTree(key.get(), "", tree);
    return tree;
}

// Values of every type, with the data that have no exact text form among them.
struct TypedValue {
    const char* name;
    DWORD type;
    std::string data;
};

inline std::vector<TypedValue> EveryKindOfValue() {
    using namespace std::string_literals;
    return {
        {"", REG_SZ, "default \"text\" <&> 'quoted'\0"s},
        {"Sz", REG_SZ, "line one\nline two\r\nend\0"s},
        {"SzWithoutNul", REG_SZ, "no terminator"s},
        {"Expand", REG_EXPAND_SZ, "%SystemRoot%\\x.dll\0"s},
        {"Binary", REG_BINARY, "\x01\x02\xFF\x00"s},
        {"EmptyBinary", REG_BINARY, ""s},
        {"Dword", REG_DWORD, "\x01\x00\x00\x00"s},
        {"ShortDword", REG_DWORD, "\x01\x02\x03"s},
        {"BigEndian", REG_DWORD_BIG_ENDIAN, "\x00\x00\x01\x02"s},
        {"Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"s},
        {"Multi", REG_MULTI_SZ, "one\0two\0\0"s},
        {"MultiWithCrLf", REG_MULTI_SZ, "a\r\nb\0\0"s},
        {"Link", REG_LINK, "L\0i\0n\0k\0\0\0"s},
        {"ResourceList", REG_RESOURCE_LIST, "\x10\x20"s},
        {"Type9", 9, "\x09\x08"s},
        {"None", REG_NONE, "\x00\x01"s},
        {"HighBytes \xE9\xFF", REG_SZ, "caf\xE9 \x80\xFF\0"s},
        {"Long", REG_SZ, std::string(5000, 'x') + "\0"s},
    };
}

// The wide side: names and bytes exactly as the registry holds them.

// Sets a value of root\path (created when missing) to exactly these bytes: the data
// stands between bytes that are not NUL, so the registry adds no terminator to it.
inline void PutValueW(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type,
                      const std::string& bytes) {
    qv::RegKey key;
    RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    std::string guarded = "\xEE\xEE" + bytes + "\xEE\xEE";
    RegSetValueExW(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(guarded.data() + 2),
                   static_cast<DWORD>(bytes.size()));
}

// The registry's full name of an open key ("\REGISTRY\USER\..."), read through ntdll.
inline std::wstring KeyObjectName(HKEY key) {
    using QueryKey = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query =
        reinterpret_cast<QueryKey>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryKey"));
    std::vector<BYTE> buffer(4096);
    ULONG length = 0;
    if (!query || query(key, 3 /* KeyNameInformation */, buffer.data(), static_cast<ULONG>(buffer.size()),
                        &length) != 0)
        return L"";
    ULONG bytes = 0;
    memcpy(&bytes, buffer.data(), sizeof bytes);
    return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof bytes),
                        bytes / sizeof(wchar_t));
}

// Makes parent\name a link to the key whose registry name is target
// ("\REGISTRY\USER\...").
inline bool MakeLink(HKEY parent, const std::wstring& name, const std::wstring& target) {
    qv::RegKey link;
    if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    const LONG status = RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                       reinterpret_cast<const BYTE*>(target.data()),
                                       static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    return status == ERROR_SUCCESS;
}

// The target of the link parent\name, or "" when it is no link.
inline std::wstring LinkTarget(HKEY parent, const std::wstring& name) {
    qv::RegKey link;
    if (RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, link.Receive()) != ERROR_SUCCESS)
        return L"";
    wchar_t target[1024] = {};
    DWORD size = sizeof(target) - sizeof(wchar_t), type = 0;
    const LONG status = RegQueryValueExW(link.get(), L"SymbolicLinkValue", nullptr, &type,
                                         reinterpret_cast<BYTE*>(target), &size);
    return status == ERROR_SUCCESS && type == REG_LINK ? std::wstring(target, size / sizeof(wchar_t)) : L"";
}

// Everything below a key with exact names and bytes, as "subkey path|value name" ->
// "type:bytes" (keys as "subkey path/" -> "key"). Links are not followed: a link is
// "subkey path/" -> "link to <target>".
inline void ReadTreeW(HKEY key, const std::wstring& prefix, std::map<std::wstring, std::string>& tree) {
    tree[prefix + L"/"] = "key";
    wchar_t name[16384];
    std::vector<BYTE> data(1 << 20);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = 16384, size = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        tree[prefix + L"|" + std::wstring(name, nameLength)] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<const char*>(data.data()), size);
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = 16384;
        if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring child(name, nameLength);
        const std::wstring target = LinkTarget(key, child);
        if (!target.empty()) {
            const std::string bytes(reinterpret_cast<const char*>(target.data()),
                                    target.size() * sizeof(wchar_t));
            tree[prefix + L"\\" + child + L"/"] = "link to " + bytes;
            continue;
        }
        qv::RegKey sub;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, sub.Receive()) != ERROR_SUCCESS) {
            tree[prefix + L"\\" + child + L"/"] = "unreadable";
            continue;
        }
        ReadTreeW(sub.get(), prefix + L"\\" + child, tree);
    }
}

inline std::map<std::wstring, std::string> ReadTreeW(HKEY root, const std::wstring& path) {
    std::map<std::wstring, std::string> tree;
    qv::RegKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return tree;
    ReadTreeW(key.get(), L"", tree);
    return tree;
}

// Values the 8-bit registry functions cannot carry: names and text outside the code
// page, two names that differ only there, and string data of odd sizes.
inline std::vector<std::pair<std::wstring, std::pair<DWORD, std::string>>> ValuesOutsideTheCodePage() {
    using namespace std::string_literals;
    auto utf16 = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    };
    return {
        {L"\u4E2D\u6587", {REG_SZ, utf16(L"\u4E2D\u6587"s + L'\0')}},
        {L"x\u4E2D", {REG_SZ, utf16(L"first"s + L'\0')}},
        {L"x\u6587", {REG_SZ, utf16(L"second"s + L'\0')}},
        {L"Omega", {REG_EXPAND_SZ, utf16(L"%TEMP%\\\u03A9"s + L'\0')}},
        {L"\u03A9", {REG_DWORD, "\x01\x00\x00\x00"s}},
        {L"caf\u00E9", {REG_SZ, utf16(L"caf\u00E9"s + L'\0')}},
        {L"OddSz", {REG_SZ, "a\0b\0c"s}},
        {L"OddExpand", {REG_EXPAND_SZ, "%\0%"s}},
        {L"SzWithoutNul", {REG_SZ, utf16(L"no end")}},
        {L"Multi", {REG_MULTI_SZ, utf16(L"\u0430\0b\0\0"s)}},
        {L"OddMulti", {REG_MULTI_SZ, "a\0\0\0\0"s}},
        {L"Link", {REG_LINK, utf16(L"\\REGISTRY\\\u4E2D")}},
    };
}

}  // namespace qv::testing
