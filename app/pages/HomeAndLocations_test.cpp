// The home page (versions, statistics, reset; its buttons ask the host for
// their pages) and the scan-locations page (checked folders reach the engine
// byte for byte; the root's poll; a running scan keeps its folders), with their
// screenshots.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/AppMessages.h"
#include "app/pages/CSchedulerDlg.h"
#include "app/pages/HomeDlg.h"
#include "app/pages/ScanLocations.h"
#include "app/pages/ScanningProcess.h"
#include "app/testing/AppHarness.h"
#include "app/testing/PageHarness.h"
#include "common/Handle.h"
#include "resources/ResourceIds.h"
#include "ui/testing/FakeDriveSource.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;
using testing::PageHarness;
using testing::RecordingEngine;

std::string Label(CWnd& page, int id) {
    return page.GetDlgItemText(id);
}

// The database version label shows the first word of the engine's "version",
// or "<Unknown>" for an error, an empty answer or no first word.
TEST(HomePage, VersionsAndStatistics) {
    struct Row {
        const char* name;
        int code;
        const char* answer;
        const char* shown;
    };
    const Row rows[] = {
        {"display version first", TCL_OK, "2026.12.12 20261212000001", "2026.12.12"},
        {"one word", TCL_OK, "7", "7"},
        {"empty answer", TCL_OK, "", "<Unknown>"},
        {"empty first word", TCL_OK, "{} 20261212000001", "<Unknown>"},
        {"no list", TCL_OK, "{2026 12", "<Unknown>"},
        {"error", TCL_ERROR, "invalid command name \"version\"", "<Unknown>"},
    };
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    engine.Answer("GetNumberIgnoreItems", TCL_OK, "4");
    harness.RunMainWindow([&](CMainDlg& main) {
        CHomeDlg& home = *harness.App().GetHomePage();
        // Nothing stored yet.
        EXPECT_EQ(Label(home, IDC_HOME_SCANS), "0");
        EXPECT_EQ(Label(home, IDC_HOME_LAST_SCAN), "<No scans>");
        EXPECT_EQ(Label(home, IDC_HOME_REMOVED), "0");
        EXPECT_EQ(Label(home, IDC_HOME_IGNORED), "4");
        EXPECT_EQ(Label(home, IDC_HOME_PROGRAM_VERSION), "<Unknown>");  // the test program has no version
        for (const Row& row : rows) {
            engine.Answer("version", row.code, row.answer);
            home.RefreshPage();
            EXPECT_EQ(Label(home, IDC_HOME_DATABASE_VERSION), row.shown) << row.name;
            EXPECT_EQ(harness.Log().Has(std::string("Database Version: ") + row.answer), row.code == TCL_OK)
                << row.name;
        }

        // Reset Statistics leaves the quarantine count alone.
        harness.App().WriteProfileInt("Settings", "NumberOfScans", 12);
        harness.App().WriteProfileInt("Settings", "TotalRemove", 30);
        harness.App().WriteProfileInt("Settings", "NumberQuarantine", 9);
        harness.App().WriteProfileString("Settings", "LastScanTime", "December 12, 2026");
        main.SendMessage(kRefreshHomeMessage);
        EXPECT_EQ(Label(home, IDC_HOME_SCANS), "12");
        EXPECT_EQ(Label(home, IDC_HOME_LAST_SCAN), "December 12, 2026");
        EXPECT_EQ(Label(home, IDC_HOME_QUARANTINED), "9");
        EXPECT_FALSE(::IsWindowVisible(home.GetDlgItem(IDC_HOME_QUARANTINED)));
        engine.Answer("version", TCL_OK, "2026.12.12 20261212000001");
        home.RefreshPage();
        AppHarness::Screenshot(main, "app_home_page");
        harness.AnswerSkinMessages(IDYES);  // the reset asks first
        AppHarness::Click(home, IDC_HOME_RESET_STATISTICS);
        EXPECT_TRUE(PumpUntil([&] { return Label(home, IDC_HOME_SCANS) == "0"; }, 5000));
        EXPECT_EQ(Label(home, IDC_HOME_REMOVED), "0");
        EXPECT_EQ(Label(home, IDC_HOME_LAST_SCAN), "<No scans>");
        EXPECT_EQ(Label(home, IDC_HOME_QUARANTINED), "9");
        EXPECT_EQ(harness.App().GetProfileInt("Settings", "NumberQuarantine", 0), 9u);
        main.EndDialog(0);
    });
}

// The right edge of a one-line rich edit label's text, in its client
// coordinates: the last character's place plus its width (taken as the
// distance from the character before it: the dates end in digits).
int TextRight(HWND label) {
    const int length = GetWindowTextLengthA(label);
    if (length < 2) return 0;
    POINTL last{}, before{};
    SendMessageA(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last), length - 1);
    SendMessageA(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&before), length - 2);
    return static_cast<int>(last.x + (last.x - before.x));
}

