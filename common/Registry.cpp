#include "common/Registry.h"

#include <cstring>
#include <vector>

#include "common/Handle.h"
#include "common/StringUtil.h"

namespace {

// The longest text RegReadString hands out, without its NUL.
constexpr DWORD kMaxStringLength = 259;

// The sizes a key's enumeration needs, in characters (names, classes) and bytes (data),
// each with room for a terminating NUL.
struct KeySizes {
    DWORD subkeyName = 0, subkeyClass = 0, valueName = 0, valueData = 0;
};

bool QuerySizes(HKEY key, KeySizes& sizes) {
    DWORD maxSubkey = 0, maxClass = 0, maxValueName = 0, maxData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &maxSubkey, &maxClass, nullptr,
                         &maxValueName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    sizes.subkeyName = maxSubkey + 1;
    sizes.subkeyClass = maxClass + 1;
    sizes.valueName = maxValueName + 1;
    sizes.valueData = maxData + 1;
    return true;
}

std::string NormalizedKeyPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    while (!path.empty() && path.back() == '\\') path.pop_back();
    size_t first = path.find_first_not_of('\\');
    return first == std::string::npos ? std::string() : ToLowerAscii(path.substr(first));
}

bool IsInsideKey(const std::string& inner, const std::string& outer) {
    const std::string a = NormalizedKeyPath(inner), b = NormalizedKeyPath(outer);
    return a == b || b.empty() ||
           (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '\\');
}

bool CopyKeyContents(HKEY source, HKEY target);

// Copies subkeys (with their classes) of source below target, recursively.
bool CopySubkeys(HKEY source, HKEY target) {
    for (DWORD index = 0;; ++index) {
        KeySizes sizes;
        if (!QuerySizes(source, sizes)) return false;
        std::vector<char> name(sizes.subkeyName), keyClass(sizes.subkeyClass);
        DWORD nameLength = sizes.subkeyName, classLength = sizes.subkeyClass;
        LONG status = RegEnumKeyExA(source, index, name.data(), &nameLength, nullptr, keyClass.data(),
                                    &classLength, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return true;
        if (status != ERROR_SUCCESS || nameLength >= name.size() || classLength >= keyClass.size())
            return false;
        name[nameLength] = '\0';
        keyClass[classLength] = '\0';

        qv::RegKey sourceChild, targetChild;
        if (RegOpenKeyExA(source, name.data(), 0, KEY_READ, sourceChild.Receive()) != ERROR_SUCCESS)
            return false;
        if (RegCreateKeyExA(target, name.data(), 0, classLength ? keyClass.data() : nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, targetChild.Receive(),
                            nullptr) != ERROR_SUCCESS)
            return false;
        if (!CopyKeyContents(sourceChild.get(), targetChild.get())) return false;
    }
}

bool CopyValues(HKEY source, HKEY target) {
    for (DWORD index = 0;; ++index) {
        KeySizes sizes;
        if (!QuerySizes(source, sizes)) return false;
        std::vector<char> name(sizes.valueName);
        std::vector<BYTE> data(sizes.valueData);
        DWORD nameLength = sizes.valueName, dataLength = sizes.valueData, type = 0;
        LONG status =
            RegEnumValueA(source, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataLength);
        if (status == ERROR_MORE_DATA && dataLength > data.size() && dataLength <= kMaxRegistryValueBytes) {
            // The value grew since the key was measured: once more with the size it asked for.
            data.assign(dataLength, 0);
            nameLength = sizes.valueName;
            status = RegEnumValueA(source, index, name.data(), &nameLength, nullptr, &type, data.data(),
                                   &dataLength);
        }
        if (status == ERROR_NO_MORE_ITEMS) return true;
        if (status != ERROR_SUCCESS || nameLength >= name.size() || dataLength > data.size()) return false;
        name[nameLength] = '\0';
        if (RegSetValueExA(target, name.data(), 0, type, data.data(), dataLength) != ERROR_SUCCESS)
            return false;
    }
}

bool CopyKeyContents(HKEY source, HKEY target) {
    return CopySubkeys(source, target) && CopyValues(source, target);
}

}  // namespace

