#include "engine/repair/registryremoval/RegistryQuarantine.h"

#include <cstdlib>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/Paths.h"
#include "common/StringUtil.h"
#include "engine/repair/quarantine/QuarantineCommands.h"
#include "engine/repair/quarantine/QuarantineStore.h"
#include "engine/repair/quarantine/Restore.h"
#include "engine/repair/registry/RegistryAccess.h"
#include "engine/repair/registry/RegistryXmlIo.h"
#include "engine/system/SystemCommands.h"

namespace qv::engine {

namespace {

// The largest registry item a restore reads.
constexpr size_t kMaxRegistryItemLength = 256u << 20;

int DeleteFlag(const char* text) {
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

std::string UpperAnsi(std::string text) {
    if (!text.empty()) CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string SystemMessage(LONG code) {
    LocalMemory<char*> buffer;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<char*>(buffer.Receive()), 0, nullptr);
    std::string text = length && buffer ? std::string(buffer.get(), length) : "error " + std::to_string(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Starts a cursor for the engine's user that opens keys through the access fix.
void PrepareCursor(QuarantineFamily& engine, RegistryActionContext& cursor) {
    cursor.SetUserSid(engine.GetOption("MiscUserSID"));
    cursor.SetAccessFix(true);
}

// Writes the saved document as the next item of the package, with its record. False,
// with nothing left in the package, when either could not be written completely.
bool StoreRegistryItem(QuarantineFamily& engine, QuarantineStore& store, const std::string& document,
                       const std::string& location) {
    QuarantineOrigin origin;
    origin.record = MakeQuarantineRecord(kRecordRegistry, location);
    origin.size = static_cast<long long>(document.size());
    std::string itemPath;
    if (!store.StoreItem(origin, true, document, itemPath)) {
        LogMessage(&engine.log, "\tNo quarantine item can be made in %s", store.Folder().c_str());
        return false;
    }
    return true;
}

enum class SaveResult { Saved, Incomplete, NotStored };

// Saves one registry item as a <registry> document into the current package, read
// through the engine's cursor; `writeBody` writes the key tree or the value and
// answers whether it read everything. Nothing is stored unless the whole document
// was written (NotStored has been logged by the store).
template <typename WriteBody>
SaveResult SaveRegistryItem(QuarantineFamily& engine, QuarantineStore& store, const std::string& location,
                            WriteBody writeBody) {
    MemoryXmlWriter writer;
    RegistryActionContext cursor;
    PrepareCursor(engine, cursor);
    writer.WriteStartElement(xml::XmlElement("registry"));
    bool complete = writeBody(writer, cursor);
    writer.WriteEndElement("registry");
    complete = writer.Close() && complete;
    if (!complete) return SaveResult::Incomplete;
    return StoreRegistryItem(engine, store, writer.Text(), location) ? SaveResult::Saved
                                                                     : SaveResult::NotStored;
}

// A path with its root by its long name and without empty components, lower-cased,
// for comparing; empty when the root is unknown.
std::string ComparableKeyPath(const std::string& path) {
    const std::optional<xml::RegistryKeyPath> parsed = xml::ParseRegistryKeyPath(path);
    if (!parsed) return std::string();
    std::string text(xml::PredefinedKeyName(parsed->root));
    for (const std::string& component : parsed->components) text += "\\" + component;
    return LowerAnsi(text);
}

// True when the document saves what its record names: one chain of keys from the root
// down to that key (a key item), or to the key that holds that one value (a value item).
// An item whose document would write anywhere else is not put back. followDepth gets
// how deep the chain runs above what was saved: the keys the path passed through when
// the item was made, which the restore reaches the same way, through links.
bool DocumentHolds(const xml::RegistryDocument& document, const std::string& location, size_t& followDepth) {
    const std::string wanted = ComparableKeyPath(location);
    if (document.keys.size() != 1 || wanted.empty()) return false;
    const xml::RegistryKey* key = &document.keys.front();
    std::string path = ComparableKeyPath(key->name);
    for (size_t depth = 0;; ++depth) {
        if (key->wideName) return false;  // the chain is the record's own path
        if (path == wanted) {
            followDepth = depth == 0 ? 0 : depth - 1;
            return true;
        }
        if (key->subkeys.empty() && key->values.size() == 1 && !key->values.front().wideName &&
            ComparableKeyPath(path + "\\" + key->values.front().name) == wanted) {
            followDepth = depth;
            return true;
        }
        if (!key->values.empty() || key->subkeys.size() != 1) return false;
        key = &key->subkeys.front();
        path = ComparableKeyPath(path + "\\" + key->name);
    }
}

QuarantineStore EngineStore(QuarantineFamily& engine) {
    return QuarantineStore(engine.vars.DirCurrentQuarantine, engine.vars.MiscCurrentQuarantineNumber,
                           &engine.log);
}

}  // namespace

HKEY EngineRegistryRoot(QuarantineFamily& engine, const std::string& rootName) {
    const bool currentUser = EqualsNoCase(rootName, "HKEY_CURRENT_USER") || EqualsNoCase(rootName, "HKCU");
    return RegistryRootFromName(rootName, currentUser ? EngineUserHive(engine) : nullptr);
}

int RegValueQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    const std::string path = argv[1], valueName = argv[2], search = argv[3], replacement = argv[4];
    const int deleteFlag = argc == 6 ? DeleteFlag(argv[5]) : 0;
    const std::string item = path + " Value: " + valueName;
    const HKEY hive = EngineUserHive(engine);

    // A value that is not there is not saved either.
    {
        KeyAccessChain chain = OpenKeyWithAccessFix(hive, path);
        DWORD type = 0;
        std::string data;
        if (!chain.Opened() ||
            ReadRegistryValueW(chain.Key(), WideFromAnsi(valueName), type, data) == ValueRead::Missing) {
            LogMessage(&engine.log, "\tRegval: %s does not exist to delete.", item.c_str());
            return TclAnswer(interp, "");
        }
    }

    QuarantineStore store = EngineStore(engine);
    if (deleteFlag == 0) {
        const auto writeValue = [&](MemoryXmlWriter& writer, RegistryActionContext& cursor) {
            return WriteRegistryValueXml(path, valueName, writer, cursor, &engine.log);
        };
        const SaveResult saved = SaveRegistryItem(engine, store, path + "\\" + valueName, writeValue);
        if (saved == SaveResult::Incomplete)
            LogMessage(&engine.log, "\tRegval: %s could not be saved completely; it was left as it is.",
                       item.c_str());
        if (saved != SaveResult::Saved) return TclAnswer(interp, "0");
    }

    if (ReplaceRegistryValue(hive, path, valueName, search, replacement)) {
        if (deleteFlag == 0)
            LogMessage(&engine.log, "\tRegisry item: Path: %s", (path + "\\" + valueName).c_str());
        return TclAnswer(interp, "1");
    }
    if (deleteFlag == 0) store.DiscardCurrentItem();
    if (!RegistryValueMatches(hive, path, valueName, search)) {
        LogMessage(&engine.log, "\tRegval: %s does not exist to delete.", item.c_str());
        return TclAnswer(interp, "");
    }
    const std::string message = "\tFailed to delete regval: " + item;
    engine.log.Write(message.c_str());
    return TclError(interp, message.c_str());
}

int RegKeyQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    const std::string path = UpperAnsi(argv[1]);
    const int deleteFlag = argc == 3 ? DeleteFlag(argv[2]) : 0;
    const size_t slash = path.find('\\');
    const std::string rootName = slash == std::string::npos ? path : path.substr(0, slash);
    const std::string subkey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    const std::string shown = rootName + "\\" + subkey;

    // A root is never emptied: the path must name a key below it.
    if (subkey.find_first_not_of('\\') == std::string::npos) {
        LogMessage(&engine.log, "\tRegKeyQuarantine: %s names no key below its root; nothing was removed.",
                   shown.c_str());
        return TclAnswer(interp, "0");
    }
    const HKEY root = EngineRegistryRoot(engine, rootName);
    std::string below;  // the subkey path without empty components
    for (const std::string& part : SplitToList(subkey, '\\'))
        if (!part.empty()) below += (below.empty() ? "" : "\\") + part;
    RegKey probe;
    const LONG opened =
        root ? RegOpenKeyExA(root, below.c_str(), 0, KEY_READ, probe.Receive()) : ERROR_FILE_NOT_FOUND;
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) {
        LogMessage(&engine.log, "\tRegkey: %s does not exist to delete.", shown.c_str());
        return TclAnswer(interp, "0");
    }