// True when the whole text of the label shows: it starts inside the label and
// ends before its right edge.
bool ShowsWhole(HWND label) {
    POINTL first{};
    SendMessageA(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
    RECT client{};
    GetClientRect(label, &client);
    return first.x >= 0 && TextRight(label) <= client.right;
}

// After a scan the home page shows the day of the scan whole ("%B %d, %Y"),
// and so for the longest month's name.
TEST(HomePage, TheLastScanShowsItsWholeDate) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.AnswerSkinMessages(IDOK);
    harness.RunMainWindow([&](CMainDlg& main) {
        CHomeDlg& home = *harness.App().GetHomePage();
        ASSERT_TRUE(main.SelectPage(kScanPage));
        ASSERT_TRUE(PumpUntil([&] { return engine.ScanRunning(); }, 10000));
        ASSERT_EQ(engine.Eval("StopScan"), TCL_OK);  // the scan ends by itself, finding nothing
        ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 10000));
        SYSTEMTIME today{};
        GetLocalTime(&today);
        const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
        char date[64];
        std::snprintf(date, sizeof date, "%s %02u, %u", months[today.wMonth - 1], today.wDay, today.wYear);
        EXPECT_TRUE(PumpUntil([&] { return Label(home, IDC_HOME_SCANS) == "1"; }, 5000));
        EXPECT_EQ(Label(home, IDC_HOME_LAST_SCAN), date);
        EXPECT_TRUE(ShowsWhole(home.GetDlgItem(IDC_HOME_LAST_SCAN))) << date;
        home.UpdateWindow();
        AppHarness::Screenshot(main, "app_home_page_after_scan");

        harness.App().WriteProfileString("Settings", "LastScanTime", "September 30, 2026");
        home.RefreshPage();
        EXPECT_TRUE(ShowsWhole(home.GetDlgItem(IDC_HOME_LAST_SCAN)));
        main.EndDialog(0);
    });
}

// The home page's buttons ask the host for their pages; the scan is one the
// user starts by hand.
TEST(HomePage, ButtonsAskTheHostForTheirPages) {
    const struct {
        int id;
        std::vector<std::string> calls;
    } buttons[] = {
        {IDC_HOME_SCHEDULE, {"ShowPage 11"}},
        {IDC_HOME_UPDATE, {"ShowPage 12"}},
        {IDC_HOME_START_SCAN, {"ClearAutomaticScanFlags", "ShowPage 1"}},
        {IDC_HOME_SCAN, {"ClearAutomaticScanFlags", "ShowPage 1"}},
    };
    PageHarness harness;
    CHomeDlg page(&harness.Container(), harness.Host());
    harness.Run(page, {kPageChild, IDB_HOME_SKIN, false, false}, [&](CMultipartDlg&) {
        for (const auto& button : buttons) {
            SCOPED_TRACE(button.id);
            harness.Host().ClearCalls();
            PageHarness::Click(page, button.id);
            EXPECT_TRUE(PumpUntil([&] { return harness.Host().Calls() == button.calls; }, 5000));
        }
    });
}

// Reset Statistics asks first (No the default); Yes puts the scans, the removed
// objects and the last scan's day back to their defaults; the quarantine count
// stays. No changes nothing.
TEST(HomePage, ResetStatisticsAsksAndKeepsTheQuarantineCount) {
    struct Row {
        int answer;
        const char* scans;
        const char* removed;
        const char* lastScan;
    };
    const Row rows[] = {{IDNO, "12", "30", "December 12, 2026"}, {IDYES, "0", "0", "<No scans>"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer == IDYES ? "yes" : "no");
        PageHarness harness;
        harness.AnswerSkinMessages(row.answer);
        SettingsStore& store = harness.Host().settings;
        WriteSetting(store, settings::kNumberOfScans, 12);
        WriteSetting(store, settings::kTotalRemove, 30);
        WriteSetting(store, settings::kNumberQuarantine, 9);
        WriteSetting(store, settings::kLastScanTime, "December 12, 2026");
        CHomeDlg page(&harness.Container(), harness.Host());
        harness.Run(page, {kPageChild, IDB_HOME_SKIN, false, false}, [&](CMultipartDlg&) {
            EXPECT_EQ(Label(page, IDC_HOME_SCANS), "12");
            PageHarness::Click(page, IDC_HOME_RESET_STATISTICS);
            EXPECT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 5000));
            qv::testing::PumpPending();
            EXPECT_EQ(Label(page, IDC_HOME_SCANS), row.scans);
            EXPECT_EQ(Label(page, IDC_HOME_REMOVED), row.removed);
            EXPECT_EQ(Label(page, IDC_HOME_LAST_SCAN), row.lastScan);
            EXPECT_EQ(Label(page, IDC_HOME_QUARANTINED), "9");
        });
        const std::vector<qv::ui::SkinMessageRequest> asked = harness.SkinMessages();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].style & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
        EXPECT_NE(asked[0].style & MB_DEFBUTTON2, 0u) << "No is the default";
        EXPECT_EQ(std::to_string(ReadSetting(store, settings::kNumberOfScans)), row.scans);
        EXPECT_EQ(std::to_string(ReadSetting(store, settings::kTotalRemove)), row.removed);
        EXPECT_EQ(ReadSetting(store, settings::kLastScanTime), row.lastScan);
        EXPECT_EQ(ReadSetting(store, settings::kNumberQuarantine), 9);
    }
}

class LocationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        drives = std::make_shared<qv::ui::testing::FakeDriveSource>();
        drives->AddDrive("Q:\\", DRIVE_FIXED);
        for (const char* folder : {"Q:\\scratch\\a$b\\", "Q:\\scratch\\c[d]\\", "Q:\\scratch\\e{f\\",
                                   "Q:\\scratch\\g\"h\\", "Q:\\scratch\\plain\\"})
            drives->AddFolder(folder);
        qv::ui::SetDriveSource(drives);
    }
    void TearDown() override { qv::ui::SetDriveSource(nullptr); }

    // Opens the branch of `path` as the user does: selected, then the keypad's +.
    static void Open(CDirTreeCtrl& tree, const std::string& path) {
        HTREEITEM item = tree.FindItem(path);
        ASSERT_TRUE(item) << path;
        tree.SelectItem(item);
        tree.SendMessage(WM_KEYDOWN, VK_ADD, 0);
    }

    std::shared_ptr<qv::ui::testing::FakeDriveSource> drives;
};

// Folder names Tcl would read as script reach SelectFolder exactly; then the
// scan page shows and scans.
TEST_F(LocationsTest, CheckedFoldersReachTheEngineByteForByte) {
    const std::vector<std::string> folders = {"Q:\\scratch\\a$b\\", "Q:\\scratch\\c[d]\\",
                                              "Q:\\scratch\\e{f\\", "Q:\\scratch\\g\"h\\"};
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        ASSERT_TRUE(main.SelectPage(kLocationsPage));
        ScanLocations& page = *harness.App().GetLocationsPage();
        CDirTreeCtrl& tree = page.Tree();
        Open(tree, "Q:\\");
        Open(tree, "Q:\\scratch\\");
        for (const std::string& folder : folders) {
            HTREEITEM item = tree.FindItem(folder);
            ASSERT_TRUE(item) << folder;
            tree.SetCheck(item, TRUE);
        }
        tree.UpdateWindow();
        AppHarness::Screenshot(main, "app_locations_page");
        engine.ClearScripts();
        AppHarness::Click(page, IDC_LOCATIONS_START_SCAN);
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kScanPage; }, 5000));
        const std::vector<std::string> scripts = engine.Scripts();
        ASSERT_FALSE(scripts.empty());
        EXPECT_EQ(scripts[0], "ClearSelectedFolders;");
        const auto calls = engine.Calls("SelectFolder");
        ASSERT_EQ(calls.size(), folders.size());
        for (size_t i = 0; i < folders.size(); ++i) {
            EXPECT_EQ(calls[i], (std::vector<std::string>{"SelectFolder", folders[i]})) << folders[i];
        }
        EXPECT_TRUE(harness.Log().Has("Clearing Selected Folders and Reselecting:"));
        EXPECT_TRUE(PumpUntil([&] { return engine.ScanRunning(); }, 10000));
        main.EndDialog(0);  // the page stops its scan as it goes
    });
    EXPECT_FALSE(engine.ScanRunning());
}

