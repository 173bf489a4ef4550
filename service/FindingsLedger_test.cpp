// The findings the service keeps: how a removal is keyed and its object identified,
// and the bound of a user's findings.
#include "service/FindingsLedger.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Paths.h"
#include "service/ServiceData.h"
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
        return std::vector<std::string>{"RegKeyQuarantine", "HKLM\\Software\\QvBound\\" + std::to_string(n)};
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

// A found file whose place another file took since (a hard link to it, or one renamed
// over the found name) is not what was found; nor is a file by a name that only
// looks alike. The found file itself still is.
TEST(FindingsLedger, AnotherFileAtTheFoundNameIsRefused) {
    ScratchFolder folder("QvLedgerSwap");
    const std::string user = "S-1-5-21-1-1-" + std::to_string(GetCurrentProcessId());
    const std::string found = folder + "\\found.exe";
    const std::string other = folder + "\\other.dat";
    const auto write = [](const std::string& path, const char* text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    const auto removal = [](const std::string& path) {
        return std::vector<std::string>{"QuarantineFile", path};
    };
    std::string why;
    const struct {
        const char* what;
        std::function<bool()> swap;
    } swaps[] = {
        {"a hard link to another file",
         [&] {
             return DeleteFileA(found.c_str()) && CreateHardLinkA(found.c_str(), other.c_str(), nullptr);
         }},
        {"another file renamed over it",
         [&] { return MoveFileExA(other.c_str(), found.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; }},
    };
    for (const auto& row : swaps) {
        DeleteFileA(found.c_str());
        write(found, "found bytes");
        write(other, "found bytes");  // the same size, even
        RecordFinding(user, removal(found));
        ASSERT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, removal(found), why)) << row.what << ": " << why;
        ASSERT_TRUE(row.swap()) << row.what << ": " << GetLastError();
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckRemoval(user, removal(found), why)) << row.what;
        ForgetRemoval(user, removal(found));
        DeleteFileA(other.c_str());
    }
    // Names that reach the found file but are not the name the scan reported.
    DeleteFileA(found.c_str());
    write(found, "found again");
    RecordFinding(user, removal(found));
    for (const std::string& alike : {"\\\\?\\" + found, folder + "\\.\\found.exe",
                                     folder + "\\x\\..\\found.exe", found + "::$DATA", found + "."}) {
        EXPECT_NE(DWORD(ERROR_SUCCESS), CheckRemoval(user, removal(alike), why)) << alike;
    }
    EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, removal(found), why)) << why;
    FlushFindings();
    DeleteFileA((FindingsFolder() + "\\" + user + ".txt").c_str());
}

// A cookie is the file of its name in the cookie folder the scan read: with the folder
// set elsewhere since, a file of the same name there is not it.
TEST(FindingsLedger, ACookieIsTheFileOfTheFolderItWasFoundIn) {
    ScratchFolder cookies("QvLedgerCookies");
    ScratchFolder elsewhere("QvLedgerElsewhere");
    const std::string user = "S-1-5-21-2-2-" + std::to_string(GetCurrentProcessId());
    std::ofstream(cookies + "\\user@ads[1].txt", std::ios::binary) << "cookie";
    std::ofstream(elsewhere + "\\user@ads[1].txt", std::ios::binary) << "precious";
    const std::vector<std::string> removal = {"QuarantineCookie", "user@ads[1].txt"};
    RecordFinding(user, removal, {cookies.path()});
    std::string why;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckRemoval(user, removal, why, nullptr, {elsewhere.path()}))
        << why;
    EXPECT_NE(DWORD(ERROR_SUCCESS), CheckRemoval(user, removal, why, nullptr, {""})) << "no folder";
    EXPECT_NE(DWORD(ERROR_SUCCESS), CheckRemoval(user, removal, why, nullptr, {"relative"}))
        << "no full path";
    EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, removal, why, nullptr, {cookies.path()})) << why;
    FlushFindings();
    DeleteFileA((FindingsFolder() + "\\" + user + ".txt").c_str());
}

