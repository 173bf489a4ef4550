#include "tools/common/RegistryListing.h"

#include <cstring>

#include "common/Handle.h"
#include "common/Registry.h"

namespace qv::tools {

namespace {

// A key enumerated while others change it: a read that finds a longer name or data
// than the key reported a moment ago asks again, this many times.
constexpr int kReadAttempts = 4;

// root\path opened for reading (an empty owner when it does not open).
qv::RegKey OpenForReading(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
    return qv::RegKey(key);
}

// Longest value name (characters), longest value data (bytes) and longest subkey name.
struct KeySizes {
    DWORD values = 0;
    DWORD valueName = 0;
    DWORD valueData = 0;
    DWORD subkeys = 0;
    DWORD subkeyName = 0;
};

bool QuerySizes(HKEY key, KeySizes& sizes) {
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sizes.subkeys, &sizes.subkeyName, nullptr,
                            &sizes.values, &sizes.valueName, &sizes.valueData, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

}  // namespace

std::string DataText(const BYTE* data, DWORD size) {
    if (!data) return std::string();
    const char* text = reinterpret_cast<const char*>(data);
    return std::string(text, strnlen(text, size));
}

std::vector<ValueText> ReadValueTexts(HKEY root, const std::string& path) {
    std::vector<ValueText> values;
    const qv::RegKey key = OpenForReading(root, path);
    KeySizes sizes;
    if (!key.get() || !QuerySizes(key.get(), sizes)) return values;
    std::vector<char> name(sizes.valueName + 1);
    std::vector<BYTE> data(sizes.valueData + 1);
    for (DWORD index = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LONG status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < kReadAttempts && status == ERROR_MORE_DATA; ++attempt) {
            nameLength = static_cast<DWORD>(name.size());
            dataSize = static_cast<DWORD>(data.size());
            status = RegEnumValueA(key.get(), index, name.data(), &nameLength, nullptr, &type, data.data(),
                                   &dataSize);
            if (status == ERROR_MORE_DATA && QuerySizes(key.get(), sizes)) {
                name.resize(sizes.valueName + 1 > name.size() ? sizes.valueName + 1 : name.size() * 2);
                const std::size_t grown =
                    sizes.valueData + 1 > data.size() ? sizes.valueData + 1 : data.size() * 2;
                if (grown > kMaxRegistryValueBytes + 1) break;  // refused, never cut
                data.resize(grown);
            }
        }
        if (status == ERROR_NO_MORE_ITEMS) break;
        ++index;
        if (status != ERROR_SUCCESS) continue;  // changed under us: passed over
        if (nameLength == 0) continue;          // the key's default value
        values.push_back(
            {std::string(name.data(), strnlen(name.data(), nameLength)),
             DataText(data.data(), dataSize < data.size() ? dataSize : static_cast<DWORD>(data.size()))});
    }
    return values;
}

std::vector<std::string> ReadSubkeyNames(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    const qv::RegKey key = OpenForReading(root, path);
    KeySizes sizes;
    if (!key.get() || !QuerySizes(key.get(), sizes)) return names;
    std::vector<char> name(sizes.subkeyName + 1);
    for (DWORD index = 0;;) {
        DWORD length = 0;
        LONG status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < kReadAttempts && status == ERROR_MORE_DATA; ++attempt) {
            length = static_cast<DWORD>(name.size());
            status =
                RegEnumKeyExA(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_MORE_DATA) name.resize(name.size() * 2);
        }
        if (status == ERROR_NO_MORE_ITEMS) break;
        ++index;
        if (status != ERROR_SUCCESS) continue;
        names.emplace_back(name.data(), strnlen(name.data(), length));
    }
    return names;
}

bool ReadStringValue(HKEY key, const char* name, std::string& text) {
    return ReadRegistryText(key, name ? name : "", text) == ValueRead::Read;
}

bool ReadStringValue(HKEY root, const std::string& path, const char* name, std::string& text) {
    const qv::RegKey key = OpenForReading(root, path);
    return key.get() && ReadStringValue(key.get(), name, text);
}

}  // namespace qv::tools
