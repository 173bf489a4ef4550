// The full registry backup: names and markers, the list of stored backups, the page's
// make and restore runs against an engine whose answers the test gives (with the
// progress the window reads from the files the engine writes, and the reason of a
// failure), and the restart after a restore through the host.
#include "tools/backup/ResBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/FileIo.h"
#include "resources/ResourceIds.h"
#include "tools/backup/BackupFiles.h"
#include "tools/backup/BackupOutcome.h"
#include "tools/backup/BackupProcess.h"
#include "tools/backup/SelectBackup.h"
#include "tools/common/testing/ToolHarness.h"
#include "tools/testing/RegistryFixture.h"

namespace qv::tools {
namespace {

using testing::FindThreadDialog;
using testing::PageHarness;
using testing::ScriptedEngine;

// Workers start through `engine`, as the program has them start through its client.
qv::ui::ThreadStarter StartsThrough(qv::bridge::IKYR* engine) {
    return [engine](qv::ui::ThreadProcedure procedure, void* parameter) {
        return engine->StartThread(procedure, parameter);
    };
}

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

// Answers the dialog titled `title` with `act` once it shows and has painted,
// from the loop that shows it; a dialog that does not show, or that the answer
// does not close, fails the test and is ended.
std::unique_ptr<qv::testing::AnswerWhenShown> WhenDialog(const char* title, std::function<void(HWND)> act) {
    return std::make_unique<qv::testing::AnswerWhenShown>(
        std::string("the dialog \"") + title + "\"", [title] { return FindThreadDialog(title); },
        std::move(act));
}

class BackupPageTest : public ::testing::Test {
  protected:
    BackupPageTest() {
        harness_.Host().engine = &engine_;
        CProgressThreadDlg::SetDefaultWorkerStarter(StartsThrough(&engine_));  // as the program does
        for (const char* command : {"MakeRegistryBackup", "RestoreRegistryBackup"}) {
            engine_.Answer(command, [this, command](const std::vector<std::string>& words) {
                if (during_ && words.size() == 2) during_(words[1]);
                return ScriptedEngine::Reply{codes_[command], answers_.at(command)};
            });
        }
    }
    ~BackupPageTest() override {
        CProgressThreadDlg::SetDefaultWorkerStarter(nullptr);
        harness_.Host().engine = nullptr;
    }

