// The backup saves scratch hives (the predefined roots are redirected to scratch keys,
// with the SAM and SECURITY keys Wine lacks created there); the restore is checked with a
// replacer that applies each replacement at once, the way Windows does at its next
// start: it loads the prepared copy into a temporary key, copies it over the hive's
// stand-in and removes the temporary key again.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <fstream>
#include <map>
#include <vector>

#include "common/Handle.h"
#include "common/Registry.h"
#include "common/SystemInfo.h"
#include "engine/repair/hives/HiveBackup.h"
#include "engine/repair/hives/HiveFiles.h"
#include "engine/system/SystemTestSupport.h"

namespace qv::engine {
namespace {

using testing::GetValue;
using testing::KeyExists;
using testing::PutValue;
using testing::RecordingLog;
using testing::ScratchKey;

constexpr char kSid[] = "S-1-5-21-7-7-7-1001";
const char* const kFiles[] = {"SAM", "SECURITY", "SOFTWARE", "SYSTEM", "DEFAULT", "CURRENT_USER"};

bool EnablePrivilegeForTest(const char* name) {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
        return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool enabled = LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid) &&
                         AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) &&
                         GetLastError() == ERROR_SUCCESS;
    return enabled;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder of the test's own below the temporary folder, removed at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "qv_hives_" + std::to_string(GetCurrentProcessId());
        Remove();
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { Remove(); }
    const std::string& Path() const { return path_; }

  private:
    void Remove() {
        WIN32_FIND_DATAA data;
        const FindHandle find(FindFirstFileA((path_ + "\\*").c_str(), &data));
        if (find) {
            do {
                const std::string file = path_ + "\\" + data.cFileName;
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) RemoveFileClearingAttributes(file);
            } while (FindNextFileA(find.get(), &data));
        }
        RemoveDirectoryA(path_.c_str());
    }
    std::string path_;
};

// Applies each replacement at once onto stand-in keys, and records it.
class LoadingHiveReplacer : public IHiveReplacer {
  public:
    struct Call {
        HKEY root;
        std::string subkey, newFile, oldFile;
    };
    std::map<HKEY, HKEY> standIns;  // predefined root -> its stand-in
    std::vector<Call> calls;
    std::vector<std::pair<std::string, std::string>> renames;
    std::string windowsFolder;
    LONG failAt = -1;  // the call that fails, or -1

    LONG ReplaceKey(HKEY root, const std::string& subkey, const std::string& newFile,
                    const std::string& oldFile) override {
        if (static_cast<LONG>(calls.size()) == failAt) return ERROR_ACCESS_DENIED;
        calls.push_back({root, subkey, newFile, oldFile});
        const std::string loaded = "QvHiveLoad" + std::to_string(GetCurrentProcessId());
        LONG status = RegLoadKeyA(HKEY_USERS, loaded.c_str(), newFile.c_str());
        if (status != ERROR_SUCCESS) return status;
        const HKEY target = standIns.at(root);
        SHDeleteKeyA(target, subkey.c_str());
        status = CopyRegistryKey(HKEY_USERS, loaded, target, subkey) ? ERROR_SUCCESS : ERROR_CANTWRITE;
        RegUnLoadKeyA(HKEY_USERS, loaded.c_str());
        return status;
    }
    std::string WindowsFolder() override { return windowsFolder; }
    LONG ScheduleRename(const std::string& hivePath, const std::string& newPath) override {
        renames.emplace_back(hivePath, newPath);
        return ERROR_SUCCESS;
    }
};

// Redirects a predefined root to a key for as long as it lives.
class RootOverride {
  public:
    RootOverride(HKEY root, HKEY target) : root_(root) {
        ok_ = RegOverridePredefKey(root, target) == ERROR_SUCCESS;
    }
    ~RootOverride() { RegOverridePredefKey(root_, nullptr); }
    bool Ok() const { return ok_; }

  private:
    HKEY root_;
    bool ok_ = false;
};

class HivesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(EnablePrivilegeForTest(SE_BACKUP_NAME));
        ASSERT_TRUE(EnablePrivilegeForTest(SE_RESTORE_NAME));
        // Stand-ins of the hives, each with a value naming it.
        for (const char* hive : {"SAM", "SECURITY", "SOFTWARE", "SYSTEM"})
            PutValue(Machine(), hive, "Hive", REG_SZ, hive);
        PutValue(Machine(), "SOFTWARE\\Vendor\\App", "Setting", REG_DWORD, std::string("\x2a\0\0\0", 4));
        PutValue(Users(), ".DEFAULT", "Hive", REG_SZ, "DEFAULT");
        PutValue(Users(), kSid, "Hive", REG_SZ, "USER");
        PutValue(User(), "", "Hive", REG_SZ, "CURRENT");
    }

    HKEY Open(const char* path) {
        RegKey key;
        RegCreateKeyExA(scratch_.Get(), path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
        opened_.push_back(std::move(key));
        return opened_.back().get();
    }
    HKEY Machine() { return machine_ ? machine_ : (machine_ = Open("HKLM")); }
    HKEY Users() { return users_ ? users_ : (users_ = Open("HKU")); }
    HKEY User() { return user_ ? user_ : (user_ = Open("HKCU")); }

    void TearDown() override { opened_.clear(); }

    // Backs up the stand-ins into the folder.
    bool Backup(const std::string& userSid, RecordingLog* log = nullptr) {
        RootOverride machine(HKEY_LOCAL_MACHINE, Machine()), users(HKEY_USERS, Users()),
            user(HKEY_CURRENT_USER, User());
        EXPECT_TRUE(machine.Ok() && users.Ok() && user.Ok());
        return MakeRegistryBackup(folder_.Path(), userSid, log);
    }

    // The value "Hive" the saved file holds at path below its root.
    std::string HiveValue(const std::string& file, const std::string& path = "") {
        const std::string loaded = "QvHiveCheck" + std::to_string(GetCurrentProcessId());
        if (RegLoadKeyA(HKEY_USERS, loaded.c_str(), file.c_str()) != ERROR_SUCCESS) return "<not loadable>";
        DWORD type = 0;
        std::string data;
        GetValue(HKEY_USERS, path.empty() ? loaded : loaded + "\\" + path, "Hive", type, data);
        RegUnLoadKeyA(HKEY_USERS, loaded.c_str());
        while (!data.empty() && data.back() == '\0') data.pop_back();
        return data;
    }

    ScratchKey scratch_{"Hives"};
    ScratchFolder folder_;
    HKEY machine_ = nullptr, users_ = nullptr, user_ = nullptr;
    std::vector<RegKey> opened_;
};

