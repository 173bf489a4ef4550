#include "engine/repair/registry/RegistryActionContext.h"

#include <algorithm>

#include "engine/repair/registry/RegistryAccess.h"
#include "engine/xml/RegistryData.h"

namespace qv::engine {

namespace {

std::atomic<REGSAM> processExtraAccess{0};

struct RootRow {
    xml::PredefinedKey id;
    HKEY key;
};

const RootRow kRoots[] = {
    {xml::PredefinedKey::ClassesRoot, HKEY_CLASSES_ROOT},
    {xml::PredefinedKey::CurrentConfig, HKEY_CURRENT_CONFIG},
    {xml::PredefinedKey::CurrentUser, HKEY_CURRENT_USER},
    {xml::PredefinedKey::DynData, HKEY_DYN_DATA},
    {xml::PredefinedKey::LocalMachine, HKEY_LOCAL_MACHINE},
    {xml::PredefinedKey::PerformanceData, HKEY_PERFORMANCE_DATA},
    {xml::PredefinedKey::PerformanceNlsText, HKEY_PERFORMANCE_NLSTEXT},
    {xml::PredefinedKey::PerformanceText, HKEY_PERFORMANCE_TEXT},
    {xml::PredefinedKey::Users, HKEY_USERS},
};

// Opens parent\name through the access fix and puts the key's access list back at
// once: the handle keeps the access it was opened with.
LONG OpenWithAccessFix(HKEY parent, const std::string& name, REGSAM access, HKEY& key) {
    std::vector<BYTE> savedDacl;
    const LONG status = OpenSubkeyWithAccessFix(parent, name, access, savedDacl, key);
    if (!savedDacl.empty()) SetKeySecurity(parent, name, savedDacl);
    return status;
}

std::string StripBackslashes(const std::string& path) {
    const size_t first = path.find_first_not_of('\\');
    if (first == std::string::npos) return std::string();
    return path.substr(first, path.find_last_not_of('\\') - first + 1);
}

}  // namespace

HKEY PredefinedKeyHandle(const std::string& name) {
    const auto id = xml::PredefinedKeyFromName(name);
    if (!id) return nullptr;
    for (const RootRow& row : kRoots)
        if (row.id == *id) return row.key;
    return nullptr;
}

std::string PredefinedKeyLongName(HKEY key) {
    for (const RootRow& row : kRoots)
        if (row.key == key) return std::string(xml::PredefinedKeyName(row.id));
    return std::string();
}

RegistryActionContext::~RegistryActionContext() {
    CloseAll();
    if (userHive_) RegCloseKey(userHive_);
}

REGSAM RegistryActionContext::ExtraAccess() const {
    return extraAccess_ | processExtraAccess.load();
}

size_t RegistryActionContext::Depth() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return stack_.size();
}

LONG RegistryActionContext::OpenRoot(HKEY root) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.size() > 1) return ERROR_TOO_MANY_OPEN_FILES;
    stack_.clear();
    const std::string name = PredefinedKeyLongName(root);
    if (name.empty()) return ERROR_INVALID_HANDLE;
    Entry entry;
    entry.key = root == HKEY_CURRENT_USER && userHive_ ? userHive_ : root;
    entry.name = name;
    stack_.push_back(std::move(entry));
    return ERROR_SUCCESS;
}

LONG RegistryActionContext::OpenKey(const std::string& path, REGSAM access) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    const std::string stripped = StripBackslashes(path);
    Entry entry;
    entry.name = stripped;
    const REGSAM wanted = access | ExtraAccess();
    LONG status;
    if (accessFix_ && !stripped.empty() && stripped.find('\\') == std::string::npos)
        status = OpenWithAccessFix(stack_.back().key, stripped, wanted, entry.key);
    else
        status = RegOpenKeyExA(stack_.back().key, stripped.c_str(), 0, wanted, &entry.key);
    if (status == ERROR_SUCCESS) stack_.push_back(std::move(entry));
    return status;
}

LONG RegistryActionContext::CreateKey(const std::string& path, REGSAM access, DWORD options,
                                      SECURITY_ATTRIBUTES* security, DWORD* disposition,
                                      const char* keyClass) {
    if (Cancelled()) return ERROR_CANCELLED;
    HKEY top = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (stack_.empty()) return ERROR_INVALID_HANDLE;
        top = stack_.back().key;
    }
    if (disposition) *disposition = 0;
    const std::string stripped = StripBackslashes(path);
    std::vector<std::string> components;
    for (size_t from = 0; from <= stripped.size();) {
        const size_t slash = std::min(stripped.find('\\', from), stripped.size());
        if (slash > from) components.push_back(stripped.substr(from, slash - from));
        from = slash + 1;
    }
    if (components.empty()) components.emplace_back();
    HKEY current = top;
    for (const std::string& component : components) {
        HKEY next = nullptr;
        LONG status = RegCreateKeyExA(current, component.c_str(), 0, const_cast<char*>(keyClass), options,
                                      access | ExtraAccess(), security, &next, disposition);
        if (status == ERROR_ACCESS_DENIED && accessFix_ && !component.empty())
            status = OpenWithAccessFix(current, component, access | ExtraAccess(), next);
        if (current != top) RegCloseKey(current);
        if (status != ERROR_SUCCESS) return status;
        current = next;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Entry entry;
    entry.key = current;
    entry.name = stripped;
    stack_.push_back(std::move(entry));
    return ERROR_SUCCESS;
}