    // Writes the backup files of the first `count` parts into `folder`, as the engine does.
    static void WriteParts(const std::string& folder, int count, const char* suffix = "") {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(WriteTextFile(folder + "\\" + kBackupParts[i] + suffix, "regf"),
                      static_cast<DWORD>(ERROR_SUCCESS));
    }
    static std::string Text(HWND dialog, int id) {
        char text[512] = {};
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }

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
        select_.reset();  // the previous choice was answered (or failed the test)
        select_ = WhenDialog(kSelectTitle, [=, this](HWND dialog) {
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
    std::unique_ptr<qv::testing::AnswerWhenShown> select_;  // the date list's answer
    std::map<std::string, std::string> answers_{{"MakeRegistryBackup", "1"}, {"RestoreRegistryBackup", "1"}};
    std::map<std::string, int> codes_{{"MakeRegistryBackup", TCL_OK}, {"RestoreRegistryBackup", TCL_OK}};
    // Runs on the worker thread inside the engine's command, with its folder.
    std::function<void(const std::string& folder)> during_;
};

// Made, answered "1": on a worker thread of the engine client, into a new folder of
// "Full Backups", then listed (its marker) and reported. While the engine saves, the
// program's progress window shows the part being saved (read from the files that
// appear) and how long it has run; it offers no Cancel.
TEST_F(BackupPageTest, MakeShowsProgressAndIsListed) {
    qv::KernelHandle partsWritten(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    qv::KernelHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    during_ = [&](const std::string& folder) {
        WriteParts(folder, 3);  // SOFTWARE is being saved
        SetEvent(partsWritten.get());
        // Bounded only so that a broken test cannot hang; the test releases it.
        EXPECT_EQ(WaitForSingleObject(release.get(), 120000), WAIT_OBJECT_0);
        WriteParts(folder, kBackupPartCount);
    };
    ResBackup page(&harness_.Container(), harness_.Host());
    std::string status, detail;
    int fill = -1, frame = -1;
    bool cancelShown = true;
    harness_.Run(page, kLook, [&](CMultipartDlg& main) {
        PageHarness::Screenshot(main, "tools_registry_backup_page");
        const std::string intro = page.GetDlgItemText(IDC_BACKUP_INTRO);
        EXPECT_NE(intro.find("choose an option below and select \"Perform operation\"."), std::string::npos)
            << intro;
        // The progress window runs its own loop: it is looked at from inside it.
        const auto progress = WhenDialog("Full Registry Backup", [&](HWND dialog) {
            EXPECT_TRUE(qv::testing::PumpUntil([&] {
                return WaitForSingleObject(partsWritten.get(), 0) == WAIT_OBJECT_0 &&
                       Text(dialog, IDC_DETAIL_LABEL).find("part 3 of 6") != std::string::npos;
            }));
            RECT fillRect{}, frameRect{};
            EXPECT_TRUE(qv::testing::PumpUntil([&] {
                GetWindowRect(GetDlgItem(dialog, IDC_BAR_FILL), &fillRect);
                return fillRect.right > fillRect.left;
            }));
            GetWindowRect(GetDlgItem(dialog, IDC_BAR_FRAME), &frameRect);
            fill = fillRect.right - fillRect.left;
            frame = frameRect.right - frameRect.left;
            status = Text(dialog, IDC_STATUS_LABEL);
            detail = Text(dialog, IDC_DETAIL_LABEL);
            cancelShown = IsWindowVisible(GetDlgItem(dialog, IDCANCEL)) != FALSE;
            PageHarness::Screenshot(dialog, "tools_registry_backup_progress");
            SetEvent(release.get());
        });
        CheckDlgButton(page, IDC_BACKUP_MAKE, BST_CHECKED);
        PageHarness::Click(page, IDC_BACKUP_NEXT);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.SkinMessages().size() == 1; }));
    });
    EXPECT_EQ(status, "Full Registry Backup");
    EXPECT_EQ(detail.rfind("Saving part 3 of 6 of the registry: SOFTWARE...\nTime so far: 0:", 0), 0u)
        << detail;
    EXPECT_GT(fill, 0);  // the two parts saved
    EXPECT_LT(fill, frame / 2);
    EXPECT_FALSE(cancelShown);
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

// Through the engine service the data folder is the service's, which an ordinary user
// may not write: the program only names the backup's folder; the service makes it and
// the backup's entry in the list. The program creates nothing there.
TEST_F(BackupPageTest, ThroughTheServiceTheProgramWritesNothingInTheDataFolder) {
    harness_.Host().serviceData = true;
    ResBackup page(&harness_.Container(), harness_.Host());
    harness_.Run(page, kLook, [&](CMultipartDlg&) {
        CheckDlgButton(page, IDC_BACKUP_MAKE, BST_CHECKED);
        PageHarness::Click(page, IDC_BACKUP_NEXT);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.SkinMessages().size() == 1; }));
    });
    harness_.Host().serviceData = false;
    const auto calls = CallsOf("MakeRegistryBackup");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].words.size(), 2u);
    const std::string prefix = Data() + "\\Full Backups\\FULL-";
    EXPECT_EQ(calls[0].words[1].compare(0, prefix.size(), prefix), 0) << calls[0].words[1];
    EXPECT_EQ(GetFileAttributesA((Data() + "\\Full Backups").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((Data() + "\\Registry Backups").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(harness_.SkinMessages()[0].text, "Full registry backup is created.");
}

// A backup that failed says why, over the progress window, and is never listed for
// restore. The machine's registry is a stand-in that has a SOFTWARE key but no SAM.
TEST_F(BackupPageTest, AFailedMakeSaysWhyAndIsNotListed) {
    tools::testing::RootFixture machine(HKEY_LOCAL_MACHINE, "Backup");
    ASSERT_TRUE(machine.Ok());
    machine.Key("SOFTWARE");
    const std::string ending =
        "\n\nYour registry was not changed, and the incomplete backup is not offered for restore.";
    const struct {
        const char* name;
        int code;
        std::string answer;
        int partsWritten;
        bool engine;
        std::string reason;
    } rows[] = {
        {"stopped at SOFTWARE", TCL_OK, "0", 2, true,
         "Windows did not let Quellivarno save the registry's part \"SOFTWARE\" (part 3 of 6); saving the "
         "registry needs administrator rights."},
        {"a part the machine lacks", TCL_OK, "0", 0, true,
         "This computer's registry has no part \"SAM\" (part 1 of 6), so it could not be saved."},
        {"refused by the engine", TCL_ERROR, "the folder is not one of the service's backups", 0, true,
         "The scan engine refused it: the folder is not one of the service's backups."},
        {"no engine", TCL_OK, "", 0, false, "The scan engine is not running."},
    };
    ResBackup page(&harness_.Container(), harness_.Host());
    std::string shown;
    harness_.Run(page, kLook, [&](CMultipartDlg&) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            codes_["MakeRegistryBackup"] = row.code;
            answers_["MakeRegistryBackup"] = row.answer;
            during_ = [&row](const std::string& folder) { WriteParts(folder, row.partsWritten); };
            harness_.Host().engine = row.engine ? &engine_ : nullptr;
            if (row.partsWritten == 2) {
                harness_.ShowNextSkinMessage([&](HWND dialog) {
                    shown = Text(dialog, IDC_TEXT_AREA);
                    PageHarness::Screenshot(dialog, "tools_registry_backup_failed");
                    PageHarness::Click(dialog, IDOK);
                });
            }
            const size_t before = harness_.SkinMessages().size();
            CheckDlgButton(page, IDC_BACKUP_MAKE, BST_CHECKED);
            PageHarness::Click(page, IDC_BACKUP_NEXT);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness_.SkinMessages().size() == before + 1; }));
            EXPECT_EQ(harness_.SkinMessages().back().text,
                      "The registry backup could not be created. " + row.reason + ending);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return !FindThreadDialog("Full Registry Backup"); }));
        }
    });
    std::string lines = shown;  // the text field ends its lines with CR LF
    for (size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at))
        lines.replace(at, 2, "\n");
    EXPECT_EQ(lines, harness_.SkinMessages()[0].text);
    EXPECT_EQ(CallsOf("MakeRegistryBackup").size(), 3u);
    EXPECT_TRUE(ListBackups(Data()).empty());
}

