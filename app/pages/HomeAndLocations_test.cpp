// The home page (versions, statistics, reset) and the scan-locations page
// (checked folders reach the engine byte for byte; the root's poll; a running
// scan keeps its folders), with their screenshots.
#include <gtest/gtest.h>

#include "app/AppMessages.h"
#include "app/pages/CSchedulerDlg.h"
#include "app/pages/HomeDlg.h"
#include "app/pages/ScanLocations.h"
#include "app/pages/ScanningProcess.h"
#include "app/testing/AppHarness.h"
#include "common/Handle.h"
#include "resources/ResourceIds.h"
#include "ui/testing/FakeDriveSource.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;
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
        AppHarness::Click(home, IDC_HOME_RESET_STATISTICS);
        EXPECT_TRUE(PumpUntil([&] { return Label(home, IDC_HOME_SCANS) == "0"; }, 5000));
        EXPECT_EQ(Label(home, IDC_HOME_REMOVED), "0");
        EXPECT_EQ(Label(home, IDC_HOME_LAST_SCAN), "<No scans>");
        EXPECT_EQ(Label(home, IDC_HOME_QUARANTINED), "9");
        EXPECT_EQ(harness.App().GetProfileInt("Settings", "NumberQuarantine", 0), 9u);
        main.EndDialog(0);
    });
}

// The home page's buttons: the scan and the popups it opens.
TEST(HomePage, ButtonsLeadToTheirPages) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        CHomeDlg& home = *harness.App().GetHomePage();
        AppHarness::Click(home, IDC_HOME_SCHEDULE);
        EXPECT_TRUE(PumpUntil([&] { return harness.App().GetSchedulerPage()->IsWindowVisible(); }, 5000));
        harness.App().GetSchedulerPage()->ShowWindow(SW_HIDE);
        AppHarness::Click(home, IDC_HOME_START_SCAN);
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kScanPage; }, 5000));
        main.EndDialog(0);
    });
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

// While the scan page's worker still unwinds from a stopped scan, "Start
// Scan" leaves the engine's folders alone and shows the running scan.
TEST_F(LocationsTest, ARunningWorkerKeepsItsFolders) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.AnswerSkinMessages(IDYES);
    qv::KernelHandle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    engine.SetScanEndGate(gate.get());
    harness.RunMainWindow([&](CMainDlg& main) {
        ScanningProcess& scan = *harness.App().GetScanPage();
        ASSERT_TRUE(main.SelectPage(kScanPage));
        ASSERT_TRUE(PumpUntil([&] { return engine.ScanRunning(); }, 10000));
        ASSERT_TRUE(scan.ConfirmStopScan(1));
        ASSERT_TRUE(PumpUntil([&] { return !engine.ScanRunning(); }, 10000));
        ASSERT_TRUE(scan.IsWorkerRunning());  // held in PostScan
        ASSERT_TRUE(main.SelectPage(kLocationsPage));
        ScanLocations& page = *harness.App().GetLocationsPage();
        page.Tree().SetCheck(page.Tree().GetRootItem(), TRUE);
        page.Tree().SetCheckAll(TRUE);
        engine.ClearScripts();
        page.StartFolderScan();
        EXPECT_EQ(main.GetCurrentPageIndex(), kScanPage);
        EXPECT_FALSE(engine.Evaluated("ClearSelectedFolders;"));
        EXPECT_TRUE(engine.Calls("SelectFolder").empty());
        qv::testing::PumpPending();  // the shown page's start message: refused too
        EXPECT_FALSE(engine.Evaluated("PreScan;"));
        SetEvent(gate.get());
        EXPECT_TRUE(PumpUntil([&] { return !scan.IsWorkerRunning(); }, 10000));
        main.EndDialog(0);
    });
    engine.SetScanEndGate(nullptr);
}

}  // namespace
}  // namespace qv::app