    QuarantineStore store = EngineStore(engine);
    if (deleteFlag == 0) {
        const auto writeKey = [&](MemoryXmlWriter& writer, RegistryActionContext& cursor) {
            return WriteRegistryKeyXml(path, writer, cursor, &engine.log);
        };
        const SaveResult saved = SaveRegistryItem(engine, store, shown, writeKey);
        if (saved == SaveResult::Incomplete)
            LogMessage(&engine.log,
                       "\tRegKeyQuarantine: %s could not be saved completely; nothing was removed.",
                       shown.c_str());
        if (saved != SaveResult::Saved) return TclAnswer(interp, "0");
    }

    bool removedSomething = false;
    const LONG code = DeleteRegistryKeyTree(root, subkey, removedSomething);
    if (code == ERROR_SUCCESS) {
        LogMessage(&engine.log, "\tRegisry item: Path: %s", shown.c_str());
        return TclAnswer(interp, "1");
    }
    if (code == ERROR_PATH_NOT_FOUND)
        LogMessage(&engine.log, "\tRegkey: %s does not exist to delete.", shown.c_str());
    else
        LogMessage(&engine.log, "\tRegKeyQuarantine: %s", SystemMessage(code).c_str());
    if (deleteFlag == 0) {
        // A tree that lost part of its keys keeps its saved copy, so it can be put back.
        if (removedSomething)
            LogMessage(&engine.log, "\tRegKeyQuarantine: %s was removed in part; its saved copy stays.",
                       shown.c_str());
        else
            store.DiscardCurrentItem();
    }
    return TclAnswer(interp, "0");
}

bool RestoreRegistryItem(QuarantineFamily& engine, const std::string& itemPath) {
    const std::string& data = engine.vars.DirCleanerAppData;
    QuarantineRestorer restorer(data.empty() ? std::string() : data + "\\Quarantine",
                                engine.fireFoxCookieFiles, &engine.log);
    QuarantineItemFound item;
    if (!restorer.FindItem(itemPath, item) || !EqualsNoCase(item.record.type, kRecordRegistry)) {
        LogMessage(&engine.log, "\tRefused to restore %s: not a registry item of the quarantine.",
                   itemPath.c_str());
        return false;
    }
    const QuarantineRecord& record = item.record;
    // The item is held while it is read and put back, and goes once everything is.
    HeldItem held;
    std::string text;
    if (held.Open(item.path) != ERROR_SUCCESS || !held.Read(text, kMaxRegistryItemLength)) {
        LogMessage(&engine.log, "\tRegistry item %s cannot be read.", itemPath.c_str());
        return false;
    }
    xml::XmlReader reader;
    reader.SetText(text);
    xml::RegistryDocument document;
    std::string error;
    if (!xml::ReadRegistryDocument(reader, document, error)) {
        LogMessage(&engine.log, "\tRegistry item %s cannot be read: %s", itemPath.c_str(), error.c_str());
        return false;
    }
    size_t followDepth = 0;
    if (!DocumentHolds(document, record.location, followDepth)) {
        LogMessage(&engine.log, "\tRefused to restore %s: it does not hold %s.", itemPath.c_str(),
                   record.location.c_str());
        return false;
    }
    RegistryActionContext cursor;
    PrepareCursor(engine, cursor);
    if (!held.MarkDeleted(true)) {
        LogMessage(&engine.log, "\tRegistry item %s cannot be taken out of its package.", itemPath.c_str());
        return false;
    }
    const bool restored = RestoreRegistryDocument(document, cursor, &engine.log, followDepth);
    if (!restored) {
        held.MarkDeleted(false);
        LogMessage(&engine.log, "\tRegistry item %s was not restored completely; it stays.",
                   itemPath.c_str());
    }
    return restored;
}

int UnQuarantineWithRegistryCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc,
                                    const char* argv[]) {
    if (EqualsNoCase(argv[1], kRecordRegistry))
        return TclAnswer(interp, RestoreRegistryItem(engine, argv[2]) ? "1" : "0");
    return UnQuarantineCommand(engine, interp, argc, argv);
}

}  // namespace qv::engine
