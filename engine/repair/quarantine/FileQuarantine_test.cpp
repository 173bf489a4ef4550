#include "engine/repair/quarantine/FileQuarantine.h"

#include <malloc.h>
#include <cstdint>
#include <cstring>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/testing/Join.h"
#include "engine/repair/quarantine/QuarantinePlace.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"
#include "engine/repair/quarantine/WholeDelete.h"

using namespace qv;
using namespace qv::engine;
using namespace qv::engine::test;

namespace {

const std::string kBinary("MZ\x90\0\x03\0\r\n\x1a\n|\xff", 12);

// The restart's pending moves (REG_MULTI_SZ), read whole; the test puts back what was
// there before it.
std::string PendingRenames() {
    qv::RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      key.Receive()) != ERROR_SUCCESS)
        return {};
    std::string data(1 << 16, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS)
        size = 0;
    data.resize(size);
    return data;
}

void SetPendingRenames(const std::string& data) {
    qv::RegKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                            KEY_SET_VALUE, key.Receive()),
              ERROR_SUCCESS);
    if (data.empty())
        RegDeleteValueA(key.get(), "PendingFileRenameOperations");
    else
        RegSetValueExA(key.get(), "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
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

TEST_F(QuarantineTest, LockedFileWaitsForTheRestartAndKeepsItsRecordNumberAndAttributes) {
    const std::string saved = PendingRenames();
    const std::string path = user_ + "\\in use.bin";
    WriteAll(path, kBinary);
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    SetFileAttributesA(path.c_str(), attributes);
    qv::FileHandle lock(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);

    EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, path));
    lock.reset();
    const std::string pending = PendingRenames();
    SetPendingRenames(saved);

    EXPECT_TRUE(PathExists(path));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & attributes, attributes);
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
    qv::FileHandle lock(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    system_.driverConnected = true;

    EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, path));
    lock.reset();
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

