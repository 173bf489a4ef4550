#include "engine/repair/registry/RegistryXmlIo.h"

#include <algorithm>
#include <vector>

#include "common/LogFile.h"

namespace qv::engine {

namespace {

// Opens the root and each component of path on the cursor; names gets the long root
// name and the components, as the "k" chain names them.
bool OpenSavePath(const std::string& path, RegistryActionContext& cursor, CLogFile* log,
                  std::vector<std::string>& names) {
    const std::optional<xml::RegistryKeyPath> parsed = xml::ParseRegistryKeyPath(path);
    if (!parsed) {
        LogMessage(log, "Unable to open key \"%s\"", path.c_str());
        return false;
    }
    const std::string rootName(xml::PredefinedKeyName(parsed->root));
    if (cursor.OpenRoot(PredefinedKeyHandle(rootName)) != ERROR_SUCCESS) {
        LogMessage(log, "Unable to open key \"%s\" from \"%s\"", rootName.c_str(), "");
        return false;
    }
    names.push_back(rootName);
    for (const std::string& component : parsed->components) {
        if (cursor.OpenKey(component, KEY_READ) != ERROR_SUCCESS) {
            LogMessage(log, "Unable to open key \"%s\" from \"%s\"", component.c_str(),
                       cursor.GetPath().c_str());
            return false;
        }
        names.push_back(component);
    }
    return true;
}

// Reads the value name at index into a buffer sized by info; grows on ERROR_MORE_DATA.
LONG EnumValueWhole(RegistryActionContext& cursor, DWORD index, RegistryKeyInfo& info,
                    xml::RegistryValue& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<char> name(info.longestValueName + 2);
        std::vector<BYTE> data(std::max<DWORD>(info.longestValueData, 1) + 1);
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG status = cursor.EnumValue(index, name.data(), &nameLength, &type, data.data(), &dataSize);
        if (status == ERROR_MORE_DATA) {
            // The value grew since the key was measured: measure again.
            if (cursor.QueryInfo(info) != ERROR_SUCCESS) return status;
            continue;
        }
        if (status != ERROR_SUCCESS) return status;
        if (nameLength >= name.size() || dataSize > data.size()) return ERROR_MORE_DATA;
        value.name.assign(name.data(), nameLength);
        value.type = type;
        value.data.assign(reinterpret_cast<const char*>(data.data()), dataSize);
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

LONG EnumKeyWhole(RegistryActionContext& cursor, DWORD index, RegistryKeyInfo& info, std::string& name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<char> buffer(info.longestSubkeyName + 2);
        DWORD length = static_cast<DWORD>(buffer.size());
        const LONG status = cursor.EnumKey(index, buffer.data(), &length, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) {
            if (cursor.QueryInfo(info) != ERROR_SUCCESS) return status;
            continue;
        }
        if (status != ERROR_SUCCESS) return status;
        if (length >= buffer.size()) return ERROR_MORE_DATA;
        name.assign(buffer.data(), length);
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

// Writes the top key of the cursor, named `name`, with everything below it.
bool WriteTree(const std::string& name, size_t depth, xml::XmlWriter& writer, RegistryActionContext& cursor,
               CLogFile* log) {
    RegistryKeyInfo info;
    if (cursor.QueryInfo(info) != ERROR_SUCCESS) {
        LogMessage(log, "Failed to get key information on \"%s\"", cursor.GetPath().c_str());
        return false;
    }
    if (depth > xml::kMaxRegistryKeyDepth) {
        LogMessage(log, "Keys nested too deep below \"%s\"", cursor.GetPath().c_str());
        return false;
    }
    if (info.subkeyCount == 0 && info.valueCount == 0)
        return writer.WriteEmptyElement(xml::RegistryKeyElement(name));

    bool complete = xml::WriteRegistryKeyStart(writer, name);
    DWORD index = 0;
    for (;; ++index) {
        xml::RegistryValue value;
        const LONG status = EnumValueWhole(cursor, index, info, value);
        if (status == ERROR_NO_MORE_ITEMS && index >= info.valueCount) break;
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Early end to values in \"%s\" while enumerating.", cursor.GetPath().c_str());
            complete = false;
            break;
        }
        complete = xml::WriteRegistryValue(writer, value) && complete;
    }
    for (index = 0;; ++index) {
        std::string subkey;
        const LONG status = EnumKeyWhole(cursor, index, info, subkey);
        if (status == ERROR_NO_MORE_ITEMS && index >= info.subkeyCount) break;
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Early end to sub-keys in \"%s\" while enumerating.", cursor.GetPath().c_str());
            complete = false;
            break;
        }
        if (cursor.OpenKey(subkey, KEY_READ) != ERROR_SUCCESS) {
            LogMessage(log, "Error opening \"%s\".", (cursor.GetPath() + "\\" + subkey).c_str());
            complete = false;
            continue;
        }
        complete = WriteTree(subkey, depth + 1, writer, cursor, log) && complete;
        cursor.CloseKey();
    }
    return xml::WriteRegistryKeyEnd(writer) && complete;
}

