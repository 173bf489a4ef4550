#include "engine/repair/quarantine/FileQuarantine.h"

#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv::engine;
using namespace qv::engine::test;

namespace {

const std::string kBinary("MZ\x90\0\x03\0\r\n\x1a\n|\xff", 12);

// The restart's pending moves (REG_MULTI_SZ), read whole; the test puts back what was
// there before it.
std::string PendingRenames() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return {};
    std::string data(1 << 16, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS)
        size = 0;
    RegCloseKey(key);
    data.resize(size);
    return data;
}

void SetPendingRenames(const std::string& data) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                            KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    if (data.empty())
        RegDeleteValueA(key, "PendingFileRenameOperations");
    else
        RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
}

}  // namespace

TEST_F(QuarantineTest, FileRoundTripLeavesTheTreeByteIdentical) {
    WriteAll(user_ + "\\Bad\\bad.bin", kBinary);
    WriteAll(user_ + "\\Bad\\keep.txt", "keep");
    SetFileAttributesA((user_ + "\\Bad\\bad.bin").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    const auto before = Tree(user_);

    EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, user_ + "\\Bad\\bad.bin"));
    EXPECT_FALSE(PathExists(user_ + "\\Bad\\bad.bin"));
    EXPECT_EQ(ReadAll(Item(0)), kBinary);
    EXPECT_EQ(ReadAll(Record(0)), "file|0|" + user_ + "\\Bad\\bad.bin");
    EXPECT_TRUE(log_.Has("\tFile item: Path: " + user_ + "\\Bad\\bad.bin"));

    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    EXPECT_TRUE(restorer.Restore("FILE", Item(0), user_ + "\\Bad\\bad.bin"));
    EXPECT_EQ(Tree(user_), before);
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(GetFileAttributesA((user_ + "\\Bad\\bad.bin").c_str()) & kept, kept);
}

TEST_F(QuarantineTest, FolderRoundTripKeepsEveryFile) {
    WriteAll(user_ + "\\Toolbar\\bin\\tb.dll", kBinary);
    WriteAll(user_ + "\\Toolbar\\bin\\empty.dat", "");
    WriteAll(user_ + "\\Toolbar\\readme.txt", "read me\r\n");
    CreateDirectoryPath(user_ + "\\Toolbar\\empty folder");
    const auto before = Tree(user_);

    EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, user_ + "\\Toolbar"));
    EXPECT_FALSE(PathExists(user_ + "\\Toolbar"));
    EXPECT_TRUE(IsDirectoryPath(Item(0)));
    EXPECT_EQ(ReadAll(Record(0)), "folder|0|" + user_ + "\\Toolbar");
    EXPECT_TRUE(log_.Has("\tDirectory item: Path: " + user_ + "\\Toolbar"));
    EXPECT_TRUE(system_.unregistered.empty());  // a folder is moved as it is

    // The former folder's parent went too: the restore makes it again.
    RemoveDirectoryA(user_.c_str());
    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    EXPECT_TRUE(restorer.Restore("folder", Item(0), user_ + "\\Toolbar"));
    EXPECT_EQ(Tree(user_), before);
}

TEST_F(QuarantineTest, ProgramsAndLibrariesAreHandledByFullPathInAnyCase) {
    struct Case {
        const char* name;
        bool ends;
        bool unregisters;
    };
    const Case cases[] = {
        {"svchost.exe", true, false},   {"BAD.EXE", true, false},      {"hook.Dll", false, true},
        {"data.dll.txt", false, false}, {"noextension", false, false},
    };
    for (const Case& c : cases) {
        system_ = FakeSystem();
        const std::string path = user_ + "\\dir.exe\\" + c.name;
        WriteAll(path, "x");
        EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, path)) << c.name;
        EXPECT_EQ(system_.ended, c.ends ? std::vector<std::string>{path} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(system_.unregistered,
                  c.unregisters ? std::vector<std::string>{path} : std::vector<std::string>{})
            << c.name;
    }
    EXPECT_EQ(number_.load(), 4);
}

