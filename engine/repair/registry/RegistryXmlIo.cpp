#include "engine/repair/registry/RegistryXmlIo.h"

#include <algorithm>
#include <vector>

#include "common/AnsiText.h"
#include "common/LogFile.h"
#include "common/StringUtil.h"
#include "engine/repair/registry/RegistryAccess.h"

namespace qv::engine {

namespace {

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A name read from the registry as the document keeps it: its 8-bit form when that
// gives the same name back, else its UTF-16 bytes.
void SetDocumentName(const std::wstring& wide, std::string& name, bool& wideName) {
    wideName = !AnsiFromWideExact(wide, name);
    if (wideName) name = BytesFromWide(wide);
}

// A value read from the registry (its bytes as the wide functions give them) as the
// document keeps it: string data in its 8-bit form when that is exact, else as read.
xml::RegistryValue DocumentValue(const std::wstring& name, DWORD type, const std::string& bytes) {
    xml::RegistryValue value;
    SetDocumentName(name, value.name, value.wideName);
    value.type = type;
    std::string ansi;
    if (IsStringType(type) && bytes.size() % 2 == 0 && AnsiFromWideExact(WideFromBytes(bytes), ansi)) {
        value.data = std::move(ansi);
    } else {
        value.data = bytes;
        value.wideData = IsStringType(type);
    }
    return value;
}

std::wstring RegistryName(const std::string& name, bool wideName) {
    return wideName ? WideFromBytes(name) : WideFromAnsi(name);
}

// The bytes a value of a document is written back with.
std::string RegistryBytes(const xml::RegistryValue& value) {
    if (IsStringType(value.type) && !value.wideData) return BytesFromWide(WideFromAnsi(value.data));
    return value.data;
}

// Opens the root and each component of path on the cursor; names gets the long root
// name and the components, as the "k" chain names them. The last component is opened
// with lastOptions.
bool OpenSavePath(const std::string& path, DWORD lastOptions, RegistryActionContext& cursor, CLogFile* log,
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
    for (size_t i = 0; i < parsed->components.size(); ++i) {
        const std::string& component = parsed->components[i];
        const DWORD options = i + 1 == parsed->components.size() ? lastOptions : 0;
        if (cursor.OpenKeyW(WideFromAnsi(component), KEY_READ, options) != ERROR_SUCCESS) {
            LogMessage(log, "Unable to open key \"%s\" from \"%s\"", component.c_str(),
                       cursor.GetPath().c_str());
            return false;
        }
        names.push_back(component);
    }
    return true;
}

// Writes a link (the top key of the cursor, opened as a link) with its target.
bool WriteLink(xml::RegistryKey key, xml::XmlWriter& writer, RegistryActionContext& cursor, CLogFile* log) {
    DWORD type = 0;
    std::string target;
    if (cursor.QueryValueW(L"SymbolicLinkValue", type, target) != ERROR_SUCCESS || type != REG_LINK) {
        LogMessage(log, "Unable to read where the link \"%s\" leads", cursor.GetPath().c_str());
        return false;
    }
    key.link = true;
    key.values.push_back(DocumentValue(L"SymbolicLinkValue", type, target));
    return xml::WriteRegistryKeyTree(writer, key);
}

// Writes the top key of the cursor, named by `key` (its name and wide form), with
// everything below it. Subkeys are opened without following links; a link is written
// as a link.
bool WriteTree(const xml::RegistryKey& key, size_t depth, xml::XmlWriter& writer,
               RegistryActionContext& cursor, CLogFile* log) {
    if (cursor.TopIsLink()) return WriteLink(key, writer, cursor, log);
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
        return writer.WriteEmptyElement(xml::RegistryKeyElement(key));

    bool complete = xml::WriteRegistryKeyStart(writer, key);
    DWORD index = 0;
    for (;; ++index) {
        std::wstring name;
        DWORD type = 0;
        std::string data;
        const LONG status = cursor.EnumValueW(index, name, type, data);
        if (status == ERROR_NO_MORE_ITEMS && index >= info.valueCount) break;
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Early end to values in \"%s\" while enumerating.", cursor.GetPath().c_str());
            complete = false;
            break;
        }
        complete = xml::WriteRegistryValue(writer, DocumentValue(name, type, data)) && complete;
    }
    for (index = 0;; ++index) {
        std::wstring name;
        const LONG status = cursor.EnumKeyW(index, name);
        if (status == ERROR_NO_MORE_ITEMS && index >= info.subkeyCount) break;
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Early end to sub-keys in \"%s\" while enumerating.", cursor.GetPath().c_str());
            complete = false;
            break;
        }
        xml::RegistryKey subkey;
        SetDocumentName(name, subkey.name, subkey.wideName);
        if (cursor.OpenKeyW(name, KEY_READ, REG_OPTION_OPEN_LINK) != ERROR_SUCCESS) {
            LogMessage(log, "Error opening \"%s\".", (cursor.GetPath() + "\\" + AnsiFromWide(name)).c_str());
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
            cursor.SetValueW(RegistryName(value.name, value.wideName), value.type, RegistryBytes(value));
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Failed to write value \"%s\" in \"%s\"",
                       AnsiFromWide(RegistryName(value.name, value.wideName)).c_str(),
                       cursor.GetPath().c_str());
            complete = false;
        }
    }
    return complete;
}

