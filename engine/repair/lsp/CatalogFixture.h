// Winsock catalogs in the registry for tests: a scratch key stands in for
// HKEY_LOCAL_MACHINE while the fixture lives, and the provider libraries lie in a
// scratch folder.
//
// An entry is written as "number=library": the number becomes the entry key's twelve
// digits, the library one of
//   a, b, c        a file that exists (<folder>\a.dll ...)
//   gone, gone2    a file that does not
// or an entry whose path cannot be read whole, every one of which would name a missing
// file if it were misread:
//   denied         the entry key refuses everyone
//   dword          LibraryPath is a number
//   long           LibraryPath is 1500 characters long
//   empty          LibraryPath is empty
//   nonul          PackedCatalogItem has no NUL
//   packedsz       PackedCatalogItem is a string value
//   relative       PackedCatalogItem names "gone.dll" without a folder
//   novalue        the entry key has no value
#pragma once

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/testing/TestFolders.h"
#include "engine/repair/registry/RegistryTestSupport.h"

namespace qv::engine::lsptest {

inline constexpr char kParameters[] = "System\\CurrentControlSet\\Services\\Winsock2\\Parameters";
inline constexpr char kNameSpaceCatalog[] = "NameSpace_Catalog5";
inline constexpr char kProtocolCatalog[] = "Protocol_Catalog9";

class CatalogFixture {
  public:
    explicit CatalogFixture(const std::string& name)
        : scratch_(name), machine_(HKEY_LOCAL_MACHINE, scratch_.Get()) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "QvCatalog-" + name + "-" + std::to_string(GetCurrentProcessId());
        qv::testing::RemoveTree(folder_);
        CreateDirectoryA(folder_.c_str(), nullptr);
        for (const char* file : {"a", "b", "c"}) WriteTextFile(Library(file), "");
    }
    ~CatalogFixture() { qv::testing::RemoveTree(folder_); }
    CatalogFixture(const CatalogFixture&) = delete;
    CatalogFixture& operator=(const CatalogFixture&) = delete;

    std::string Library(const std::string& code) const { return folder_ + "\\" + code + ".dll"; }
    const std::string& Folder() const { return folder_; }
    HKEY Machine() const { return scratch_.Get(); }

    // The two current catalogs: a healthy name-space catalog of a and b, and the
    // protocol catalog with these entries and count (none: no count value;
    // entriesKey false: no Catalog_Entries key).
    void Build(const std::vector<std::string>& protocolEntries, std::optional<DWORD> count,
               bool entriesKey = true) {
        using namespace registrytest;
        PutValue(Machine(), kParameters, "Current_Namespace_Catalog", REG_SZ,
                 std::string(kNameSpaceCatalog) + '\0');
        PutValue(Machine(), kParameters, "Current_Protocol_Catalog", REG_SZ,
                 std::string(kProtocolCatalog) + '\0');
        WriteCatalog(kNameSpaceCatalog, {"1=a", "2=b"}, 2, true, true);
        WriteCatalog(kProtocolCatalog, protocolEntries, count, entriesKey, false);
    }

    // Everything below the Parameters key, value bytes included.
    std::map<std::string, std::string> Tree() const { return registrytest::ReadTree(Machine(), kParameters); }