TEST_F(QuarantineTest, CookieIsRecordedAsCookieAndRestoredWithoutMakingFolders) {
    const std::string cookie = user_ + "\\Cookies\\me@ads.example[1].txt";
    WriteAll(cookie, "id\n123\nads.example/\n");
    EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::Cookie, cookie));
    EXPECT_EQ(ReadAll(Record(0)), "cookie|0|" + cookie);
    EXPECT_TRUE(log_.Has("\tCookie item: Path: " + cookie));

    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    RemoveDirectoryA((user_ + "\\Cookies").c_str());
    EXPECT_FALSE(restorer.Restore("cookie", Item(0), cookie));
    EXPECT_TRUE(PathExists(Item(0)));
    CreateDirectoryPath(user_ + "\\Cookies");
    EXPECT_TRUE(restorer.Restore("cookie", Item(0), cookie));
    EXPECT_EQ(ReadAll(cookie), "id\n123\nads.example/\n");
}

TEST_F(QuarantineTest, MissingPathIsLoggedAndRecordsNothing) {
    const std::string path = user_ + "\\gone.exe";
    EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, path));
    EXPECT_TRUE(log_.Has("\tCouldn't find " + path + " to quarantine."));
    EXPECT_FALSE(PathExists(package_));
    EXPECT_TRUE(system_.ended.empty());
}

TEST_F(QuarantineTest, LockedFileWaitsForTheRestartAndKeepsItsRecordAndNumber) {
    const std::string saved = PendingRenames();
    const std::string path = user_ + "\\in use.bin";
    WriteAll(path, kBinary);
    HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, path));
    CloseHandle(lock);
    const std::string pending = PendingRenames();
    SetPendingRenames(saved);

    EXPECT_TRUE(PathExists(path));
    EXPECT_FALSE(PathExists(Item(0)));
    EXPECT_EQ(ReadAll(Record(0)), "file|0|" + path);
    EXPECT_NE(pending.find(path), std::string::npos);
    EXPECT_NE(pending.find(Item(0)), std::string::npos);

    // The next item does not take the number whose item waits.
    WriteAll(user_ + "\\next.bin", "n");
    EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, user_ + "\\next.bin"));
    EXPECT_EQ(ReadAll(Record(0)), "file|0|" + path);
    EXPECT_EQ(ReadAll(Record(1)), "file|1|" + user_ + "\\next.bin");
}

TEST_F(QuarantineTest, LockedFileWithTheDriverLeavesAPlaceholder) {
    const std::string path = user_ + "\\in use.bin";
    WriteAll(path, kBinary);
    HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    system_.driverConnected = true;

    EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, path));
    CloseHandle(lock);
    EXPECT_EQ(ReadAll(Item(0)), "Placeholder for driver.");
    EXPECT_EQ(ReadAll(Item(0)).size(), 23u);
    EXPECT_EQ(ReadAll(Record(0)), "file|0|" + path);
    EXPECT_EQ(system_.driverRequests, std::vector<std::string>{path + " -> " + Item(0)});
}

TEST_F(QuarantineTest, DeleteFormRemovesOnePathAndRefusesWildcards) {
    WriteAll(user_ + "\\a.txt", "a");
    WriteAll(user_ + "\\b.txt", "b");
    WriteAll(user_ + "\\Tree\\c.txt", "c");
    EXPECT_FALSE(DeleteQuarantinePath(user_ + "\\*.txt", &log_));
    EXPECT_FALSE(DeleteQuarantinePath(user_ + "\\?.txt", &log_));
    EXPECT_FALSE(DeleteQuarantinePath("", &log_));
    EXPECT_TRUE(PathExists(user_ + "\\a.txt"));
    EXPECT_TRUE(PathExists(user_ + "\\b.txt"));

    EXPECT_TRUE(DeleteQuarantinePath(user_ + "\\a.txt", &log_));
    EXPECT_FALSE(PathExists(user_ + "\\a.txt"));
    EXPECT_TRUE(PathExists(user_ + "\\b.txt"));
    EXPECT_TRUE(DeleteQuarantinePath(user_ + "\\Tree", &log_));
    EXPECT_FALSE(PathExists(user_ + "\\Tree"));
    EXPECT_FALSE(PathExists(package_));
}