// Registry names that look like a found key's but name another key (or none) are
// refused; the found key by any spelling of its canonical name passes.
TEST(FindingsLedger, LookAlikeRegistryNamesAreOtherKeys) {
    const std::string user = "S-1-5-21-3-3-" + std::to_string(GetCurrentProcessId());
    const auto key = [](const std::string& name) {
        return std::vector<std::string>{"RegKeyQuarantine", name};
    };
    RecordFinding(user, key("HKEY_CURRENT_USER\\Software\\QvBad"));
    std::string why;
    for (const char* same :
         {"HKCU\\Software\\QvBad", "hkey_current_user\\software\\qvbad\\", "HKCU\\\\Software\\\\QvBad"})
        EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, key(same), why)) << same << ": " << why;
    for (const char* other : {
             "HKLM\\Software\\QvBad",
             "HKEY_USERS\\S-1-5-18\\Software\\QvBad",
             "HKCU\\Software\\Wow6432Node\\QvBad",
             "HKCU\\Software\\QvBad\\..\\..\\Software\\Victim",
             "HKCU\\Software",
             "\\\\?\\HKCU\\Software\\QvBad",
             "\\Registry\\User\\Software\\QvBad",
             "HKCU\\Software\\QvBad ",
         })
        EXPECT_NE(DWORD(ERROR_SUCCESS), CheckRemoval(user, key(other), why)) << other;
    // HKEY_CURRENT_USER of another engine user (MiscUserSID) is another hive.
    const EnginePlace mine{"", user}, system{"", "S-1-5-18"};
    RecordFinding(user, key("HKCU\\Software\\QvMine"), mine);
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED),
              CheckRemoval(user, key("HKCU\\Software\\QvMine"), why, nullptr, system));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckRemoval(user, key("HKCU\\Software\\QvMine"), why));
    EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, key("HKCU\\Software\\QvMine"), why, nullptr, mine))
        << why;
    FlushFindings();
    DeleteFileA((FindingsFolder() + "\\" + user + ".txt").c_str());
}

// A findings file that is damaged (lines cut short, no tab, bad escapes, NULs, a
// removal line for nothing, a huge key) loses only its bad lines: the good ones serve,
// and new findings are kept.
TEST(FindingsLedger, ADamagedFindingsFileLosesOnlyItsBadLines) {
    const std::string user = "S-1-5-21-4-4-" + std::to_string(GetCurrentProcessId());
    const std::string file = FindingsFolder() + "\\" + user + ".txt";
    CreateDirectoryA(ServiceDataFolder().c_str(), nullptr);
    CreateDirectoryA(FindingsFolder().c_str(), nullptr);
    const std::string good =
        "+\tRegKeyQuarantine%09HKEY_LOCAL_MACHINE\\SOFTWARE\\QVGOOD\tkey "
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\QVGOOD\n";
    std::ofstream(file, std::ios::binary)
        << "garbage\n+\n+\tno tab\n-\tnothing\n%%%\n"
        << std::string("+\t\0\t\0\n", 6) << "+\t" << std::string(100000, 'k') << "\tx\n"
        << good
        << "+\tRegKeyQuarantine%09HKEY_LOCAL_MACHINE\\SOFTWARE\\QVCUT\tkey "
           "HKEY_LOCAL_MACHINE\\SOFTWARE\\QVCUT";
    ASSERT_TRUE(FileExists(file)) << file;
    std::string why;
    const std::vector<std::string> kept = {"RegKeyQuarantine", "HKLM\\Software\\QvGood"};
    const std::vector<std::string> cut = {"RegKeyQuarantine", "HKLM\\Software\\QvCut"};
    const std::vector<std::string> fresh = {"RegKeyQuarantine", "HKLM\\Software\\QvFresh"};
    EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, kept, why)) << why;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckRemoval(user, cut, why)) << "a line cut short";
    RecordFinding(user, fresh);
    EXPECT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, fresh, why)) << why;
    FlushFindings();
    DeleteFileA(file.c_str());
}

// While the service holds the handle through which it identified a found file (until
// the removal is done), the folders above it keep their names: no folder of another
// file can be put at the found path meanwhile.
TEST(FindingsLedger, TheHeldFileKeepsTheFoldersAboveIt) {
    ScratchFolder folder("QvLedgerHeld");
    const std::string user = "S-1-5-21-5-5-" + std::to_string(GetCurrentProcessId());
    const std::string parent = folder + "\\found here";
    const std::string found = parent + "\\found.exe";
    CreateDirectoryA(parent.c_str(), nullptr);
    std::ofstream(found, std::ios::binary) << "found";
    const std::vector<std::string> removal = {"QuarantineFile", found};
    RecordFinding(user, removal);
    std::string why;
    {
        HeldObject held;
        ASSERT_EQ(DWORD(ERROR_SUCCESS), CheckRemoval(user, removal, why, &held)) << why;
        ASSERT_TRUE(held);
        EXPECT_FALSE(MoveFileA(parent.c_str(), (folder + "\\moved").c_str()))
            << "the found file's folder moved";
        EXPECT_FALSE(MoveFileA(folder.path().c_str(), (folder + " moved").c_str())) << "a folder above moved";
    }
    // Once it is let go, the folder may move again.
    EXPECT_TRUE(MoveFileA(parent.c_str(), (folder + "\\moved").c_str())) << GetLastError();
    FlushFindings();
    DeleteFileA((FindingsFolder() + "\\" + user + ".txt").c_str());
}

}  // namespace
}  // namespace qv::service
