// The full registry backup: names and markers, the list of stored backups, and the
// page's make and restore runs against an engine whose answers the test gives ("1" or
// "0"), with the restart after a restore through the host.
#include "tools/backup/ResBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "common/FileIo.h"
#include "resources/ResourceIds.h"
#include "tools/backup/BackupFiles.h"
#include "tools/backup/SelectBackup.h"
#include "tools/common/testing/ToolHarness.h"

namespace qv::tools {
namespace {

using testing::FindThreadDialog;
using testing::PageHarness;
using testing::ScriptedEngine;

const testing::PageLook kLook{kPageChild, IDB_REGISTRY_BACKUP_SKIN, ResBackup::kPageButtons};
constexpr char kSelectTitle[] = "Full Registry Backup";

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD dayOfWeek, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wDayOfWeek = dayOfWeek;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return time;
}

TEST(BackupNames, NameAndDateLabel) {
    const struct {
        SYSTEMTIME time;
        const char* name;
        const char* label;
    } cases[] = {
        {Time(2007, 3, 5, 1, 14, 7, 9), "FULL-2007-03-05-14-07-09.rbu", "Monday, March 05, 2007, 14:07:09"},
        {Time(2010, 12, 31, 5, 0, 0, 0), "FULL-2010-12-31-00-00-00.rbu",
         "Friday, December 31, 2010, 00:00:00"},
        {Time(2024, 1, 1, 0, 23, 59, 59), "FULL-2024-01-01-23-59-59.rbu",
         "Sunday, January 01, 2024, 23:59:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackupName(c.time), c.name);
        EXPECT_EQ(BackupDateLabel(c.time), c.label);
    }
}

// Only markers whose names begin with "FULL" are listed, in the folder's order; no
// folder means no backups.
TEST(BackupList, ListsFullBackupMarkers) {
    PageHarness harness;
    const std::string data = harness.Host().dataFolder;
    EXPECT_TRUE(ListBackups(data).empty());
    const std::string markers = harness.MakeFolder("data\\Registry Backups");
    for (const char* name : {"FULL-2007-03-05-14-07-09.rbu", "full-2007-03-05-14-07-10.rbu", "OTHER.rbu",
                             "FULL-2008-01-01-00-00-00.txt", "FULL-2009-01-01-00-00-00.rbu"})
        ASSERT_EQ(WriteTextFile(markers + "\\" + name, ""), static_cast<DWORD>(ERROR_SUCCESS));
    CreateDirectoryA((markers + "\\FULL-folder.rbu").c_str(), nullptr);
    std::vector<std::string> names;
    for (const StoredBackup& backup : ListBackups(data)) {
        names.push_back(backup.name);
        EXPECT_FALSE(backup.label.empty());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"FULL-2007-03-05-14-07-09.rbu", "FULL-2009-01-01-00-00-00.rbu"}));
}

// A backup never writes into an earlier one of the same second.
TEST(BackupList, ANewNameIsFree) {
    PageHarness harness;
    const std::string data = harness.Host().dataFolder;
    const std::string first = NewBackupName(data);
    ASSERT_TRUE(CreateBackupFolders(data, first));
    const std::string second = NewBackupName(data);
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(second.compare(0, 5, "FULL-"), 0);
}

// Runs `act` on the dialog titled `title` once it shows (from the loop that shows it).
void WhenDialog(const char* title, std::function<void(HWND)> act, int tries = 500) {
    qv::testing::RunSoon(
        [=] {
            if (HWND dialog = FindThreadDialog(title)) {
                act(dialog);
            } else if (tries > 0) {
                WhenDialog(title, act, tries - 1);
            } else {
                ADD_FAILURE() << "no dialog \"" << title << "\"";
            }
        },
        20);
}

class BackupPageTest : public ::testing::Test {
  protected:
    BackupPageTest() {
        harness_.Host().engine = &engine_;
        for (const char* command : {"MakeRegistryBackup", "RestoreRegistryBackup"}) {
            engine_.Answer(command, [this, command](const std::vector<std::string>& words) {
                return ScriptedEngine::Reply{TCL_OK, answers_.at(command)};
            });
        }
    }
    ~BackupPageTest() override { harness_.Host().engine = nullptr; }