    // The protocol catalog's entries as "number=library" (library codes where the
    // path is one of the fixture's files, "?" where it cannot be read) and its count.
    std::vector<std::string> ProtocolEntries() const {
        std::vector<std::string> described;
        const std::string entries = std::string(kParameters) + "\\" + kProtocolCatalog + "\\Catalog_Entries";
        RegKey key;
        if (RegOpenKeyExA(Machine(), entries.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
            return described;
        char name[256];
        for (DWORD index = 0;; ++index) {
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            described.push_back(std::to_string(std::strtoul(name, nullptr, 10)) + "=" +
                                Describe(key.get(), name));
        }
        return described;
    }
    std::optional<DWORD> ProtocolCount() const {
        DWORD value = 0, size = sizeof value, type = 0;
        const std::string catalog = std::string(kParameters) + "\\" + kProtocolCatalog;
        if (RegGetValueA(Machine(), catalog.c_str(), "Num_Catalog_Entries", RRF_RT_ANY, &type, &value,
                         &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return std::nullopt;
        return value;
    }

    // Lets nobody create keys in the protocol catalog's Catalog_Entries (reading stays
    // allowed); false when keys can still be made there.
    bool DenyNewEntries() {
        // Everyone: KEY_CREATE_SUB_KEY denied, everything allowed.
        LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
                "D:(D;;0x4;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, descriptor.Receive(), nullptr))
            return false;
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        GetSecurityDescriptorDacl(descriptor.get(), &present, &acl, &defaulted);
        const std::string entries = std::string(kParameters) + "\\" + kProtocolCatalog + "\\Catalog_Entries";
        const bool set = acl && registrytest::SetDacl(Machine(), entries, acl);
        if (!set) return false;
        RegKey probe;
        return RegOpenKeyExA(Machine(), entries.c_str(), 0, KEY_CREATE_SUB_KEY, probe.Receive()) !=
               ERROR_SUCCESS;
    }

  private:
    void WriteCatalog(const std::string& catalog, const std::vector<std::string>& entries,
                      std::optional<DWORD> count, bool entriesKey, bool nameSpace) {
        using namespace registrytest;
        const std::string path = std::string(kParameters) + "\\" + catalog;
        PutKey(Machine(), path);
        if (count)
            PutValue(Machine(), path, "Num_Catalog_Entries", REG_DWORD,
                     std::string(reinterpret_cast<const char*>(&*count), 4));
        if (!entriesKey) return;
        PutKey(Machine(), path + "\\Catalog_Entries");
        for (const std::string& entry : entries) {
            const std::size_t equals = entry.find('=');
            char number[16];
            std::snprintf(number, sizeof number, "%012lu", std::strtoul(entry.c_str(), nullptr, 10));
            const std::string key = path + "\\Catalog_Entries\\" + number;
            WriteEntry(key, entry.substr(equals + 1), nameSpace);
        }
    }

    void WriteEntry(const std::string& key, const std::string& code, bool nameSpace) {
        using namespace registrytest;
        using namespace std::string_literals;
        const std::string gone = Library("gone");
        if (code == "dword") return PutValue(Machine(), key, "LibraryPath", REG_DWORD, "\x01\0\0\0"s);
        if (code == "long")
            return PutValue(Machine(), key, "LibraryPath", REG_SZ,
                            "C:\\" + std::string(1500, 'x') + ".dll\0"s);
        if (code == "empty") return PutValue(Machine(), key, "LibraryPath", REG_SZ, "\0"s);
        if (code == "nonul") return PutValue(Machine(), key, "PackedCatalogItem", REG_BINARY, gone);
        if (code == "packedsz") return PutValue(Machine(), key, "PackedCatalogItem", REG_SZ, gone + '\0');
        if (code == "relative")
            return PutValue(Machine(), key, "PackedCatalogItem", REG_BINARY,
                            "gone.dll\0"s + std::string(600, '\0'));
        if (code == "novalue") return PutKey(Machine(), key);
        if (code == "denied") {
            PutValue(Machine(), key, "PackedCatalogItem", REG_BINARY, gone + '\0');
            scratch_.Deny(key);
            return;
        }
        if (nameSpace) return PutValue(Machine(), key, "LibraryPath", REG_SZ, Library(code) + '\0');
        // A protocol entry: the path, its NUL, and the rest of the packed record.
        PutValue(Machine(), key, "PackedCatalogItem", REG_BINARY,
                 Library(code) + '\0' + std::string(600, '\x11'));
    }

    std::string Describe(HKEY entries, const std::string& name) const {
        char data[4096] = {};
        DWORD size = sizeof data - 1;
        if (RegGetValueA(entries, name.c_str(), "PackedCatalogItem", RRF_RT_REG_BINARY, nullptr, data,
                         &size) != ERROR_SUCCESS)
            return "?";
        const std::string path = data;
        const std::string prefix = folder_ + "\\";
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() < prefix.size() + 4) return "?";
        return path.substr(prefix.size(), path.size() - prefix.size() - 4);
    }

    registrytest::ScratchKey scratch_;
    registrytest::RootOverride machine_;
    std::string folder_;
};

}  // namespace qv::engine::lsptest