// The delete form takes the whole object or leaves all of it: its answer says which.
TEST_F(QuarantineTest, DeleteFormRemovesTheWholeObjectOrNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // below the object's folder ("" names the object itself)
        const char* held;                // a file held open without sharing, or null
        bool readOnly;
        bool gone;
    } cases[] = {
        {"a file", {""}, nullptr, false, true},
        {"a read-only file", {""}, nullptr, true, true},
        {"a file in use", {""}, "", false, false},
        {"a tree", {"a.dll", "sub\\b.dat", "sub\\deeper\\c.txt", "empty\\"}, nullptr, false, true},
        {"a tree with read-only files", {"a.dll", "sub\\b.dat"}, nullptr, true, true},
        {"a tree with one file in use",
         {"a.dll", "sub\\b.dat", "sub\\deeper\\c.txt"},
         "sub\\b.dat",
         false,
         false},
    };
    for (const Case& c : cases) {
        const std::string object = user_ + "\\Object";
        for (const std::string& file : c.files) {
            if (!file.empty() && file.back() == '\\') {
                CreateDirectoryPath(object + "\\" + file.substr(0, file.size() - 1));
                continue;
            }
            const std::string path = file.empty() ? object : object + "\\" + file;
            WriteAll(path, "bytes of " + file);
            if (c.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        const auto before = Tree(user_);
        qv::FileHandle held;
        if (c.held) {
            const std::string path = *c.held ? object + "\\" + c.held : object;
            held.reset(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held) << c.what;
        }
        EXPECT_EQ(DeleteQuarantinePath(object, &log_), c.gone) << c.what << log_.All();
        held.reset();
        if (c.gone) {
            EXPECT_FALSE(PathExists(object)) << c.what;
        } else {
            EXPECT_EQ(Tree(user_), before) << c.what << ": something was removed";
        }
        RemoveTree(object);
    }
    // Nothing there: the object is gone already.
    EXPECT_TRUE(DeleteQuarantinePath(user_ + "\\Missing", &log_));
}

// A link inside a tree goes as a link, before anything else: what it leads to stays.
// Where the system cannot remove the link (Wine, for the links it shows), nothing of
// the tree goes.
TEST_F(QuarantineTest, DeleteFormRemovesALinkAndNotWhatItLeadsTo) {
    WriteAll(user_ + "\\Elsewhere\\keep.txt", "keep");
    WriteAll(user_ + "\\Object\\a.txt", "a");
    ASSERT_TRUE(MakeFolderLink(user_ + "\\Object\\Linked", user_ + "\\Elsewhere"));
    const bool gone = DeleteQuarantinePath(user_ + "\\Object", &log_);
    EXPECT_EQ(gone, !PathExists(user_ + "\\Object")) << log_.All();
    if (!gone) {
        EXPECT_EQ(ReadAll(user_ + "\\Object\\a.txt"), "a");
        EXPECT_TRUE(log_.Has("\tThe link " + user_ + "\\Object\\Linked cannot be removed; " + user_ +
                             "\\Object stays."))
            << log_.All();
        RemoveFolderLink(user_ + "\\Object\\Linked");
    }
    EXPECT_EQ(ReadAll(user_ + "\\Elsewhere\\keep.txt"), "keep");
}

// A tree deeper than 64 KiB of stack could take with a call per level (the recursion
// took about 250 bytes a level: 600 levels want more than twice that) goes on a thread
// that has only that much stack left: the deletion takes no stack per level. (Deeper
// trees cost time that grows with the cube of the depth under Wine, whose host stops a
// path near 2,000 levels anyway.)
TEST_F(QuarantineTest, DeleteFormRemovesATreeDeeperThanAThreadStack) {
    const std::wstring object = WideFromAnsi(user_) + L"\\Deep";
    // Gone at the end whatever happens: a tree this deep outlasts the fixture's own
    // removal, and every later walk of the temporary folder would wade through it.
    struct Gone {
        std::wstring path;
        ~Gone() { DeleteWhole(path, nullptr); }
    } gone{object};
    std::wstring path = object;
    int levels = 0;
    for (; levels < 600; ++levels) {
        if (!CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) break;
        path += L"\\d";
    }
    ASSERT_EQ(levels, 600) << "the volume stopped the tree at " << levels << " levels, error "
                           << GetLastError();
    // A file near the bottom (where its name still fits).
    path.resize(path.size() - 2 * 8);
    FileHandle bottom(CreateFileW(ExtendedPath(path + L"\\bottom.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(bottom) << GetLastError();
    bottom.reset();

    struct Job {
        std::wstring object;
        CLogFile* log;
        WholeDeleteResult result = WholeDeleteResult::kPartly;
    } job{object, &log_};
    const KernelHandle thread(CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            // All of the thread's stack but 64 KiB (and its guard pages) is taken first.
            MEMORY_BASIC_INFORMATION stack{};
            VirtualQuery(&stack, &stack, sizeof stack);
            const auto here = reinterpret_cast<std::uintptr_t>(&stack);
            const auto bottom = reinterpret_cast<std::uintptr_t>(stack.AllocationBase);
            constexpr std::uintptr_t kLeft = 64 * 1024, kGuard = 16 * 1024;
            volatile char* taken = static_cast<char*>(_alloca(here - bottom - kLeft - kGuard));
            taken[0] = 0;
            auto* job = static_cast<Job*>(parameter);
            job->result = DeleteWhole(job->object, job->log);
            return 0;
        },
        &job, 0, nullptr));
    ASSERT_TRUE(thread);
    qv::testing::JoinOrEnd(thread.get(), "the deletion of a deep tree");
    EXPECT_EQ(WholeDeleteResult::kGone, job.result) << levels << " levels: " << log_.All();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ExtendedPath(object).c_str()))
        << levels << " levels";
}

// A folder with a trailing backslash, forward slashes, a path relative to the current
// folder and a short name are all recorded under their full long path, so the
// restore puts each back under its own name wherever the engine stands then.
TEST_F(QuarantineTest, ItemsNamedInOtherSpellingsComeBackUnderTheirOwnName) {
    WriteAll(user_ + "\\Tool Bar\\tb.dll", kBinary);
    WriteAll(user_ + "\\Slashed\\a.bin", "a");
    WriteAll(user_ + "\\Relative\\r.bin", "r");
    WriteAll(user_ + "\\Long File Name.data", "long");
    const auto before = Tree(user_);
    char shortName[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA((user_ + "\\Long File Name.data").c_str(), shortName, MAX_PATH), 0u);
    ASSERT_NE(std::string(shortName), user_ + "\\Long File Name.data");
    std::string slashed = user_ + "\\Slashed\\a.bin";
    for (char& c : slashed)
        if (c == '\\') c = '/';
    struct Case {
        std::string given, type, recorded;
    };
    const Case cases[] = {
        {user_ + "\\Tool Bar\\", "folder", user_ + "\\Tool Bar"},
        {slashed, "file", user_ + "\\Slashed\\a.bin"},
        {"Relative\\r.bin", "file", user_ + "\\Relative\\r.bin"},
        {shortName, "file", user_ + "\\Long File Name.data"},
    };
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    SetCurrentDirectoryA(user_.c_str());
    for (const Case& c : cases) {
        EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, c.given)) << c.given;
        EXPECT_EQ(ReadAll(Record(number_.load())),
                  c.type + "|" + std::to_string(number_.load()) + "|" + c.recorded);
    }
    SetCurrentDirectoryA(current);

    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    for (int n = 0; n < 4; ++n) EXPECT_TRUE(restorer.Restore(cases[n].type, Item(n), cases[n].recorded)) << n;
    EXPECT_EQ(Tree(user_), before);
}

