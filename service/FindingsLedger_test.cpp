// The findings the service keeps: how a removal is keyed and its object identified,
// and the bound of a user's findings.
#include "service/FindingsLedger.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/Paths.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

TEST(FindingsLedger, RegistryKeysByTheirCanonicalName) {
    const struct {
        const char* name;
        const char* canonical;
    } rows[] = {
        {"HKLM\\Software\\X", "HKEY_LOCAL_MACHINE\\SOFTWARE\\X"},
        {"hkey_local_machine\\software\\x\\", "HKEY_LOCAL_MACHINE\\SOFTWARE\\X"},
        {"HKCU\\\\Software\\\\x", "HKEY_CURRENT_USER\\SOFTWARE\\X"},
        {"HKCR\\CLSID\\{A}", "HKEY_CLASSES_ROOT\\CLSID\\{A}"},
        {"HKU\\S-1-5-18", "HKEY_USERS\\S-1-5-18"},
        {"Software\\X", ""},  // no root
        {"HKXX\\Software", ""},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(row.canonical, CanonicalRegistryKey(row.name)) << row.name;
}

// Each removal's key: its object canonical, its other words as they are; what is not
// a removal, or a malformed one, is not keyed. A file is known by what it is.
TEST(FindingsLedger, RemovalsAreKeyedByTheirObject) {
    ScratchFolder folder("QvLedger");
    const std::string file = folder + "\\Found.exe";
    std::ofstream(file, std::ios::binary) << "found";
    const struct {
        const char* what;
        std::vector<std::string> words;
        bool known;
        std::string key;
    } rows[] = {
        {"a file",
         {"QuarantineFile", file},
         true,
         "QuarantineFile\t" + LowerAnsi(folder.path()) + "\\found.exe"},
        {"a process image", {"QuarantineFile", "Bad.EXE"}, true, "QuarantineFile\tbad.exe"},
        {"a deletion",
         {"QuarantineFile", file, "DELETE"},
         true,
         "QuarantineFile\t" + LowerAnsi(folder.path()) + "\\found.exe\tDELETE"},
        {"a relative path", {"QuarantineFile", "a\\b.exe"}, false, ""},
        {"a share", {"QuarantineFile", "\\\\server\\share\\x"}, false, ""},
        {"a stream", {"QuarantineFile", file + ":s"}, false, ""},
        {"a key",
         {"RegKeyQuarantine", "HKLM\\Software\\X"},
         true,
         "RegKeyQuarantine\tHKEY_LOCAL_MACHINE\\SOFTWARE\\X"},
        {"a value",
         {"RegValueQuarantine", "hklm\\software\\x", "V", "", ""},
         true,
         "RegValueQuarantine\tHKEY_LOCAL_MACHINE\\SOFTWARE\\X\tV\t\t"},
        {"a key without root", {"RegKeyQuarantine", "Software\\X"}, false, ""},
        {"a cookie", {"QuarantineCookie", "Root@Ads.txt"}, true, "QuarantineCookie\troot@ads.txt"},
        {"a cookie elsewhere", {"QuarantineCookie", "..\\..\\x.exe"}, false, ""},
        {"a provider", {"DeRegisterLsp", "1001", "c:\\x.dll"}, true, "DeRegisterLsp\t1001\tc:\\x.dll"},
        {"too many words", {"QuarantineCookie", "a", "b"}, false, ""},
        {"no removal", {"SetOption", "x", "y"}, false, ""},
    };
    for (const auto& row : rows) {
        const RemovalTarget target = IdentifyRemoval(row.words);
        EXPECT_EQ(row.known, target.known) << row.what << ": " << target.why;
        if (row.known) {
            EXPECT_EQ(row.key, target.key) << row.what;
        }
    }
    // A file by volume and id, size and time; the same file by another name is the same.
    const RemovalTarget found = IdentifyRemoval({"QuarantineFile", file});
    EXPECT_EQ(0u, found.identity.rfind("file ", 0)) << found.identity;
    EXPECT_EQ(found.identity, IdentifyRemoval({"QuarantineFile", folder + "\\.\\found.exe"}).identity);
    EXPECT_EQ(0u, IdentifyRemoval({"QuarantineFile", folder.path()}).identity.rfind("folder ", 0));
    EXPECT_EQ("", IdentifyRemoval({"QuarantineFile", folder + "\\missing.exe"}).identity);
}

// A user keeps at most kMaxFindingsPerUser findings: the oldest go first. A removal
// is checked against the user's own findings only.
TEST(FindingsLedger, AUsersFindingsAreBounded) {
    const std::string user = "S-1-5-21-0-0-" + std::to_string(GetCurrentProcessId());
    const std::string other = user + "-1";
    const auto cookie = [](std::size_t n) {
        return std::vector<std::string>{"QuarantineCookie", "c" + std::to_string(n) + ".txt"};
    };
    for (std::size_t n = 0; n <= kMaxFindingsPerUser; ++n) RecordFinding(user, cookie(n));
    std::string why;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckRemoval(user, cookie(0), why)) << "the oldest went";
    EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, cookie(1), why)) << why;
    EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, cookie(kMaxFindingsPerUser), why)) << why;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckRemoval(other, cookie(1), why)) << "another user's";
    ForgetRemoval(user, cookie(1));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckRemoval(user, cookie(1), why)) << "forgotten once removed";
    FlushFindings();
    DeleteFileA((FindingsFolder() + "\\" + user + ".txt").c_str());
}

}  // namespace
}  // namespace qv::service