    std::string Data() { return harness_.Host().dataFolder; }
    std::vector<ScriptedEngine::Call> CallsOf(const std::string& command) {
        std::vector<ScriptedEngine::Call> calls;
        for (const ScriptedEngine::Call& call : engine_.Calls())
            if (!call.words.empty() && call.words[0] == command) calls.push_back(call);
        return calls;
    }
    // Two stored backups, each with its marker and hive folder.
    void StoreBackups() {
        for (const char* name : {"FULL-2007-03-05-14-07-09.rbu", "FULL-2008-04-06-15-08-10.rbu"}) {
            ASSERT_TRUE(CreateBackupFolders(Data(), name));
            ASSERT_TRUE(WriteBackupMarker(Data(), name));
        }
    }
    // Chooses `choice` (0 = the placeholder) in the date list and presses Finish, or
    // presses Cancel when `choice` is negative; `listed` receives the list's entries.
    void Choose(ResBackup& page, int choice, std::vector<std::string>* listed = nullptr) {
        CheckDlgButton(page, IDC_BACKUP_RESTORE, BST_CHECKED);
        chosen_ = false;
        WhenDialog(kSelectTitle, [=, this](HWND dialog) {
            chosen_ = true;
            HWND dates = GetDlgItem(dialog, IDC_SELECT_BACKUP_DATES);
            if (listed) {
                const int count = static_cast<int>(SendMessageA(dates, CB_GETCOUNT, 0, 0));
                for (int i = 0; i < count; ++i) {
                    char text[128] = {};
                    SendMessageA(dates, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                    listed->push_back(text);
                }
                PageHarness::Screenshot(dialog, "tools_select_backup");
            }
            if (choice < 0) {
                PageHarness::Click(dialog, IDCANCEL);
                return;
            }
            SendMessageA(dates, CB_SETCURSEL, choice, 0);
            PageHarness::Click(dialog, IDOK);
        });
        PageHarness::Click(page, IDC_BACKUP_NEXT);
    }

    // Set once Choose has answered the dialog.
    bool Chosen() const { return chosen_ && !FindThreadDialog(kSelectTitle); }

    PageHarness harness_;
    ScriptedEngine engine_;
    std::atomic<bool> chosen_{false};
    std::map<std::string, std::string> answers_{{"MakeRegistryBackup", "1"}, {"RestoreRegistryBackup", "1"}};
};

// Made, answered "1": on a worker thread of the engine client, into a new folder of
// "Full Backups", then listed (its marker) and reported.
TEST_F(BackupPageTest, MakeAnsweredOneIsListed) {
    ResBackup page(&harness_.Container(), harness_.Host());
    harness_.Run(page, kLook, [&](CMultipartDlg& main) {
        PageHarness::Screenshot(main, "tools_registry_backup_page");
        harness_.OnNextSkinMessage([](const qv::ui::SkinMessageRequest& request) {
            PageHarness::Screenshot(request.parent, "tools_registry_backup_progress");
        });
        CheckDlgButton(page, IDC_BACKUP_MAKE, BST_CHECKED);
        PageHarness::Click(page, IDC_BACKUP_NEXT);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.SkinMessages().size() == 1; }));
    });
    const auto calls = CallsOf("MakeRegistryBackup");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].thread, GetCurrentThreadId());
    ASSERT_EQ(calls[0].words.size(), 2u);
    const std::string folder = calls[0].words[1];
    const std::string prefix = Data() + "\\Full Backups\\FULL-";
    ASSERT_EQ(folder.compare(0, prefix.size(), prefix), 0) << folder;
    const std::string name = folder.substr(folder.find_last_of('\\') + 1);
    EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::vector<StoredBackup> listed = ListBackups(Data());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, name);
    EXPECT_EQ(harness_.SkinMessages()[0].text, "Full registry backup is created.");
    EXPECT_EQ(harness_.SkinMessages()[0].caption, "Quellivarno");
}

