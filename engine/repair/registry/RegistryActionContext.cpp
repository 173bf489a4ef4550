#include "engine/repair/registry/RegistryActionContext.h"

#include <algorithm>
#include <iterator>

#include "common/AnsiText.h"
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
LONG OpenWithAccessFix(HKEY parent, const std::wstring& name, REGSAM access, DWORD options, HKEY& key) {
    std::vector<BYTE> savedDacl;
    const LONG status = OpenSubkeyWithAccessFix(parent, name, access, options, savedDacl, key);
    if (!savedDacl.empty()) SetKeySecurity(parent, name, savedDacl, options);
    return status;
}

template <typename Text>
Text StripBackslashes(const Text& path) {
    const size_t first = path.find_first_not_of('\\');
    if (first == Text::npos) return Text();
    return path.substr(first, path.find_last_not_of('\\') - first + 1);
}

template <typename Text>
std::vector<Text> PathComponents(const Text& stripped) {
    std::vector<Text> components;
    for (size_t from = 0; from <= stripped.size();) {
        const size_t slash = std::min(stripped.find('\\', from), stripped.size());
        if (slash > from) components.push_back(stripped.substr(from, slash - from));
        from = slash + 1;
    }
    if (components.empty()) components.emplace_back();
    return components;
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
    entry.key = root == HKEY_CURRENT_USER && userHive_ ? userHive_.get() : root;
    entry.name = name;
    stack_.push_back(std::move(entry));
    return ERROR_SUCCESS;
}

LONG RegistryActionContext::OpenKey(const std::string& path, REGSAM access) {
    return OpenKeyW(WideFromAnsi(path), access, 0);
}

LONG RegistryActionContext::CreateKey(const std::string& path, REGSAM access, DWORD options,
                                      SECURITY_ATTRIBUTES* security, DWORD* disposition,
                                      const char* keyClass) {
    const std::wstring wideClass = keyClass ? WideFromAnsi(keyClass) : std::wstring();
    return CreateKeyPath(WideFromAnsi(path), access, options, security, disposition,
                         keyClass ? wideClass.c_str() : nullptr);
}

LONG RegistryActionContext::OpenKeyW(const std::wstring& path, REGSAM access, DWORD options) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    Entry entry;
    entry.wide = StripBackslashes(path);
    entry.name = AnsiFromWide(entry.wide);
    entry.options = options;
    const REGSAM wanted = access | ExtraAccess();
    LONG status;
    if (accessFix_ && !entry.wide.empty() && entry.wide.find(L'\\') == std::wstring::npos)
        status = OpenWithAccessFix(stack_.back().key, entry.wide, wanted, options, entry.key);
    else
        status = RegOpenKeyExW(stack_.back().key, entry.wide.c_str(), options, wanted, &entry.key);
    if (status == ERROR_SUCCESS) stack_.push_back(std::move(entry));
    return status;
}

LONG RegistryActionContext::CreateKeyW(const std::wstring& path, REGSAM access, DWORD options,
                                       DWORD* disposition) {
    return CreateKeyPath(path, access, options, nullptr, disposition, nullptr);
}

LONG RegistryActionContext::CreateKeyPath(const std::wstring& path, REGSAM access, DWORD options,
                                          SECURITY_ATTRIBUTES* security, DWORD* disposition,
                                          const wchar_t* keyClass) {
    if (Cancelled()) return ERROR_CANCELLED;
    HKEY top = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (stack_.empty()) return ERROR_INVALID_HANDLE;
        top = stack_.back().key;
    }
    if (disposition) *disposition = 0;
    const std::wstring stripped = StripBackslashes(path);
    const std::vector<std::wstring> components = PathComponents(stripped);
    // Each step's key, closed once the next one is open; the last one goes on the stack.
    RegKey current;
    for (size_t i = 0; i < components.size(); ++i) {
        const std::wstring& component = components[i];
        const bool last = i + 1 == components.size();
        // Only the last component may be made a link; the ones before it are keys.
        const DWORD stepOptions = last ? options : options & ~static_cast<DWORD>(REG_OPTION_CREATE_LINK);
        const REGSAM stepAccess =
            access | ExtraAccess() | (last && (options & REG_OPTION_CREATE_LINK) ? KEY_CREATE_LINK : 0);
        const HKEY below = current ? current.get() : top;
        RegKey next;
        LONG status = RegCreateKeyExW(below, component.c_str(), 0, const_cast<wchar_t*>(keyClass),
                                      stepOptions, stepAccess, security, next.Receive(), disposition);
        if (status == ERROR_ACCESS_DENIED && accessFix_ && !component.empty() &&
            !(stepOptions & REG_OPTION_CREATE_LINK))
            status = OpenWithAccessFix(below, component, stepAccess, 0, *next.Receive());
        if (status != ERROR_SUCCESS) return status;
        current = std::move(next);
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Entry entry;
    entry.key = current ? current.release() : top;
    entry.wide = stripped;
    entry.name = AnsiFromWide(stripped);
    entry.options = options & REG_OPTION_CREATE_LINK ? REG_OPTION_OPEN_LINK : 0;
    stack_.push_back(std::move(entry));
    return ERROR_SUCCESS;
}