// The reasons as the user reads them, from what is known after the engine answered.
TEST(BackupOutcome, ReasonsInPlainWords) {
    const uint64_t mb = 1024 * 1024;
    const struct {
        BackupMode mode;
        bool engine;
        int code;
        const char* result;
        int stoppedAt;
        bool backupPartMissing, registryPartMissing;
        std::optional<uint64_t> free;
        bool ok;
        const char* reason;
    } rows[] = {
        {BackupMode::kMake, true, TCL_OK, "1", 6, false, false, 10 * mb, true, ""},
        {BackupMode::kMake, true, TCL_OK, "0", 2, false, false, 10 * mb, false,
         "The disk it is written to is full (10 MB free)."},
        {BackupMode::kMake, true, TCL_OK, "0", 3, false, false, 5000 * mb, false,
         "Windows did not let Quellivarno save the registry's part \"SYSTEM\" (part 4 of 6); saving the "
         "registry "
         "needs administrator rights."},
        {BackupMode::kMake, true, TCL_OK, "0", 6, false, false, std::nullopt, false,
         "Windows did not let Quellivarno save the whole registry; this needs administrator rights."},
        {BackupMode::kMake, true, TCL_ERROR, "", 0, false, false, std::nullopt, false,
         "The scan engine refused it: it gave no reason."},
        {BackupMode::kMake, true, TCL_OK, "not allowed here\n", 0, false, false, std::nullopt, false,
         "The scan engine answered: not allowed here."},
        {BackupMode::kRestore, true, TCL_OK, "0", 4, true, false, 5000 * mb, false,
         "The backup is incomplete: its part \"DEFAULT\" (part 5 of 6) is missing."},
        {BackupMode::kRestore, true, TCL_OK, "0", 1, false, false, 5000 * mb, false,
         "The backup's part \"SECURITY\" (part 2 of 6) could not be prepared for the restore."},
        {BackupMode::kRestore, true, TCL_OK, "0", 6, false, false, 5000 * mb, false,
         "Windows did not accept the registry's replacement at its next start; this needs administrator "
         "rights."},
        {BackupMode::kRestore, false, TCL_OK, "", 6, false, false, 5000 * mb, false,
         "The scan engine is not running."},
    };
    for (const auto& row : rows) {
        BackupFacts facts;
        facts.mode = row.mode;
        facts.engine = row.engine;
        facts.code = row.code;
        facts.result = row.result;
        facts.stoppedAt = row.stoppedAt;
        facts.backupPartMissing = row.backupPartMissing;
        facts.registryPartMissing = row.registryPartMissing;
        facts.freeBytes = row.free;
        EXPECT_EQ(BackupSucceeded(facts), row.ok) << row.reason;
        if (!row.ok) {
            EXPECT_EQ(BackupFailureReason(facts), row.reason);
        }
    }
}