// Answered "0": reported as a failure and never listed for restore.
TEST_F(BackupPageTest, MakeAnsweredZeroIsNotListed) {
    answers_["MakeRegistryBackup"] = "0";
    ResBackup page(&harness_.Container(), harness_.Host());
    harness_.Run(page, kLook, [&](CMultipartDlg&) {
        CheckDlgButton(page, IDC_BACKUP_MAKE, BST_CHECKED);
        PageHarness::Click(page, IDC_BACKUP_NEXT);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.SkinMessages().size() == 1; }));
    });
    EXPECT_EQ(CallsOf("MakeRegistryBackup").size(), 1u);
    EXPECT_EQ(harness_.SkinMessages()[0].text, "The registry backup could not be created.");
    EXPECT_TRUE(ListBackups(Data()).empty());
}

// The date list: the placeholder, then every stored backup; Finish on the placeholder
// and Cancel restore nothing and restart nothing.
TEST_F(BackupPageTest, NoChoiceRestoresNothing) {
    StoreBackups();
    ResBackup page(&harness_.Container(), harness_.Host());
    std::vector<std::string> listed;
    harness_.Run(page, kLook, [&](CMultipartDlg&) {
        Choose(page, 0, &listed);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return Chosen(); }));
        Choose(page, -1);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return Chosen(); }));
        qv::testing::PumpPending();
    });
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], SelectBackup::kPlaceholder);
    std::vector<std::string> expected;
    for (const StoredBackup& backup : ListBackups(Data())) expected.push_back(backup.label);
    EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()), expected);
    EXPECT_TRUE(engine_.Calls().empty());
    EXPECT_EQ(harness_.Host().restarts, 0);
    EXPECT_TRUE(harness_.Host().plainMessages.empty());
}

// Answered "1": the notice, then one restart through the host; answered "0": a failure
// message, and neither.
TEST_F(BackupPageTest, RestoreRestartsOnlyAfterOne) {
    StoreBackups();
    const std::vector<StoredBackup> stored = ListBackups(Data());
    ASSERT_EQ(stored.size(), 2u);
    ResBackup page(&harness_.Container(), harness_.Host());
    harness_.Run(page, kLook, [&](CMultipartDlg&) {
        Choose(page, 2);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.Host().restarts == 1; }));
        answers_["RestoreRegistryBackup"] = "0";
        Choose(page, 1);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.SkinMessages().size() == 1; }));
    });
    const auto calls = CallsOf("RestoreRegistryBackup");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].thread, GetCurrentThreadId());
    EXPECT_EQ(calls[0].words[1], Data() + "\\Full Backups\\" + stored[1].name);
    EXPECT_EQ(calls[1].words[1], Data() + "\\Full Backups\\" + stored[0].name);
    EXPECT_EQ(harness_.Host().plainMessages,
              std::vector<std::string>{
                  "Restart Required: You must restart you computer to complete the restore process."});
    EXPECT_EQ(harness_.Host().restarts, 1);
    EXPECT_EQ(harness_.SkinMessages()[0].text,
              "The registry backup could not be restored. Windows will not be restarted.");
}

// Without stored backups the choice says so and ends; nothing runs.
TEST_F(BackupPageTest, RestoreWithoutBackups) {
    ResBackup page(&harness_.Container(), harness_.Host());
    harness_.Run(page, kLook, [&](CMultipartDlg&) {
        CheckDlgButton(page, IDC_BACKUP_RESTORE, BST_CHECKED);
        PageHarness::Click(page, IDC_BACKUP_NEXT);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.SkinMessages().size() == 1; }));
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return !FindThreadDialog(kSelectTitle); }));
    });
    EXPECT_EQ(harness_.SkinMessages()[0].text, "No backups present for restore.");
    EXPECT_TRUE(engine_.Calls().empty());
    EXPECT_EQ(harness_.Host().restarts, 0);
}

}  // namespace
}  // namespace qv::tools
