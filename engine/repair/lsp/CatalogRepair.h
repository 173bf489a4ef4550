// Repair of the Winsock catalogs as the registry stores them, for the command LSPFix.
//
// Below HKLM\System\CurrentControlSet\Services\Winsock2\Parameters the values
// "Current_Namespace_Catalog" and "Current_Protocol_Catalog" name the two current
// catalog keys. Each holds "Num_Catalog_Entries" and, in "Catalog_Entries", one key per
// entry named by its number in twelve digits (000000000001, 000000000002, ...). An
// entry names its provider library in "LibraryPath" (name-space entries) or at the
// start of "PackedCatalogItem" (protocol entries). A catalog is damaged when:
//
//   an entry's library is gone     Catalog_Entries\000000000002  C:\gone\lsp.dll
//                                  -> the entry is removed, the rest renumbered
//   the count is wrong             Num_Catalog_Entries 5 with 3 entries -> 3
//   the numbers have gaps          000000000001, 000000000003 -> 000000000001, 000000000002
//
// CLsp checks (FindErrors) and then repairs (FixAll). Its error list is the log of
// both: every finding and every step is a record, and a record that needs repair
// carries the repair. Nothing is judged on what cannot be read: an entry whose key or
// path cannot be read is kept, a catalog whose entries cannot be counted keeps its
// count, and a library counts as missing only when the system says the file is not
// there. Before the first change the caller's save runs; when it fails, nothing is
// changed. Renumbering makes only new keys and removes an old one only after it was
// copied whole; it stops at the first step that fails.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Handle.h"

namespace qv::engine {

inline constexpr char kWinsockParametersKey[] = "System\\CurrentControlSet\\Services\\Winsock2\\Parameters";

// Where library files are looked for besides their own path.
struct LibraryFolders {
    std::string system;  // the system folder ("C:\WINDOWS\system32")
    std::string wow64;   // the 32-bit system folder of a 64-bit system; empty on others
};

// The system's own folders.
LibraryFolders SystemLibraryFolders();

enum class LibraryState {
    Present,
    Absent,   // the system reports the file (or its folder) as not there
    Unknown,  // anything else: a relative path, access denied, a network failure
};

// Whether the library file at path is there. The catalogs in the registry are those
// of 32-bit programs, whose "system32" is the 32-bit system folder of a 64-bit system:
// a path in the system folder also counts as present when the file is in folders.wow64.
LibraryState CheckLibraryFile(const std::string& path, const LibraryFolders& folders);

class CLsp {
  public:
    using Repair = bool (CLsp::*)(std::size_t record);

    struct LspError {
        std::string message;
        Repair repair = nullptr;
        bool done = false;     // true from the start for records without repair
        unsigned catalog = 0;  // index into the catalog names
        std::string key;       // the library path an "invalid LSP" record removes
    };

    // Opens the Parameters key for reading. saveBeforeChange runs once, before the first
    // change to the registry; when it answers false no repair changes anything.
    CLsp(std::function<bool()> saveBeforeChange, LibraryFolders folders);
    ~CLsp();
    CLsp(const CLsp&) = delete;
    CLsp& operator=(const CLsp&) = delete;

    // Checks both catalogs; the number of records (informational ones included).
    std::size_t FindErrors();
    // Runs every record's repair (records added meanwhile too). False when one failed
    // or FindErrors has not run. Side effects: deletes, creates and renumbers entry
    // keys and rewrites Num_Catalog_Entries below the Parameters key.
    bool FixAll();
    std::size_t AddError(std::string message, std::string key, Repair repair, unsigned catalog);

    const std::vector<LspError>& Errors() const { return errors_; }
    // True once the save before the first change was tried and failed.
    bool SaveFailed() const { return save_ == Save::Failed; }

    // Repairs, each for the record at that index.
    bool UpdateRegistryCount(std::size_t record);
    bool UpdateKeySequence(std::size_t record);
    bool RemoveDanglingLSP(std::size_t record);
    bool Unrepairable(std::size_t record);

  private:
    enum class Save { NotYet, Done, Failed };

    void CheckCatalogs();
    void LoadCatalogEntries();
    // The entry key names in enumeration order; nothing (and a record naming `step`)
    // when they cannot all be read.
    std::optional<std::vector<std::string>> ReadEntryNames(const std::string& catalog, const char* step);
    // The number of entry keys; nothing when they cannot be counted.
    std::optional<DWORD> CountCatalogKeys(const std::string& catalog);
    // The entry key names in enumeration order; nothing when they cannot all be read.
    std::optional<std::vector<std::string>> EnumerateLSPKeys(const std::string& catalog);
    // The entry's library path, expanded; nothing when it cannot be read whole.
    std::optional<std::string> GetKeyFile(const std::string& catalog, const std::string& entry,
                                          unsigned index);
    bool CheckModuleCount(unsigned index);
    bool CheckKeySequence(unsigned index);
    unsigned IsValidLsp(unsigned index);
    bool SaveBeforeChange();
    const std::string& CatalogOf(std::size_t record) const { return catalogs_[errors_[record].catalog]; }

    RegKey parameters_;
    std::function<bool()> saveBeforeChange_;
    LibraryFolders folders_;
    Save save_ = Save::NotYet;
    bool scanned_ = false;
    std::vector<LspError> errors_;
    std::vector<std::string> catalogs_;
    std::vector<std::vector<std::string>> entries_;
};

}  // namespace qv::engine