// The folders of the last "Start Scan" are checked again when the page shows in
// a later run of the program (a new page on the same settings); one of them
// inside a branch that is not open yet is checked when it opens.
TEST_F(LocationsTest, TheChosenFoldersAfterARestart) {
    const std::vector<std::string> folders = {"Q:\\scratch\\a$b\\", "Q:\\scratch\\plain\\"};
    RecordingEngine engine;
    auto checked = [](CDirTreeCtrl& tree) {
        std::vector<std::string> paths;
        tree.GetCheckedPaths(paths);
        return paths;
    };
    std::string kept;
    {
        PageHarness harness;
        harness.Host().engine = &engine;
        ScanLocations page(&harness.Container(), harness.Host());
        harness.Run(page, {kPageChild, IDB_LOCATIONS_SKIN, false, false}, [&](CMultipartDlg&) {
            page.PollRoot();
            CDirTreeCtrl& tree = page.Tree();
            EXPECT_TRUE(checked(tree).empty());
            Open(tree, "Q:\\");
            Open(tree, "Q:\\scratch\\");
            for (const std::string& folder : folders) tree.SetCheck(tree.FindItem(folder), TRUE);
            page.StartFolderScan();
        });
        kept = ReadSetting(harness.Host().settings, settings::kScanFolders);
    }
    EXPECT_EQ(kept, "Q:\\scratch\\a$b\\|Q:\\scratch\\plain\\");
    // The next run of the program: a new page on the settings as the registry kept them.
    PageHarness harness;
    harness.Host().engine = &engine;
    WriteSetting(harness.Host().settings, settings::kScanFolders, kept);
    ScanLocations page(&harness.Container(), harness.Host());
    harness.Run(page, {kPageChild, IDB_LOCATIONS_SKIN, false, false}, [&](CMultipartDlg& container) {
        page.PollRoot();  // the first tick after the page showed
        CDirTreeCtrl& tree = page.Tree();
        EXPECT_EQ(checked(tree), folders);
        Open(tree, "Q:\\");
        Open(tree, "Q:\\scratch\\");
        for (const std::string& folder : folders) {
            HTREEITEM item = tree.FindItem(folder);
            ASSERT_TRUE(item) << folder;
            EXPECT_TRUE(tree.GetCheck(item)) << folder;
        }
        EXPECT_FALSE(tree.GetCheck(tree.FindItem("Q:\\scratch\\c[d]\\")));
        container.UpdateWindow();
        tree.UpdateWindow();
        PageHarness::Screenshot(container.GetSafeHwnd(), "app_locations_after_restart");
    });
}

// Checking the "Drives" root checks everything; clearing it clears everything.
// "Select All" and "Deselect All" do the same at once.
TEST_F(LocationsTest, TheRootAndTheSelectButtons) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        ASSERT_TRUE(main.SelectPage(kLocationsPage));
        ScanLocations& page = *harness.App().GetLocationsPage();
        CDirTreeCtrl& tree = page.Tree();
        auto checked = [&] {
            std::vector<std::string> paths;
            tree.GetCheckedPaths(paths);
            return paths;
        };
        // The tree view makes its check boxes when it first paints and then
        // clears every item's box: the user sees the tree before checking.
        tree.UpdateWindow();
        qv::testing::PumpPending();
        tree.SetCheck(tree.GetRootItem(), TRUE);
        EXPECT_TRUE(PumpUntil([&] { return checked() == std::vector<std::string>{"Q:\\"}; }, 5000));
        tree.SetCheck(tree.GetRootItem(), FALSE);
        EXPECT_TRUE(PumpUntil([&] { return checked().empty(); }, 5000));
        AppHarness::Click(page, IDC_LOCATIONS_SELECT_ALL);
        EXPECT_TRUE(PumpUntil([&] { return checked() == std::vector<std::string>{"Q:\\"}; }, 5000));
        AppHarness::Click(page, IDC_LOCATIONS_DESELECT_ALL);
        EXPECT_TRUE(PumpUntil([&] { return checked().empty(); }, 5000));
        main.EndDialog(0);
    });
}

// While the host says the scan page's worker still runs (a stopped scan still
// unwinding), "Start Scan" leaves the engine's folders alone and shows the
// running scan; once it has ended, the checked folders go.
TEST_F(LocationsTest, ARunningWorkerKeepsItsFolders) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "ended");
        PageHarness harness;
        RecordingEngine engine;
        harness.Host().engine = &engine;
        harness.Host().scanWorkerRunning = running;
        ScanLocations page(&harness.Container(), harness.Host());
        harness.Run(page, {kPageChild, IDB_LOCATIONS_SKIN, false, false}, [&](CMultipartDlg&) {
            Open(page.Tree(), "Q:\\");
            Open(page.Tree(), "Q:\\scratch\\");
            HTREEITEM plain = page.Tree().FindItem("Q:\\scratch\\plain\\");
            ASSERT_TRUE(plain);
            page.Tree().SetCheck(plain, TRUE);
            page.StartFolderScan();
        });
        EXPECT_EQ(engine.Evaluated("ClearSelectedFolders;"), !running);
        const auto calls = engine.Calls("SelectFolder");
        if (running) {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(harness.Host().Calls(), (std::vector<std::string>{"ShowPage 1"}));
        } else {
            EXPECT_EQ(calls,
                      (std::vector<std::vector<std::string>>{{"SelectFolder", "Q:\\scratch\\plain\\"}}));
            EXPECT_EQ(harness.Host().Calls(),
                      (std::vector<std::string>{"ClearAutomaticScanFlags", "ShowPage 1"}));
        }
    }
}

}  // namespace
}  // namespace qv::app