LONG RegistryActionContext::EnumKeyW(DWORD index, std::wstring& name) {
    if (Cancelled()) return ERROR_CANCELLED;
    const HKEY top = GetKeyAt(-1);
    if (!top) return ERROR_INVALID_HANDLE;
    // Key names are at most 255 units; a name longer than the buffer is no name.
    wchar_t buffer[1024];
    DWORD length = static_cast<DWORD>(std::size(buffer));
    const LONG status = RegEnumKeyExW(top, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    if (length >= std::size(buffer)) return ERROR_MORE_DATA;
    name.assign(buffer, length);
    return ERROR_SUCCESS;
}

LONG RegistryActionContext::EnumValueW(DWORD index, std::wstring& name, DWORD& type, std::string& data) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    const HKEY key = stack_.back().key;
    // Sized by the key's longest name and data; a value that grows between the calls
    // makes the key be measured again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD longestName = 0, longestData = 0;
        LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       &longestName, &longestData, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return status;
        if (longestData > kMaxRegistryValueBytes) return ERROR_MORE_DATA;  // refused, never cut
        std::vector<wchar_t> nameBuffer(longestName + 2);
        std::string dataBuffer(longestData + 1, '\0');
        DWORD nameLength = static_cast<DWORD>(nameBuffer.size());
        DWORD dataSize = static_cast<DWORD>(dataBuffer.size());
        status = RegEnumValueW(key, index, nameBuffer.data(), &nameLength, nullptr, &type,
                               reinterpret_cast<BYTE*>(dataBuffer.data()), &dataSize);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return status;
        if (nameLength >= nameBuffer.size() || dataSize > dataBuffer.size()) return ERROR_MORE_DATA;
        name.assign(nameBuffer.data(), nameLength);
        dataBuffer.resize(dataSize);
        data = std::move(dataBuffer);
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

LONG RegistryActionContext::QueryValueW(const std::wstring& name, DWORD& type, std::string& data) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    switch (ReadRegistryValueW(stack_.back().key, name, type, data)) {
        case ValueRead::Read:
            return ERROR_SUCCESS;
        case ValueRead::Missing:
            return ERROR_FILE_NOT_FOUND;
        default:
            return ERROR_READ_FAULT;
    }
}

LONG RegistryActionContext::SetValueW(const std::wstring& name, DWORD type, const std::string& data) {
    if (Cancelled()) return ERROR_CANCELLED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.empty()) return ERROR_INVALID_HANDLE;
    return WriteRegistryValueExact(stack_.back().key, name, type, data);
}

bool RegistryActionContext::TopIsLink() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (stack_.size() < 2 || !(stack_.back().options & REG_OPTION_OPEN_LINK)) return false;
    const Entry& top = stack_.back();
    return IsRegistryLink(stack_[stack_.size() - 2].key, top.wide, top.key);
}

LONG RegistryActionContext::CloseTopLocked() {
    if (stack_.empty()) return ERROR_NO_MORE_ITEMS;
    Entry entry = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return ERROR_SUCCESS;  // the root is not ours to close
    const RegKey closing(entry.key);           // closed on return
    return ERROR_SUCCESS;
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
    RegKey key;
    return RegOpenKeyExA(top, name.c_str(), 0, KEY_READ, key.Receive()) != ERROR_FILE_NOT_FOUND;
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
    RegKey hive;
    if (!sid.empty() &&
        RegOpenKeyExA(HKEY_USERS, sid.c_str(), 0, KEY_ALL_ACCESS, hive.Receive()) == ERROR_SUCCESS) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // The hive in use as the root of open keys is not swapped under them.
        if (userHive_ && !stack_.empty() && stack_.front().key == userHive_.get()) return userSid_;
        userHive_ = std::move(hive);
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