bool RestoreValues(const xml::RegistryKey& key, RegistryActionContext& cursor, CLogFile* log) {
    bool complete = true;
    for (const xml::RegistryValue& value : key.values) {
        const LONG status =
            cursor.SetValue(value.name, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                            static_cast<DWORD>(value.data.size()));
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Failed to write value \"%s\" in \"%s\"", value.name.c_str(),
                       cursor.GetPath().c_str());
            complete = false;
        }
    }
    return complete;
}

bool RestoreKey(const xml::RegistryKey& key, RegistryActionContext& cursor, CLogFile* log) {
    const LONG status = cursor.CreateKey(key.name, KEY_ALL_ACCESS, 0, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        LogMessage(log, "Failed to create key \"%s\\%s\" (error %ld)", cursor.GetPath().c_str(),
                   key.name.c_str(), static_cast<long>(status));
        return false;
    }
    bool complete = RestoreValues(key, cursor, log);
    for (const xml::RegistryKey& subkey : key.subkeys) complete = RestoreKey(subkey, cursor, log) && complete;
    cursor.CloseKey();
    return complete;
}

}  // namespace

bool WriteRegistryKeyXml(const std::string& keyPath, xml::XmlWriter& writer, RegistryActionContext& cursor,
                         CLogFile* log) {
    std::vector<std::string> names;
    if (!OpenSavePath(keyPath, cursor, log, names)) {
        cursor.CloseAll();
        return false;
    }
    bool complete = true;
    for (size_t i = 0; i + 1 < names.size(); ++i)
        complete = xml::WriteRegistryKeyStart(writer, names[i]) && complete;
    complete = WriteTree(names.back(), names.size() - 1, writer, cursor, log) && complete;
    for (size_t i = 0; i + 1 < names.size(); ++i) complete = xml::WriteRegistryKeyEnd(writer) && complete;
    cursor.CloseAll();
    return complete;
}

bool WriteRegistryValueXml(const std::string& keyPath, const std::string& valueName, xml::XmlWriter& writer,
                           RegistryActionContext& cursor, CLogFile* log) {
    std::vector<std::string> names;
    if (!OpenSavePath(keyPath, cursor, log, names)) {
        cursor.CloseAll();
        return false;
    }
    bool complete = false;
    RegistryKeyInfo info;
    if (cursor.QueryInfo(info) != ERROR_SUCCESS) {
        LogMessage(log, "Failed to get key information on \"%s\"", cursor.GetPath().c_str());
    } else if (info.valueCount == 0) {
        LogMessage(log, "No values in \"%s\" to save", cursor.GetPath().c_str());
    } else {
        xml::RegistryValue value;
        value.name = valueName;
        LONG status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
            DWORD type = 0, size = 0;
            status = cursor.QueryValue(valueName, &type, nullptr, &size);
            if (status != ERROR_SUCCESS) break;
            std::vector<BYTE> data(size + 1);
            DWORD read = static_cast<DWORD>(data.size());
            status = cursor.QueryValue(valueName, &type, data.data(), &read);
            if (status == ERROR_SUCCESS && read > data.size()) status = ERROR_MORE_DATA;
            if (status == ERROR_SUCCESS) {
                value.type = type;
                value.data.assign(reinterpret_cast<const char*>(data.data()), read);
            }
        }
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Unable to read value \"%s\" in \"%s\"", valueName.c_str(),
                       cursor.GetPath().c_str());
        } else {
            complete = true;
            for (const std::string& name : names)
                complete = xml::WriteRegistryKeyStart(writer, name) && complete;
            complete = xml::WriteRegistryValue(writer, value) && complete;
            for (size_t i = 0; i < names.size(); ++i) complete = xml::WriteRegistryKeyEnd(writer) && complete;
        }
    }
    cursor.CloseAll();
    return complete;
}

bool RestoreRegistryDocument(const xml::RegistryDocument& document, RegistryActionContext& cursor,
                             CLogFile* log) {
    bool complete = true;
    for (const xml::RegistryKey& top : document.keys) {
        cursor.CloseAll();
        const LONG status = cursor.OpenRoot(PredefinedKeyHandle(top.name));
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Unable to open \"%s\" (error %ld)", top.name.c_str(), static_cast<long>(status));
            complete = false;
            continue;
        }
        complete = RestoreValues(top, cursor, log) && complete;
        for (const xml::RegistryKey& subkey : top.subkeys)
            complete = RestoreKey(subkey, cursor, log) && complete;
    }
    cursor.CloseAll();
    return complete;
}

bool ReadRegistryXml(CLogFile* log, xml::XmlReader& reader, RegistryActionContext& cursor) {
    xml::RegistryDocument document;
    std::string error;
    if (!xml::ReadRegistryDocument(reader, document, error)) {
        LogMessage(log, "%s", error.c_str());
        return false;
    }
    return RestoreRegistryDocument(document, cursor, log);
}

}  // namespace qv::engine
