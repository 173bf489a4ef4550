// The tool pages in the running program: each opens from the home page and shows what
// the (redirected) registry holds, the startup switches go through the engine library
// in process and the program's own ToggleObjectCurrentUser, and the program starts
// programs and restarts Windows for the tools through its launcher.
#include <gtest/gtest.h>

#include "app/AppToolHost.h"
#include "app/Launcher.h"
#include "app/pages/HomeDlg.h"
#include "app/testing/AppHarness.h"
#include "common/testing/RegistryFixture.h"
#include "resources/ResourceIds.h"
#include "tools/addremove/AddRemoveDialog.h"
#include "tools/backup/ResBackup.h"
#include "tools/bho/BhoDialog.h"
#include "tools/homepage/HomePageManagerDialog.h"
#include "tools/startup/StartupManagerDialog.h"
#include "ui/testing/FakeUrlOpener.h"

namespace qv::app {
namespace {

using namespace std::string_literals;
using qv::testing::PumpUntil;
using qv::testing::PutValue;
using qv::testing::ReadTree;
using qv::testing::RegistryRedirect;
using testing::AppHarness;

constexpr char kRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The engine library in process for the program (no service beside it).
bool UseEngineInProcess(AppHarness& harness) {
    const std::string folder = harness.MakeFolder("engine");
    return CopyFileA((AppHarness::BinFolder() + "\\Dunmareler.dll").c_str(),
                     (folder + "\\Dunmareler.dll").c_str(), FALSE) &&
           harness.UseEngineFrom(folder);
}

// What the machine holds for the pages to list.
void SeedRegistry() {
    PutValue(HKEY_LOCAL_MACHINE, kRun, "Machine Tool", REG_SZ, "\"C:\\Tools\\m.exe\" -b\0"s);
    PutValue(HKEY_CURRENT_USER, kRun, "User Tool", REG_EXPAND_SZ, "%APPDATA%\\u.exe\0"s);
    // The program keeps its own logon entry in step with its "Startup" setting; switched
    // off, the user's Run key holds only what the test put there.
    PutValue(HKEY_CURRENT_USER, "Software\\Quellivarno\\Quellivarno\\Settings", "Startup", REG_DWORD,
             std::string(4, '\0'));
    const std::string uninstall = std::string(qv::tools::kUninstallKey) + "\\Sample";
    PutValue(HKEY_LOCAL_MACHINE, uninstall, "DisplayName", REG_SZ, "Sample Application 2.1\0"s);
    PutValue(HKEY_LOCAL_MACHINE, uninstall, "UninstallString", REG_SZ, "C:\\Sample\\uninst.exe /S\0"s);
    PutValue(HKEY_LOCAL_MACHINE, std::string(qv::tools::kBhoKey) + "\\{0B1F0A1E-1111-4C4C-9999-ABCDEF012345}",
             "", REG_SZ, "Toolbar helper\0"s);
    PutValue(HKEY_CLASSES_ROOT, "CLSID\\{0B1F0A1E-1111-4C4C-9999-ABCDEF012345}\\InprocServer32", "", REG_SZ,
             AppHarness::TestFolder() + "\\common_verfixture.dll\0"s);
    PutValue(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\Main", "Start Page", REG_SZ,
             "http://start.example/\0"s);
}

TEST(ToolPages, EachOpensFromTheHomePageWithWhatTheMachineHolds) {
    AppHarness harness;  // HKEY_CURRENT_USER is a scratch key
    RegistryRedirect registry("ToolPages", true, false, true);
    ASSERT_TRUE(UseEngineInProcess(harness));
    SeedRegistry();
    CQuellivarnoApp& app = harness.App();
    harness.RunMainWindow([&](CMainDlg& main) {
        const struct {
            int id;
            int page;
            const char* screenshot;
            std::function<int()> rows;
        } pages[] = {
            {IDC_MAIN_TOOL_STARTUP, kStartupPage, "app_tool_startup_page",
             [&] { return app.GetStartupPage()->GetList()->GetItemCount(); }},
            {IDC_MAIN_TOOL_BHO, kBhoPage, "app_tool_bho_page",
             [&] { return app.GetBhoPage()->GetList()->GetItemCount(); }},
            {IDC_MAIN_TOOL_ADD_REMOVE, kAddRemovePage, "app_tool_add_remove_page",
             [&] { return app.GetAddRemovePage()->GetList()->GetItemCount(); }},
            {IDC_HOME_REGISTRY_BACKUP, kRegistryBackupPage, "app_tool_registry_backup_page",
             [] { return 0; }},
        };
        for (const auto& page : pages) {
            AppHarness::Click(*app.GetHomePage(), page.id);
            ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == page.page; }, 5000))
                << page.screenshot;
            EXPECT_EQ(page.rows(), page.page == kStartupPage          ? 2
                                   : page.page == kRegistryBackupPage ? 0
                                                                      : 1)
                << page.screenshot;
            if (page.page == kBhoPage) {
                CMyList& list = *app.GetBhoPage()->GetList();
                list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                list.SendMessage(LVM_SETSELECTIONMARK, 0, 0);
                ASSERT_TRUE(
                    PumpUntil([&] { return app.GetBhoPage()->GetDetails().GetShownRow() == 0; }, 5000));
            }
            AppHarness::Screenshot(main, page.screenshot);
            AppHarness::Click(*main.GetCurrentPage(),
                              page.page == kRegistryBackupPage ? IDC_BACKUP_CANCEL : IDC_TOOL_CANCEL);
            ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 5000))
                << page.screenshot;
        }
        // The home page manager opens over the home page with Internet Explorer's start page.
        HomePageManagerDialog& manager = *app.GetHomePageManager();
        AppHarness::Click(*app.GetHomePage(), IDC_MAIN_TOOL_HOME_PAGE);
        ASSERT_TRUE(PumpUntil([&] { return manager.IsWindowVisible() != FALSE; }, 5000));
        EXPECT_EQ(manager.GetDlgItemText(IDC_HOME_PAGE_ADDRESS), "http://start.example/");
        AppHarness::Screenshot(main, "app_tool_home_page_manager");
        AppHarness::Click(manager, IDC_HOME_PAGE_CANCEL);
        ASSERT_TRUE(PumpUntil([&] { return manager.IsWindowVisible() == FALSE; }, 5000));
        main.EndDialog(0);
    });
    EXPECT_TRUE(harness.SkinMessages().empty());
}