bool CopyRegistryKey(HKEY sourceRoot, const std::string& sourcePath, HKEY targetRoot,
                     const std::string& targetPath) {
    if (sourceRoot == targetRoot && IsInsideKey(targetPath, sourcePath)) return false;
    qv::RegKey source, target;
    if (RegOpenKeyExA(sourceRoot, sourcePath.c_str(), 0, KEY_READ, source.Receive()) != ERROR_SUCCESS)
        return false;
    if (RegCreateKeyExA(targetRoot, targetPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, target.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    return CopyKeyContents(source.get(), target.get());
}

DWORD RegReadString(const std::string& path, HKEY root, std::string& text, const std::string& valueName) {
    text.clear();
    qv::RegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return 0;
    // Room for the longest text with its NUL; a value of 260 characters stored without
    // NUL fits too and is then refused as too long rather than cut.
    BYTE buffer[kMaxStringLength + 1] = {};
    DWORD size = sizeof buffer, type = 0;
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, buffer, &size) != ERROR_SUCCESS)
        return 0;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > sizeof buffer) return 0;
    // The text ends at the first NUL within the bytes returned, or after all of them.
    size_t length = strnlen(reinterpret_cast<const char*>(buffer), size);
    if (length == 0 || length > kMaxStringLength) return 0;
    text.assign(reinterpret_cast<const char*>(buffer), length);
    return static_cast<DWORD>(length + 1);
}

std::string RegGetString(HKEY root, const std::string& path, const std::string& valueName,
                         const std::string& defaultText) {
    std::string text;
    return RegReadString(path, root, text, valueName) ? text : defaultText;
}

void RegWriteString(const std::string& path, HKEY root, const std::string& valueName, const char* text,
                    DWORD length) {
    qv::RegKey key;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.Receive(), nullptr) != ERROR_SUCCESS &&
        RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text), length);
}

void RegSetString(HKEY root, const std::string& path, const std::string& valueName, const std::string& text) {
    RegWriteString(path, root, valueName, text.c_str(), static_cast<DWORD>(text.size()));
}

namespace {

// Reads a value whole through query(type, data, size), the 8-bit or the wide query of
// one value.
template <typename Query>
ValueRead ReadValueWith(Query query, DWORD maxBytes, DWORD& type, std::string& data) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LONG status = query(&type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) return ValueRead::Missing;
        if (status != ERROR_SUCCESS || size > maxBytes) return ValueRead::Failed;
        std::string buffer(size, '\0');
        status = query(&type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status == ERROR_FILE_NOT_FOUND) return ValueRead::Missing;
        if (status != ERROR_SUCCESS || size > buffer.size()) return ValueRead::Failed;
        buffer.resize(size);
        data = std::move(buffer);
        return ValueRead::Read;
    }
    return ValueRead::Failed;
}

}  // namespace

ValueRead ReadRegistryValue(HKEY key, const std::string& valueName, DWORD& type, std::string& data,
                            DWORD maxBytes) {
    return ReadValueWith(
        [&](DWORD* valueType, BYTE* bytes, DWORD* size) {
            return RegQueryValueExA(key, valueName.c_str(), nullptr, valueType, bytes, size);
        },
        maxBytes, type, data);
}

ValueRead ReadRegistryValueW(HKEY key, const std::wstring& valueName, DWORD& type, std::string& data,
                             DWORD maxBytes) {
    return ReadValueWith(
        [&](DWORD* valueType, BYTE* bytes, DWORD* size) {
            return RegQueryValueExW(key, valueName.c_str(), nullptr, valueType, bytes, size);
        },
        maxBytes, type, data);
}

ValueRead ReadRegistryText(HKEY key, const std::string& valueName, std::string& text, DWORD maxBytes) {
    DWORD type = 0;
    std::string data;
    const ValueRead read = ReadRegistryValue(key, valueName, type, data, maxBytes);
    if (read != ValueRead::Read) return read;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ValueRead::Failed;
    data.resize(strnlen(data.c_str(), data.size()));
    text = std::move(data);
    return ValueRead::Read;
}

ValueRead ReadRegistryDword(HKEY key, const std::string& valueName, DWORD& value) {
    DWORD type = 0;
    std::string data;
    const ValueRead read = ReadRegistryValue(key, valueName, type, data, sizeof value);
    if (read != ValueRead::Read) return read;
    if (type != REG_DWORD || data.size() != sizeof value) return ValueRead::Failed;
    std::memcpy(&value, data.data(), sizeof value);
    return ValueRead::Read;
}