TEST_F(HivesTest, BackupWritesTheSixHives) {
    // An earlier read-only, hidden backup file is replaced.
    WriteFileText(folder_.Path() + "\\SOFTWARE", "old");
    SetFileAttributesA((folder_.Path() + "\\SOFTWARE").c_str(),
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    ASSERT_TRUE(Backup(kSid));
    const std::map<std::string, std::string> expected = {
        {"SAM", "SAM"},       {"SECURITY", "SECURITY"}, {"SOFTWARE", "SOFTWARE"},
        {"SYSTEM", "SYSTEM"}, {"DEFAULT", "DEFAULT"},   {"CURRENT_USER", "USER"},
    };
    for (const auto& [file, hive] : expected)
        EXPECT_EQ(HiveValue(folder_.Path() + "\\" + file), hive) << file;
}

TEST_F(HivesTest, BackupWithoutSidSavesTheWholeCurrentUser) {
    ASSERT_TRUE(Backup(""));
    EXPECT_EQ(HiveValue(folder_.Path() + "\\CURRENT_USER"), "CURRENT");
}

TEST_F(HivesTest, BackupStopsAtTheFirstMissingHive) {
    ASSERT_EQ(SHDeleteKeyA(Machine(), "SOFTWARE"), ERROR_SUCCESS);
    RecordingLog log;
    EXPECT_FALSE(Backup(kSid, &log));
    EXPECT_TRUE(FileExists(folder_.Path() + "\\SECURITY"));
    EXPECT_FALSE(FileExists(folder_.Path() + "\\SOFTWARE"));
    EXPECT_FALSE(FileExists(folder_.Path() + "\\SYSTEM"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].find("Could not save the registry hive SOFTWARE"), 0u) << log.lines[0];
}

TEST_F(HivesTest, RestorePreparesCopiesAndReplacesEveryHive) {
    ASSERT_TRUE(Backup(kSid));
    // Leftovers of an earlier restore that did not complete.
    for (const char* file : kFiles) {
        WriteFileText(folder_.Path() + "\\" + file + ".bak", "old hive");
        WriteFileText(folder_.Path() + "\\" + file + ".res.LOG", "old log");
        SetFileAttributesA((folder_.Path() + "\\" + file + ".bak").c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // Changes after the backup, which the restore takes back.
    PutValue(Machine(), "SOFTWARE\\Vendor\\App", "Setting", REG_DWORD, std::string("\x01\0\0\0", 4));
    PutValue(Machine(), "SOFTWARE\\Added", "New", REG_SZ, "x");

    LoadingHiveReplacer replacer;
    replacer.standIns = {{HKEY_LOCAL_MACHINE, Machine()}, {HKEY_USERS, Users()}, {HKEY_CURRENT_USER, User()}};
    RecordingLog log;
    ASSERT_TRUE(RestoreRegistryBackup(folder_.Path(), kSid, replacer, &log));

    ASSERT_EQ(replacer.calls.size(), 6u);
    const std::pair<HKEY, std::string> keys[] = {
        {HKEY_LOCAL_MACHINE, "SAM"},    {HKEY_LOCAL_MACHINE, "SECURITY"}, {HKEY_LOCAL_MACHINE, "SOFTWARE"},
        {HKEY_LOCAL_MACHINE, "SYSTEM"}, {HKEY_USERS, ".DEFAULT"},         {HKEY_USERS, kSid},
    };
    for (size_t i = 0; i < 6; ++i) {
        const std::string file = folder_.Path() + "\\" + kFiles[i];
        EXPECT_EQ(replacer.calls[i].root, keys[i].first) << kFiles[i];
        EXPECT_EQ(replacer.calls[i].subkey, keys[i].second) << kFiles[i];
        EXPECT_EQ(replacer.calls[i].newFile, file + ".res");
        EXPECT_EQ(replacer.calls[i].oldFile, file + ".bak");
        EXPECT_EQ(ReadFileText(file + ".res"), ReadFileText(file)) << kFiles[i];
        EXPECT_FALSE(FileExists(file + ".bak")) << kFiles[i];
        EXPECT_FALSE(FileExists(file + ".res.LOG")) << kFiles[i];
    }
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(GetValue(Machine(), "SOFTWARE\\Vendor\\App", "Setting", type, data));
    EXPECT_EQ(data, std::string("\x2a\0\0\0", 4));
    EXPECT_FALSE(KeyExists(Machine(), "SOFTWARE\\Added"));
    EXPECT_EQ(log.lines.front(), "Restoring the registry backup in " + folder_.Path());
    EXPECT_EQ(log.lines.back(), "\tScheduled the replacement from " + folder_.Path() + "\\CURRENT_USER");
}

TEST_F(HivesTest, RestoreWithoutSidReplacesTheCurrentUser) {
    ASSERT_TRUE(Backup(""));
    LoadingHiveReplacer replacer;
    replacer.standIns = {
        {HKEY_LOCAL_MACHINE, Machine()}, {HKEY_USERS, Users()}, {HKEY_CURRENT_USER, Open("HKCU2")}};
    ASSERT_TRUE(RestoreRegistryBackup(folder_.Path(), "", replacer, nullptr));
    EXPECT_EQ(replacer.calls.back().root, HKEY_CURRENT_USER);
    EXPECT_EQ(replacer.calls.back().subkey, "");
}

// Any missing file: "0", nothing prepared or scheduled, and the log names the file.
TEST_F(HivesTest, MissingFileSchedulesNothing) {
    ASSERT_TRUE(Backup(kSid));
    for (const char* missing : kFiles) {
        const std::string path = folder_.Path() + "\\" + missing;
        const std::string saved = ReadFileText(path);
        ASSERT_TRUE(DeleteFileA(path.c_str()));
        LoadingHiveReplacer replacer;
        RecordingLog log;
        EXPECT_FALSE(RestoreRegistryBackup(folder_.Path(), kSid, replacer, &log)) << missing;
        EXPECT_TRUE(replacer.calls.empty()) << missing;
        for (const char* file : kFiles)
            EXPECT_FALSE(FileExists(folder_.Path() + "\\" + file + ".res")) << file;
        EXPECT_EQ(log.lines.back(), "\tMissing backup file " + path);
        WriteFileText(path, saved);
    }
}

TEST_F(HivesTest, FailedReplacementIsReported) {
    ASSERT_TRUE(Backup(kSid));
    LoadingHiveReplacer replacer;
    replacer.standIns = {{HKEY_LOCAL_MACHINE, Machine()}, {HKEY_USERS, Users()}, {HKEY_CURRENT_USER, User()}};
    replacer.failAt = 2;
    RecordingLog log;
    EXPECT_FALSE(RestoreRegistryBackup(folder_.Path(), kSid, replacer, &log));
    EXPECT_EQ(replacer.calls.size(), 2u);
    EXPECT_EQ(log.lines.back(),
              "\tCould not schedule the replacement from " + folder_.Path() + "\\SOFTWARE: 5");
}

TEST_F(HivesTest, Windows9xSavesAndRenamesOneFile) {
    SetOsFamilyOverride(OsFamily::Win9x);
    const bool saved = Backup("");
    LoadingHiveReplacer replacer;
    replacer.windowsFolder = folder_.Path();
    const bool restored = RestoreRegistryBackup(folder_.Path(), "", replacer, nullptr);
    SetOsFamilyOverride(OsFamily::Detect);

    ASSERT_TRUE(saved);
    EXPECT_EQ(HiveValue(folder_.Path() + "\\SYSTEM", "SOFTWARE"), "SOFTWARE");
    EXPECT_FALSE(FileExists("C:\\REGIHIVE.BAK"));
    ASSERT_TRUE(restored);
    ASSERT_EQ(replacer.renames.size(), 1u);
    EXPECT_EQ(replacer.renames[0].first, folder_.Path() + "\\SYSTEM.DAT");
    EXPECT_EQ(replacer.renames[0].second, folder_.Path() + "\\SYSTEM.res");
    EXPECT_EQ(ReadFileText(folder_.Path() + "\\SYSTEM.res"), ReadFileText(folder_.Path() + "\\SYSTEM"));
}

TEST(HiveFilesTest, ReplacingHelpersClearProtectingAttributes) {
    ScratchFolder folder;
    const std::string a = folder.Path() + "\\a", b = folder.Path() + "\\b", c = folder.Path() + "\\c";
    WriteFileText(a, "new");
    WriteFileText(b, "old");
    SetFileAttributesA(b.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(CopyFileReplacing(b, a));
    EXPECT_EQ(ReadFileText(b), "new");
    SetFileAttributesA(b.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(MoveFileReplacing(b, a));
    EXPECT_FALSE(FileExists(a));
    EXPECT_TRUE(MoveFileReplacing(c, b));
    EXPECT_EQ(ReadFileText(c), "new");
    EXPECT_EQ(RemoveFileClearingAttributes(folder.Path() + "\\missing"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(CopyFileReplacing(b, folder.Path() + "\\missing"));
}

}  // namespace
}  // namespace qv::engine