// The progress line names the part being written, or says what runs when the files
// tell nothing.
TEST(BackupOutcome, ProgressLines) {
    EXPECT_EQ(BackupProcess::ProgressText(BackupProcess::Mode::kMake, 0, false, 5),
              "Saving the registry...\nTime so far: 0:05");
    EXPECT_EQ(BackupProcess::ProgressText(BackupProcess::Mode::kMake, 2, true, 75),
              "Saving part 3 of 6 of the registry: SOFTWARE...\nTime so far: 1:15");
    EXPECT_EQ(BackupProcess::ProgressText(BackupProcess::Mode::kRestore, 5, true, 0),
              "Preparing part 6 of 6 of the registry: CURRENT_USER...\nTime so far: 0:00");
    EXPECT_EQ(BackupProcess::ProgressText(BackupProcess::Mode::kRestore, 0, false, 600),
              "Preparing the registry for the restore...\nTime so far: 10:00");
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
                  "Restart Required: You must restart your computer to complete the restore process."});
    EXPECT_EQ(harness_.Host().restarts, 1);
    // The stored backups are empty folders: the first part is what the restore lacks.
    EXPECT_EQ(harness_.SkinMessages()[0].text,
              "The registry backup could not be restored. The backup is incomplete: its part \"SAM\" (part 1 "
              "of 6) is missing.\n\nWindows will not be restarted.");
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

// With the engine library itself: the backup is made and listed, or the user reads
// why not. (Wine's registry has no SAM key, so there the reason names that part.)
TEST(BackupWithTheEngine, MadeOrSaysWhy) {
    PageHarness harness;
    std::unique_ptr<qv::bridge::IKYR> engine = testing::MakeEngineInProcess(harness.MakeFolder("engine"));
    ASSERT_TRUE(engine);
    harness.Host().engine = engine.get();
    CProgressThreadDlg::SetDefaultWorkerStarter(StartsThrough(engine.get()));
    ResBackup page(&harness.Container(), harness.Host());
    harness.Run(
        page, kLook,
        [&](CMultipartDlg&) {
            CheckDlgButton(page, IDC_BACKUP_MAKE, BST_CHECKED);
            PageHarness::Click(page, IDC_BACKUP_NEXT);
            // A real backup of the whole registry may take long on a loaded machine.
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 120000));
        },
        150000);
    CProgressThreadDlg::SetDefaultWorkerStarter(nullptr);
    harness.Host().engine = nullptr;
    ASSERT_EQ(harness.SkinMessages().size(), 1u);
    const std::string text = harness.SkinMessages()[0].text;
    qv::RegKey sam;
    const bool noSam =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SAM", 0, READ_CONTROL, sam.Receive()) == ERROR_FILE_NOT_FOUND;
    if (text == "Full registry backup is created.") {
        EXPECT_FALSE(noSam);
        EXPECT_EQ(ListBackups(harness.Host().dataFolder).size(), 1u);
        return;
    }
    const std::string headline = "The registry backup could not be created. ";
    ASSERT_EQ(text.rfind(headline, 0), 0u) << text;
    if (noSam) {
        EXPECT_EQ(text.substr(headline.size(), text.find("\n") - headline.size()),
                  "This computer's registry has no part \"SAM\" (part 1 of 6), so it could not be saved.");
    }
    EXPECT_TRUE(ListBackups(harness.Host().dataFolder).empty());
}

}  // namespace
}  // namespace qv::tools