// Puts a saved link back. One that exists already and leads to the same place is
// left as it is; any other key of that name is not replaced.
bool RestoreLink(const xml::RegistryKey& key, const std::wstring& name, RegistryActionContext& cursor,
                 CLogFile* log) {
    const std::string target = RegistryBytes(key.values.front());
    if (cursor.OpenKeyW(name, KEY_READ, REG_OPTION_OPEN_LINK) == ERROR_SUCCESS) {
        DWORD type = 0;
        std::string existing;
        const bool same = cursor.TopIsLink() &&
                          cursor.QueryValueW(L"SymbolicLinkValue", type, existing) == ERROR_SUCCESS &&
                          type == REG_LINK && existing == target;
        if (!same)
            LogMessage(log, "Link \"%s\" not restored: a key of that name is there",
                       cursor.GetPath().c_str());
        cursor.CloseKey();
        return same;
    }
    LONG status = cursor.CreateKeyW(name, KEY_ALL_ACCESS, REG_OPTION_CREATE_LINK, nullptr);
    if (status == ERROR_SUCCESS) {
        status = cursor.SetValueW(L"SymbolicLinkValue", REG_LINK, target);
        cursor.CloseKey();
    }
    if (status != ERROR_SUCCESS)
        LogMessage(log, "Failed to create link \"%s\\%s\" (error %ld)", cursor.GetPath().c_str(),
                   AnsiFromWide(name).c_str(), static_cast<long>(status));
    return status == ERROR_SUCCESS;
}

// True when the cursor's top key holds a link called name.
bool IsLinkBelowTop(const std::wstring& name, RegistryActionContext& cursor) {
    if (cursor.OpenKeyW(name, KEY_READ, REG_OPTION_OPEN_LINK) != ERROR_SUCCESS) return false;
    const bool link = cursor.TopIsLink();
    cursor.CloseKey();
    return link;
}

// Restores key below the top key. Keys deeper than followDepth are never written
// through a link that stands in their place now.
bool RestoreKey(const xml::RegistryKey& key, size_t depth, size_t followDepth, RegistryActionContext& cursor,
                CLogFile* log) {
    const std::wstring name = RegistryName(key.name, key.wideName);
    if (key.link) return RestoreLink(key, name, cursor, log);
    if (depth > followDepth && IsLinkBelowTop(name, cursor)) {
        LogMessage(log, "Key \"%s\\%s\" not restored: a link stands in its place", cursor.GetPath().c_str(),
                   AnsiFromWide(name).c_str());
        return false;
    }
    const LONG status = cursor.CreateKeyW(name, KEY_ALL_ACCESS, 0, nullptr);
    if (status != ERROR_SUCCESS) {
        LogMessage(log, "Failed to create key \"%s\\%s\" (error %ld)", cursor.GetPath().c_str(),
                   AnsiFromWide(name).c_str(), static_cast<long>(status));
        return false;
    }
    bool complete = RestoreValues(key, cursor, log);
    for (const xml::RegistryKey& subkey : key.subkeys)
        complete = RestoreKey(subkey, depth + 1, followDepth, cursor, log) && complete;
    cursor.CloseKey();
    return complete;
}

}  // namespace

bool WriteRegistryKeyXml(const std::string& keyPath, xml::XmlWriter& writer, RegistryActionContext& cursor,
                         CLogFile* log) {
    std::vector<std::string> names;
    // The key itself is opened as it is: when it is a link, the link is what is saved.
    if (!OpenSavePath(keyPath, REG_OPTION_OPEN_LINK, cursor, log, names)) {
        cursor.CloseAll();
        return false;
    }
    bool complete = true;
    for (size_t i = 0; i + 1 < names.size(); ++i)
        complete = xml::WriteRegistryKeyStart(writer, names[i]) && complete;
    // The key goes with the tree, so it is saved under its own name as the registry
    // spells it, whatever case the path gave it in.
    xml::RegistryKey key{names.back(), {}, {}};
    if (names.size() > 1) {
        const std::wstring object = RegistryKeyObjectName(cursor.GetKeyAt(-1));
        const std::wstring own = object.substr(object.rfind(L'\\') + 1);
        std::string ansi;
        if (!own.empty() && AnsiFromWideExact(own, ansi) && EqualsNoCase(ansi, key.name)) key.name = ansi;
    }
    complete = WriteTree(key, names.size() - 1, writer, cursor, log) && complete;
    for (size_t i = 0; i + 1 < names.size(); ++i) complete = xml::WriteRegistryKeyEnd(writer) && complete;
    cursor.CloseAll();
    return complete;
}

bool WriteRegistryValueXml(const std::string& keyPath, const std::string& valueName, xml::XmlWriter& writer,
                           RegistryActionContext& cursor, CLogFile* log) {
    std::vector<std::string> names;
    if (!OpenSavePath(keyPath, 0, cursor, log, names)) {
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
        DWORD type = 0;
        std::string data;
        const std::wstring name = WideFromAnsi(valueName);
        const LONG status = cursor.QueryValueW(name, type, data);
        const xml::RegistryValue value = DocumentValue(name, type, data);
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Unable to read value \"%s\" in \"%s\"", valueName.c_str(),
                       cursor.GetPath().c_str());
        } else {
            complete = true;
            for (const std::string& keyName : names)
                complete = xml::WriteRegistryKeyStart(writer, keyName) && complete;
            complete = xml::WriteRegistryValue(writer, value) && complete;
            for (size_t i = 0; i < names.size(); ++i) complete = xml::WriteRegistryKeyEnd(writer) && complete;
        }
    }
    cursor.CloseAll();
    return complete;
}

bool RestoreRegistryDocument(const xml::RegistryDocument& document, RegistryActionContext& cursor,
                             CLogFile* log, size_t followDepth) {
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
            complete = RestoreKey(subkey, 1, followDepth, cursor, log) && complete;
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