namespace {

// The 8.3 name of an entry (an exact wide path); empty when the system keeps none.
std::string ShortNameOf(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const qv::FindHandle find(FindFirstFileW(path.c_str(), &found));
    if (!find) return std::string();
    std::string name;
    return qv::AnsiFromWideExact(found.cAlternateFileName, name) ? name : std::string();
}

}  // namespace

using qv::testing::ReadExact;

// Files and folders whose names the 8-bit text cannot carry or the plain form loses,
// made through the wide functions and given as the scan reports them: each is recorded
// by that name, keeps its exact path in its origin, and comes back under its own name
// with every byte.
TEST_F(QuarantineTest, HiddenNamesComeBackUnderTheirOwnName) {
    const std::wstring user(user_.begin(), user_.end());
    const std::wstring longFolder(150, L'f');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + user + L"\\" + longFolder).c_str(), nullptr));
    const std::size_t fileLength = 319 - user.size() - 1 - longFolder.size() - 1;
    enum class Given { Extended, Short };
    struct Case {
        const char* what;
        std::wstring relative;  // below user_; the last name is the hidden one
        bool folder;
        Given given;
    } const cases[] = {
        {"trailing dot", L"dot.", false, Given::Extended},
        {"trailing blanks", L"blank  ", false, Given::Extended},
        {"folder with a trailing dot", L"Folder.", true, Given::Extended},
        {"Cyrillic", L"\x041f\x0440\x0438\x0432\x0435\x0442.txt", false, Given::Short},
        {"Cyrillic folder", L"\x041f\x0430\x043f\x043a\x0430", true, Given::Short},
        {"244 characters", std::wstring(240, L'n') + L".dat", false, Given::Short},
        {"319-character path", longFolder + L"\\" + std::wstring(fileLength - 4, L'p') + L".dat", false,
         Given::Short},
    };
    ASSERT_EQ(319u, user.size() + 1 + cases[6].relative.size());
    std::vector<std::string> given;
    for (const Case& c : cases) {
        const std::wstring exact = L"\\\\?\\" + user + L"\\" + c.relative;
        std::wstring file = exact;
        if (c.folder) {
            ASSERT_TRUE(CreateDirectoryW(exact.c_str(), nullptr)) << c.what;
            file += L"\\inside.bin";
        }
        qv::FileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(handle) << c.what;
        DWORD written = 0;
        WriteFile(handle.get(), c.what, static_cast<DWORD>(std::strlen(c.what)), &written, nullptr);
        handle.reset();
        const size_t slash = c.relative.rfind(L'\\');
        const std::string folder = slash == std::wstring::npos
                                       ? user_
                                       : user_ + "\\" + qv::AnsiFromWide(c.relative.substr(0, slash));
        if (c.given == Given::Extended) {
            given.push_back("\\\\?\\" + user_ + "\\" + qv::AnsiFromWide(c.relative));
        } else {
            const std::string shortName = ShortNameOf(exact);
            ASSERT_FALSE(shortName.empty()) << c.what;
            given.push_back(folder + "\\" + shortName);
        }
    }

    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        const std::string type = c.folder ? "folder" : "file";
        EXPECT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, given[n]))
            << c.what << log_.All();
        EXPECT_EQ(ReadAll(Record(static_cast<int>(n))), type + "|" + std::to_string(n) + "|" + given[n])
            << c.what;
        QuarantineOrigin origin;
        ASSERT_TRUE(ParseQuarantineOrigin(ReadAll(package_ + "\\" + std::to_string(n) + ".qor"), origin));
        EXPECT_TRUE(std::wstring(origin.widePath.begin(), origin.widePath.end()) == user + L"\\" + c.relative)
            << c.what;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
                  GetFileAttributesW((L"\\\\?\\" + user + L"\\" + c.relative).c_str()))
            << c.what << ": still in place";
    }

    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    for (size_t n = std::size(cases); n-- > 0;) {
        const Case& c = cases[n];
        EXPECT_TRUE(restorer.Restore(c.folder ? "folder" : "file", Item(static_cast<int>(n)), given[n]))
            << c.what << log_.All();
        const std::wstring exact = L"\\\\?\\" + user + L"\\" + c.relative;
        EXPECT_EQ(ReadExact(c.folder ? exact + L"\\inside.bin" : exact), c.what) << c.what;
    }
}