// Both hives' entries off and on again from the running program: the machine's through
// the engine's ToggleObject, the user's through the program's ToggleObjectCurrentUser.
TEST(ToolPages, StartupEntriesRoundTripFromTheRunningProgram) {
    AppHarness harness;
    RegistryRedirect registry("ToolPagesStartup", true, false, true);
    ASSERT_TRUE(UseEngineInProcess(harness));
    SeedRegistry();
    const auto machine = ReadTree(HKEY_LOCAL_MACHINE, kRun);
    const auto user = ReadTree(HKEY_CURRENT_USER, kRun);
    CQuellivarnoApp& app = harness.App();
    harness.RunMainWindow([&](CMainDlg& main) {
        StartupManagerDialog& page = *app.GetStartupPage();
        AppHarness::Click(*app.GetHomePage(), IDC_MAIN_TOOL_STARTUP);
        ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kStartupPage; }, 5000));
        CMyList& list = *page.GetList();
        ASSERT_EQ(list.GetItemCount(), 2);
        for (int i = 0; i < 2; ++i) list.SetCheck(i, TRUE);
        AppHarness::Click(page, IDC_STARTUP_REMOVE);
        ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() == 0; }, 5000));
        EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kRun).size(), 1u);
        EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, kRun).size(), 1u);

        AppHarness::Click(page, IDC_STARTUP_RESTORE);
        ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() == 2; }, 5000));
        EXPECT_EQ(list.GetItemText(0, 1), "User Tool");  // the user's switched-off entries first
        AppHarness::Screenshot(main, "app_tool_startup_page_restore");
        for (int i = 0; i < 2; ++i) list.SetCheck(i, TRUE);
        AppHarness::Click(page, IDC_STARTUP_RESTORE);
        ASSERT_TRUE(
            PumpUntil([&] { return page.GetMode() == qv::tools::ToggleListPage::Mode::kLive; }, 5000));
        EXPECT_EQ(list.GetItemCount(), 2);
        main.EndDialog(0);
    });
    EXPECT_TRUE(harness.SkinMessages().empty());
    EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kRun), machine);
    EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, kRun), user);
}

// The tools' programs and restarts reach the program's launcher; nothing starts here.
TEST(ToolPages, TheHostStartsAndRestartsThroughTheLauncher) {
    AppHarness harness;
    harness.UseRecordingEngine();
    AppToolHost host(harness.App());
    EXPECT_EQ(host.GetEngine(), harness.App().GetEngine());
    EXPECT_EQ(host.GetDataFolder(), harness.App().GetDataFolder());
    EXPECT_EQ(host.GetProductName(), "Quellivarno");
    EXPECT_TRUE(host.StartProgram("C:\\P F\\a.exe", "\"C:\\P F\\a.exe\""));
    EXPECT_TRUE(host.RestartWindows());
    host.ShowPlainMessage(nullptr, "text", "caption", MB_OK);
    EXPECT_EQ(harness.Launched().programFiles,
              (std::vector<std::pair<std::string, std::string>>{{"C:\\P F\\a.exe", "\"C:\\P F\\a.exe\""}}));
    EXPECT_EQ(harness.Launched().restarts, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_TRUE(harness.Launched().programs.empty());
    ASSERT_EQ(harness.PlainMessages().size(), 1u);
    EXPECT_EQ(harness.PlainMessages()[0].text, "text");
}

// The program's launcher opens addresses through the system's one opener, by its one
// rule: web and mail addresses only, quietly.
TEST(Launcher, AddressesOpenThroughTheOneOpenerByItsRule) {
    qv::ui::testing::FakeUrlOpenerScope links;
    Launcher launcher;
    EXPECT_TRUE(launcher.OpenAddress("https://example.com/a"));
    EXPECT_TRUE(launcher.OpenAddress("MAILTO:help@example.com"));
    for (const char* refused : {"http://", "file:///C:/Windows/calc.exe", "C:\\Windows\\calc.exe",
                                "https://example.com/\"x", "javascript:alert(1)", "http://example.com/\nx"})
        EXPECT_FALSE(launcher.OpenAddress(refused)) << refused;
    links.opener->answer = SE_ERR_NOASSOC;
    EXPECT_FALSE(launcher.OpenAddress("http://example.com/"));
    EXPECT_EQ(links.opener->opened,
              (std::vector<std::string>{"https://example.com/a", "MAILTO:help@example.com",
                                        "http://example.com/"}));
    EXPECT_TRUE(links.messages.empty());
}

}  // namespace
}  // namespace qv::app
