#include "engine/repair/lsp/CatalogRepair.h"

#include <shlwapi.h>

#include <cctype>
#include <cstdio>

#include "common/Registry.h"
#include "common/StringUtil.h"

namespace qv::engine {

namespace {

constexpr DWORD kMaxNameLength = 1024;   // catalog and entry names, with their NUL
constexpr DWORD kMaxPathBytes = 1024;    // a stored library path, with its NUL
constexpr DWORD kMaxValueBytes = 65536;  // the most of one entry value read
constexpr DWORD kMaxExpandedPath = 32767;

RegKey OpenKey(HKEY parent, const std::string& path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return RegKey();
    return RegKey(key);
}

std::string EntriesPath(const std::string& catalog) {
    return catalog + "\\Catalog_Entries";
}

std::string EntryName(DWORD number) {
    char name[16];
    std::snprintf(name, sizeof name, "%012lu", static_cast<unsigned long>(number));
    return name;
}

// True when the name, read as a decimal number, is `number` (digits only).
bool ReadsAs(const std::string& name, DWORD number) {
    if (name.empty() || name.size() > 20) return false;
    unsigned long long value = 0;
    for (char c : name) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value == number;
}

// A value read whole (at most kMaxValueBytes); nothing when it is missing or larger.
struct Value {
    DWORD type = 0;
    std::string data;
};
enum class ValueState { Read, Missing, Unreadable };

ValueState ReadValue(HKEY key, const char* name, Value& value) {
    Value read;
    switch (ReadRegistryValue(key, name, read.type, read.data, kMaxValueBytes)) {
        case ValueRead::Read:
            value = std::move(read);
            return ValueState::Read;
        case ValueRead::Missing:
            return ValueState::Missing;
        default:
            return ValueState::Unreadable;
    }
}

// The leading text of a stored path: up to its NUL, which must come within
// kMaxPathBytes (a string value may also end without one). Nothing when it is empty,
// too long, or of the wrong type.
std::optional<std::string> StoredPath(const Value& value, bool isString) {
    if (isString && value.type != REG_SZ && value.type != REG_EXPAND_SZ) return std::nullopt;
    if (!isString && value.type != REG_BINARY) return std::nullopt;
    const std::size_t end = value.data.find('\0');
    if (end == std::string::npos && !isString) return std::nullopt;  // a packed item always has its NUL
    const std::string text = value.data.substr(0, end);
    if (text.empty() || text.size() >= kMaxPathBytes) return std::nullopt;
    return text;
}

std::optional<std::string> Expand(const std::string& text) {
    std::string expanded(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD size =
            ExpandEnvironmentStringsA(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (size == 0 || size > kMaxExpandedPath) return std::nullopt;
        if (size <= expanded.size()) {
            expanded.resize(size - 1);
            return expanded;
        }
        expanded.assign(size, '\0');
    }
    return std::nullopt;
}

bool IsAbsolutePath(const std::string& path) {
    const bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && path[2] == '\\';
    const bool unc = path.size() > 2 && path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

LibraryState FileState(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return LibraryState::Present;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LibraryState::Absent
                                                                          : LibraryState::Unknown;
}

std::string WithoutTrailingBackslashes(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

std::string FolderFrom(UINT(WINAPI* query)(LPSTR, UINT)) {
    char folder[MAX_PATH] = {};
    const UINT length = query(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

}  // namespace

LibraryFolders SystemLibraryFolders() {
    return {FolderFrom(&GetSystemDirectoryA), FolderFrom(&GetSystemWow64DirectoryA)};
}

LibraryState CheckLibraryFile(const std::string& path, const LibraryFolders& folders) {
    if (!IsAbsolutePath(path)) return LibraryState::Unknown;
    const LibraryState own = FileState(path);
    if (own != LibraryState::Absent || folders.wow64.empty()) return own;
    const std::string system = WithoutTrailingBackslashes(folders.system) + "\\";
    if (system.size() < 2 || path.size() <= system.size() ||
        !EqualsNoCase(path.substr(0, system.size()), system))
        return own;
    return FileState(WithoutTrailingBackslashes(folders.wow64) + "\\" + path.substr(system.size()));
}

CLsp::CLsp(std::function<bool()> saveBeforeChange, LibraryFolders folders)
    : parameters_(OpenKey(HKEY_LOCAL_MACHINE, kWinsockParametersKey, KEY_READ)),
      saveBeforeChange_(std::move(saveBeforeChange)),
      folders_(std::move(folders)) {
    if (!parameters_) AddError("Network registry keys missing.", "", &CLsp::Unrepairable, 0);
}

CLsp::~CLsp() = default;

std::size_t CLsp::AddError(std::string message, std::string key, Repair repair, unsigned catalog) {
    errors_.push_back({std::move(message), repair, repair == nullptr, catalog, std::move(key)});
    return errors_.size() - 1;
}

bool CLsp::Unrepairable(std::size_t) {
    return false;
}

void CLsp::CheckCatalogs() {
    catalogs_.clear();
    const struct {
        const char* value;
        const char* missing;
    } kinds[] = {
        {"Current_Namespace_Catalog", "Namespace Catalog missing or invalid."},
        {"Current_Protocol_Catalog", "Protocol Catalog missing or invalid."},
    };
    for (const auto& kind : kinds) {
        Value value;
        const bool read = parameters_ && ReadValue(parameters_.get(), kind.value, value) == ValueState::Read;
        const std::optional<std::string> name = read ? StoredPath(value, true) : std::nullopt;
        // A catalog is a key directly below the Parameters key.
        if (!name || value.type != REG_SZ || name->find('\\') != std::string::npos) {
            AddError(kind.missing, "", &CLsp::Unrepairable, 0);
            continue;
        }
        catalogs_.push_back(*name);
    }
}

void CLsp::LoadCatalogEntries() {
    entries_.clear();
    for (const std::string& catalog : catalogs_)
        entries_.push_back(EnumerateLSPKeys(catalog).value_or(std::vector<std::string>{}));
}

std::optional<std::vector<std::string>> CLsp::ReadEntryNames(const std::string& catalog, const char* step) {
    RegKey entries = OpenKey(parameters_.get(), EntriesPath(catalog), KEY_READ);
    if (!entries) {
        AddError("Could not open " + catalog + " for read in " + step + ".", "", nullptr, 0);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[kMaxNameLength];
        DWORD length = kMaxNameLength;
        const LONG status =
            RegEnumKeyExA(entries.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return names;
        if (status != ERROR_SUCCESS || length >= kMaxNameLength) return std::nullopt;
        names.emplace_back(name, length);
    }
}

std::optional<DWORD> CLsp::CountCatalogKeys(const std::string& catalog) {
    const std::optional<std::vector<std::string>> names = ReadEntryNames(catalog, "CountCatalogKeys");
    if (!names) return std::nullopt;
    return static_cast<DWORD>(names->size());
}

std::optional<std::vector<std::string>> CLsp::EnumerateLSPKeys(const std::string& catalog) {
    return ReadEntryNames(catalog, "EnumerateLSPKeys");
}

std::optional<std::string> CLsp::GetKeyFile(const std::string& catalog, const std::string& entry,
                                            unsigned index) {
    RegKey key = OpenKey(parameters_.get(), EntriesPath(catalog) + "\\" + entry, KEY_READ);
    if (!key) AddError("Could not open " + entry + " for read in GetKeyFile ", "", nullptr, index);
    AddError("Getting file for " + entry, "", nullptr, index);
    std::optional<std::string> stored;
    if (key) {
        Value value;
        const ValueState library = ReadValue(key.get(), "LibraryPath", value);
        if (library == ValueState::Read)
            stored = StoredPath(value, true);
        else if (library == ValueState::Missing &&
                 ReadValue(key.get(), "PackedCatalogItem", value) == ValueState::Read)
            stored = StoredPath(value, false);
    }
    const std::optional<std::string> path = stored ? Expand(*stored) : std::nullopt;
    if (!path || path->empty()) {
        AddError("Could not determine path in " + entry + " for read in GetKeyFile ", "", nullptr, index);
        return std::nullopt;
    }
    return path;
}

bool CLsp::CheckModuleCount(unsigned index) {
    const std::string& catalog = catalogs_[index];
    RegKey key = OpenKey(parameters_.get(), catalog, KEY_READ);
    if (!key) AddError("Error opening " + catalog + " for read in CheckModuleCount.", "", nullptr, index);
    Value value;
    std::optional<DWORD> stored;
    if (key && ReadValue(key.get(), "Num_Catalog_Entries", value) == ValueState::Read &&
        value.type == REG_DWORD && value.data.size() == sizeof(DWORD))
        stored = *reinterpret_cast<const DWORD*>(value.data.data());
    // Entries that cannot be counted say nothing about the stored count.
    const std::optional<DWORD> counted = CountCatalogKeys(catalog);
    if (!counted || stored == counted) return true;
    AddError("Count reads " + (stored ? std::to_string(*stored) : std::string("(unreadable)")) +
                 " but should be " + std::to_string(*counted),
             "", &CLsp::UpdateRegistryCount, index);
    return false;
}

bool CLsp::CheckKeySequence(unsigned index) {
    const std::vector<std::string> names =
        EnumerateLSPKeys(catalogs_[index]).value_or(std::vector<std::string>{});
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!ReadsAs(names[i], static_cast<DWORD>(i + 1))) return false;
    return true;
}

unsigned CLsp::IsValidLsp(unsigned index) {
    unsigned invalid = 0;
    for (const std::string& entry : entries_[index]) {
        const std::optional<std::string> path = GetKeyFile(catalogs_[index], entry, index);
        if (!path) continue;
        switch (CheckLibraryFile(*path, folders_)) {
            case LibraryState::Present:
                AddError(*path + " is valid. ", "", nullptr, index);
                break;
            case LibraryState::Absent:
                AddError(*path + " is an invalid LSP.", *path, &CLsp::RemoveDanglingLSP, index);
                ++invalid;
                break;
            case LibraryState::Unknown:
                break;
        }
    }
    return invalid;
}

std::size_t CLsp::FindErrors() {
    if (scanned_) {
        errors_.clear();
        catalogs_.clear();
        entries_.clear();
        scanned_ = false;
        if (!parameters_) AddError("Network registry keys missing.", "", &CLsp::Unrepairable, 0);
    }
    CheckCatalogs();
    LoadCatalogEntries();
    for (unsigned i = 0; i < catalogs_.size(); ++i) {
        if (!CheckModuleCount(i))
            AddError("Module count incorrect for catalog " + catalogs_[i], "", &CLsp::UpdateRegistryCount, i);
        if (!CheckKeySequence(i))
            AddError("Module count out of sequence for catalog " + catalogs_[i], "", &CLsp::UpdateKeySequence,
                     i);
        IsValidLsp(i);
    }
    scanned_ = true;
    return errors_.size();
}

bool CLsp::FixAll() {
    if (!scanned_) return false;
    bool all = true;
    for (std::size_t record = 0; record < errors_.size(); ++record) {
        const Repair repair = errors_[record].repair;
        if (repair && !(this->*repair)(record)) all = false;
    }
    return all;
}

bool CLsp::SaveBeforeChange() {
    if (save_ == Save::NotYet) save_ = saveBeforeChange_ && saveBeforeChange_() ? Save::Done : Save::Failed;
    return save_ == Save::Done;
}

bool CLsp::UpdateRegistryCount(std::size_t record) {
    if (!scanned_) return false;
    const std::string catalog = CatalogOf(record);
    const std::optional<DWORD> count = CountCatalogKeys(catalog);
    if (!count) return false;  // an uncounted catalog keeps the count it has
    AddError("Counted " + std::to_string(*count), "", nullptr, errors_[record].catalog);
    if (!SaveBeforeChange()) return false;
    RegKey key = OpenKey(parameters_.get(), catalog, KEY_SET_VALUE);
    if (!key) {
        AddError("Could not open " + catalog + " for read in UpdateRegistryCount.", "", nullptr,
                 errors_[record].catalog);
        return false;
    }
    const DWORD value = *count;
    if (RegSetValueExA(key.get(), "Num_Catalog_Entries", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value) != ERROR_SUCCESS)
        return false;
    errors_[record].done = true;
    return true;
}

bool CLsp::UpdateKeySequence(std::size_t record) {
    if (!scanned_) return false;
    const std::string catalog = CatalogOf(record);
    const unsigned index = errors_[record].catalog;
    const std::optional<std::vector<std::string>> names = EnumerateLSPKeys(catalog);
    if (!names) return false;
    RegKey entries;
    for (std::size_t i = 0; i < names->size(); ++i) {
        const std::string& old = (*names)[i];
        const std::string name = EntryName(static_cast<DWORD>(i + 1));
        if (ReadsAs(old, static_cast<DWORD>(i + 1))) {
            AddError(old + " already set to " + name, "", nullptr, index);
            continue;
        }
        if (!SaveBeforeChange()) return false;
        if (!entries) entries = OpenKey(parameters_.get(), EntriesPath(catalog), KEY_READ | KEY_WRITE);
        // The new number must be a key of its own: copying into one that exists would
        // merge two providers into one entry.
        HKEY created = nullptr;
        DWORD disposition = 0;
        const bool made =
            entries && RegCreateKeyExA(entries.get(), name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &created, &disposition) == ERROR_SUCCESS;
        RegKey target(created);
        const bool fresh = made && disposition == REG_CREATED_NEW_KEY;
        const bool copied = fresh && CopyRegistryKey(entries.get(), old, entries.get(), name);
        if (!copied) {
            target.reset();
            if (fresh) SHDeleteKeyA(entries.get(), name.c_str());
            AddError("Could not copy " + old + " to " + name + " in UpdateKeySequence.", "", nullptr, index);
            return false;
        }
        AddError("Copied " + old + " to " + name, "", nullptr, index);
        if (SHDeleteKeyA(entries.get(), old.c_str()) != ERROR_SUCCESS) {
            AddError("Could not delete " + old + " in UpdateKeySequence.", "", nullptr, index);
            return false;
        }
        AddError("Deleted " + old, "", nullptr, index);
    }
    errors_[record].done = true;
    return true;
}

bool CLsp::RemoveDanglingLSP(std::size_t record) {
    if (!scanned_) return false;
    if (errors_[record].done) return true;
    const std::string catalog = CatalogOf(record);
    const std::string path = errors_[record].key;
    const unsigned index = errors_[record].catalog;
    for (const std::string& entry : EnumerateLSPKeys(catalog).value_or(std::vector<std::string>{})) {
        if (GetKeyFile(catalog, entry, index) != path) continue;
        AddError(" Found " + path + " in " + entry + " using RemoveDanglingLSP. ", "", nullptr, index);
        if (!SaveBeforeChange()) return false;
        if (SHDeleteKeyA(parameters_.get(), (EntriesPath(catalog) + "\\" + entry).c_str()) != ERROR_SUCCESS) {
            AddError("Could not remove " + entry + " in RemoveDanglingLSP.", "", nullptr, index);
            return false;
        }
        AddError(" Removed " + path + " in RemoveDanglingLSP ", "", nullptr, index);
        errors_[record].done = true;
        UpdateKeySequence(record);
        UpdateRegistryCount(record);
        return true;
    }
    AddError(path + " not found for removal in RemoveDanglingLSP.", "", nullptr, index);
    return false;
}

}  // namespace qv::engine