LONG RegistryActionContext::CloseTopLocked() {
    if (stack_.empty()) return ERROR_NO_MORE_ITEMS;
    Entry entry = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return ERROR_SUCCESS;  // the root is not ours to close
    return RegCloseKey(entry.key);
}

LONG RegistryActionContext::CloseKey() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return CloseTopLocked();
}

LONG RegistryActionContext::CloseAll() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (stack_.size() > 1) CloseTopLocked();
    return ERROR_SUCCESS;
}

LONG RegistryActionContext::DeleteKey(const std::string& name) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    // The key is addressed below the root the cursor holds (the user's hive when a
    // SID is set), by the names on the stack.
    std::string path;
    for (size_t i = 1; i < stack_.size(); ++i) path += stack_[i].name + "\\";
    return DeleteKeyTreeWithOwnership(stack_.front().key, path + StripBackslashes(name));
}

LONG RegistryActionContext::EnumKey(DWORD index, char* name, DWORD* nameLength, char* keyClass,
                                    DWORD* classLength, FILETIME* lastWrite) {
    if (Cancelled()) return ERROR_CANCELLED;
    const HKEY top = GetKeyAt(-1);
    if (!top) return ERROR_INVALID_HANDLE;
    return RegEnumKeyExA(top, index, name, nameLength, nullptr, keyClass, classLength, lastWrite);
}

bool RegistryActionContext::KeyExists(const std::string& name) {
    const HKEY top = GetKeyAt(-1);
    if (!top || top == INVALID_HANDLE_VALUE || name.empty()) return false;
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(top, name.c_str(), 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return status != ERROR_FILE_NOT_FOUND;
}

REGSAM RegistryActionContext::AddAccessFlags(REGSAM flags, bool processWide) {
    if (processWide) return processExtraAccess.fetch_or(flags) | flags;
    return extraAccess_ |= flags;
}

REGSAM RegistryActionContext::RemoveAccessFlags(REGSAM flags, bool processWide) {
    if (processWide) return processExtraAccess.fetch_and(~flags) & ~flags;
    return extraAccess_ &= ~flags;
}

LONG RegistryActionContext::DeleteValue(const std::string& name) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    std::string path;
    for (size_t i = 1; i < stack_.size(); ++i) path += (i > 1 ? "\\" : "") + stack_[i].name;
    return DeleteValueWithOwnership(stack_.front().key, path, name);
}

LONG RegistryActionContext::EnumValue(DWORD index, char* name, DWORD* nameLength, DWORD* type, BYTE* data,
                                      DWORD* dataSize) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    return RegEnumValueA(stack_.back().key, index, name, nameLength, nullptr, type, data, dataSize);
}

LONG RegistryActionContext::QueryValue(const std::string& name, DWORD* type, BYTE* data, DWORD* dataSize) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    return RegQueryValueExA(stack_.back().key, name.c_str(), nullptr, type, data, dataSize);
}

LONG RegistryActionContext::SetValue(const std::string& name, DWORD type, const BYTE* data, DWORD dataSize) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    static const BYTE kNoData = 0;
    return RegSetValueExA(stack_.back().key, name.c_str(), 0, type, data ? data : &kNoData, dataSize);
}

bool RegistryActionContext::ValueExists(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty() || !stack_.back().key) return false;
    DWORD type = 0;
    return RegQueryValueExA(stack_.back().key, name.c_str(), nullptr, &type, nullptr, nullptr) !=
           ERROR_FILE_NOT_FOUND;
}

LONG RegistryActionContext::QueryInfo(RegistryKeyInfo& info) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    return RegQueryInfoKeyA(stack_.back().key, nullptr, nullptr, nullptr, &info.subkeyCount,
                            &info.longestSubkeyName, &info.longestClass, &info.valueCount,
                            &info.longestValueName, &info.longestValueData, &info.securityDescriptorSize,
                            &info.lastWriteTime);
}

void RegistryActionContext::Cancel(LONG code) {
    if (cancelled_.load()) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cancelCode_ = code;
    cancelled_.store(true);
}

void RegistryActionContext::Reset() {
    CloseAll();
    cancelled_.store(false);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    stack_.clear();
}

std::string RegistryActionContext::GetPath() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string path;
    for (size_t i = 0; i < stack_.size(); ++i) path += (i ? "\\" : "") + stack_[i].name;
    return path;
}

std::string RegistryActionContext::GetKeyName() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return std::string();
    const std::string& name = stack_.back().name;
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string RegistryActionContext::GetUserSid() {
    return userSid_;
}

std::string RegistryActionContext::SetUserSid(const std::string& sid) {
    HKEY hive = nullptr;
    if (!sid.empty() && RegOpenKeyExA(HKEY_USERS, sid.c_str(), 0, KEY_ALL_ACCESS, &hive) == ERROR_SUCCESS) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // The hive in use as the root of open keys is not swapped under them.
        if (userHive_ && !stack_.empty() && stack_.front().key == userHive_) {
            RegCloseKey(hive);
            return userSid_;
        }
        if (userHive_) RegCloseKey(userHive_);
        userHive_ = hive;
        userSid_ = sid;
    }
    return userSid_;
}

HKEY RegistryActionContext::GetKeyAt(int index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const long size = static_cast<long>(stack_.size());
    const long at = index < 0 ? size + index : index;
    if (at < 0 || at >= size) return nullptr;
    return stack_[static_cast<size_t>(at)].key;
}

}  // namespace qv::engine