// Paths the engine cannot reach are not reported removed, and nothing is touched.
TEST_F(QuarantineTest, PathsTheEngineCannotReachAreNotReportedRemoved) {
    const std::wstring longFolder =
        L"\\\\?\\" + std::wstring(user_.begin(), user_.end()) + L"\\" + std::wstring(250, L'd');
    const std::wstring longFile = longFolder + L"\\f.bin";
    ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
    qv::FileHandle file(CreateFileW(longFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
    file.reset();
    WriteAll(user_ + "\\device.bin", "d");

    const std::string longPath = user_ + "\\" + std::string(250, 'd') + "\\f.bin";
    // The \\?\ form is taken only for a name the plain form loses, on a drive, full and
    // normalised: not for a name the plain form reaches, nor past "..", to a stream or
    // to a share.
    const std::string cases[] = {
        longPath,
        "\\\\?\\" + user_ + "\\device.bin",
        "\\\\.\\" + user_ + "\\device.bin",
        "\\\\?\\" + user_ + "\\Sub\\..\\device.bin",
        "\\\\?\\" + user_ + "\\device.bin:stream",
        "\\\\?\\UNC\\localhost\\" + user_.substr(0, 1) + "$" + user_.substr(2) + "\\device.bin"};
    for (const std::string& path : cases) {
        EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, path)) << path;
        EXPECT_TRUE(
            log_.Has("\tCan't quarantine " + path + ": the path is longer than the engine reaches.") ||
            log_.Has("\tCan't quarantine " + path + ": device paths are not followed."))
            << path;
    }
    EXPECT_NE(GetFileAttributesW(longFile.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(PathExists(user_ + "\\device.bin"));
    EXPECT_FALSE(PathExists(package_));
    DeleteFileW(longFile.c_str());
    RemoveDirectoryW(longFolder.c_str());
}

// A move never follows a link: not at the object, not on the way to it, not into a
// package folder that has become a link, and not back into a folder that has.
TEST_F(QuarantineTest, MovesRefuseToPassThroughLinks) {
    // Links go before the tree does (the tree's removal would follow them).
    struct Links {
        std::vector<std::string> paths;
        ~Links() {
            for (const std::string& path : paths) RemoveFolderLink(path);
        }
    } links{{user_ + "\\Linked", package_, user_ + "\\Real"}};
    WriteAll(user_ + "\\Real\\bad.bin", "real");
    CreateDirectoryPath(user_ + "\\Elsewhere");
    ASSERT_TRUE(MakeFolderLink(user_ + "\\Linked", user_ + "\\Real"));
    EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, user_ + "\\Linked\\bad.bin"));
    EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, user_ + "\\Linked"));
    RemoveFolderLink(user_ + "\\Linked");
    EXPECT_EQ(ReadAll(user_ + "\\Real\\bad.bin"), "real");
    EXPECT_TRUE(Tree(package_).empty());

    // The package folder swapped for a link to another folder.
    CreateDirectoryPath(quarantine_);
    ASSERT_TRUE(MakeFolderLink(package_, user_ + "\\Elsewhere"));
    EXPECT_FALSE(QuarantineFileItem(*store_, system_, FileItemKind::File, user_ + "\\Real\\bad.bin"));
    RemoveFolderLink(package_);
    EXPECT_EQ(ReadAll(user_ + "\\Real\\bad.bin"), "real");
    EXPECT_TRUE(Tree(user_ + "\\Elsewhere").empty());

    // The item's former folder swapped for a link before the restore.
    number_ = 0;
    ASSERT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, user_ + "\\Real\\bad.bin"));
    ASSERT_TRUE(MoveFileA((user_ + "\\Real").c_str(), (user_ + "\\Moved").c_str()));
    ASSERT_TRUE(MakeFolderLink(user_ + "\\Real", user_ + "\\Elsewhere"));
    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    EXPECT_FALSE(restorer.Restore("file", Item(number_.load()), user_ + "\\Real\\bad.bin"));
    RemoveFolderLink(user_ + "\\Real");
    EXPECT_TRUE(Tree(user_ + "\\Elsewhere").empty());
    EXPECT_EQ(ReadAll(Item(number_.load())), "real");
}

// A copy to another volume that stops part way leaves no part of it anywhere and the
// original where it was; the same for a restore from another volume.
TEST_F(QuarantineTest, CopyAcrossVolumesThatStopsPartWayLeavesNothingBehind) {
    const std::string volume = OtherVolumeFolder("qv-copy");
    if (volume.empty()) GTEST_SKIP() << "constraint: no second volume (small volume or /dev/shm) to copy to";
    const ScopedTree scratch{volume};
    const std::string package = volume + "\\package";
    auto store = std::make_unique<QuarantineStore>(package, number_, &log_);
    const std::string original = user_ + "\\big.bin";
    const std::string bytes = PatternBytes(3 * kCopyBlockLength + 123);
    WriteAll(original, bytes);

    system_.copyHook = FailCopyAfter(kCopyBlockLength);
    EXPECT_FALSE(QuarantineFileItem(*store, system_, FileItemKind::File, original));
    EXPECT_TRUE(SameBytes(ReadAll(original), bytes));
    EXPECT_TRUE(Tree(package).empty());

    system_.copyHook = nullptr;
    ASSERT_TRUE(QuarantineFileItem(*store, system_, FileItemKind::File, original)) << log_.All();
    store.reset();
    EXPECT_FALSE(PathExists(original));
    const std::string item = package + "\\" + std::to_string(number_.load()) + ".qit";
    EXPECT_TRUE(SameBytes(ReadAll(item), bytes));

    // The restore reads from the quarantine folder of that volume.
    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(volume, cookies, &log_);
    restorer.SetCopyHook(FailCopyAfter(2 * kCopyBlockLength));
    EXPECT_FALSE(restorer.Restore("file", item, original));
    EXPECT_TRUE(Tree(user_).empty());
    EXPECT_TRUE(SameBytes(ReadAll(item), bytes));
    restorer.SetCopyHook(nullptr);
    EXPECT_TRUE(restorer.Restore("file", item, original));
    EXPECT_TRUE(SameBytes(ReadAll(original), bytes));
    EXPECT_FALSE(PathExists(item));
}

// A package on a nearly full volume takes no partial item, and a restore onto one
// leaves no partial file: both answer false and keep what they had.
TEST_F(QuarantineTest, NearlyFullVolumeTakesNoPartialItemAndGivesNoPartialFile) {
    const std::string volume = SmallVolume();
    if (volume.empty()) GTEST_SKIP() << "constraint: the small volume is not mounted (mounting needs root)";
    const ScopedTree scratchFolder{volume + "\\full-" + std::to_string(GetCurrentProcessId())};
    const std::string& scratch = scratchFolder.path;
    RemoveTree(scratch);
    ASSERT_TRUE(CreateDirectoryPath(scratch));
    const std::string bytes = PatternBytes(kCopyBlockLength + kCopyBlockLength / 2);
    // Fills the volume, leaving `room` bytes (enough for records, not for the file).
    const std::string filler = scratch + "\\filler";
    auto fill = [&](LONGLONG room) {
        qv::FileHandle file(
            CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        const std::string block(64 * 1024, 'f');
        DWORD written = 0;
        while (WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
               written == block.size()) {
        }
        LARGE_INTEGER size;
        GetFileSizeEx(file.get(), &size);
        size.QuadPart = size.QuadPart > room ? size.QuadPart - room : 0;
        SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN);
        SetEndOfFile(file.get());
    };

    // Into a package on the full volume.
    const std::string original = user_ + "\\big.bin";
    WriteAll(original, bytes);
    fill(256 * 1024);
    EXPECT_FALSE(QuarantineFileItem(*std::make_unique<QuarantineStore>(scratch + "\\package", number_, &log_),
                                    system_, FileItemKind::File, original));
    EXPECT_TRUE(SameBytes(ReadAll(original), bytes));
    EXPECT_TRUE(Tree(scratch + "\\package").empty());
    DeleteFileA(filler.c_str());

    // Back onto the full volume.
    const std::string onVolume = scratch + "\\Program\\big.bin";
    WriteAll(onVolume, bytes);
    ASSERT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, onVolume));
    fill(256 * 1024);
    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    EXPECT_FALSE(restorer.Restore("file", Item(number_.load()), onVolume));
    EXPECT_TRUE(Tree(scratch + "\\Program").empty());
    EXPECT_TRUE(SameBytes(ReadAll(Item(number_.load())), bytes));
    DeleteFileA(filler.c_str());
    EXPECT_TRUE(restorer.Restore("file", Item(number_.load()), onVolume)) << log_.All();
    EXPECT_TRUE(SameBytes(ReadAll(onVolume), bytes));
}
