// The main window under Xvfb, driven from inside its modal loop: its pages and
// their indexes, the start switches, the wake-ups of a hidden start, the ways
// it ends, the closing notice, the findings a scan worker reports, the threat
// picture, and screenshots of its home page and its icon menu.
#include "app/MainDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppMessages.h"
#include "app/Launcher.h"
#include "app/OpenPage.h"
#include "app/Settings.h"
#include "app/pages/CSchedulerDlg.h"
#include "app/pages/CThreatShow.h"
#include "app/pages/CUpdateDlg.h"
#include "app/pages/EmptyPage.h"
#include "app/pages/HomeDlg.h"
#include "app/pages/QI.h"
#include "app/pages/ScanLocations.h"
#include "app/pages/ScanningProcess.h"
#include "app/pages/SettingsDialog.h"
#include "app/testing/AppHarness.h"
#include "bridge/TclEscape.h"
#include "bridge/ThreadStart.h"
#include "common/Handle.h"
#include "resources/ResourceIds.h"
#include "tools/addremove/AddRemoveDialog.h"
#include "tools/backup/ResBackup.h"
#include "tools/bho/BhoDialog.h"
#include "tools/homepage/HomePageManagerDialog.h"
#include "tools/startup/StartupManagerDialog.h"
#include "ui/LayeredWindow.h"
#include "ui/ProgressThreadDlg.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;
using testing::RecordingEngine;
using testing::TestLog;

bool WindowShown(const CMainDlg& main) {
    return main.GetSafeHwnd() && main.IsWindowVisible();
}

// The alpha of a layered window (255 when it is not layered).
BYTE Alpha(HWND window) {
    if (!(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_LAYERED)) return 255;
    BYTE alpha = 255;
    DWORD flags = 0;
    if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || !(flags & LWA_ALPHA)) return 255;
    return alpha;
}

// --- pages ---

TEST(MainWindow, PagesKeepTheirIndexes) {
    AppHarness harness;
    harness.UseRecordingEngine();
    CQuellivarnoApp& app = harness.App();
    harness.RunMainWindow([&](CMainDlg& main) {
        const CSubDialog* expected[] = {app.GetHomePage(),           app.GetScanPage(),
                                        app.GetLocationsPage(),      app.GetQuarantinePage(),
                                        app.GetSettingsPage(),       app.GetBhoPage(),
                                        app.GetStartupPage(),        nullptr,
                                        app.GetRegistryBackupPage(), app.GetAddRemovePage(),
                                        app.GetHomePageManager(),    app.GetSchedulerPage(),
                                        app.GetUpdatePage()};
        ASSERT_EQ(main.GetPageCount(), 13);
        for (int index = 0; index < 13; ++index) {
            if (expected[index]) {
                EXPECT_EQ(main.GetPage(index), expected[index]) << index;
            }
        }
        EXPECT_NE(dynamic_cast<EmptyPage*>(main.GetPage(kEmptyPage)), nullptr);
        EXPECT_EQ(main.FindPage(app.GetThreatWindow()), -1);  // made with the pages, not one of them
        EXPECT_EQ(main.GetCurrentPageIndex(), kHomePage);
        EXPECT_FALSE(main.SelectPage(kEmptyPage));  // held free, never shown
        EXPECT_EQ(main.GetCurrentPageIndex(), kHomePage);
        EXPECT_FALSE(::IsWindowEnabled(main.GetDlgItem(IDC_MAIN_BACK)));
        // The page buttons of the window and of the home page.
        const struct {
            HWND parent;
            int id;
            int page;
        } clicks[] = {
            {main, IDC_MAIN_SETTINGS, kSettingsPage},
            {main, IDC_MAIN_QUARANTINE, kQuarantinePage},
            {main, IDC_MAIN_HOME, kHomePage},
            {*app.GetHomePage(), IDC_MAIN_TOOL_STARTUP, kStartupPage},
            {main, IDC_MAIN_BACK, kHomePage},
            {*app.GetHomePage(), IDC_MAIN_TOOL_BHO, kBhoPage},
            {main, IDC_MAIN_HOME, kHomePage},
            {*app.GetHomePage(), IDC_HOME_REGISTRY_BACKUP, kRegistryBackupPage},
            {main, IDC_MAIN_HOME, kHomePage},
            {*app.GetHomePage(), IDC_MAIN_TOOL_ADD_REMOVE, kAddRemovePage},
            {main, IDC_MAIN_IGNORE_LIST, kQuarantinePage},
        };
        for (const auto& click : clicks) {
            AppHarness::Click(click.parent, click.id);
            EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == click.page; }, 5000))
                << "button " << click.id << " shows " << main.GetCurrentPageIndex();
        }
        EXPECT_EQ(app.GetQuarantinePage()->GetViewMode(), QI::kIgnoreView);
        EXPECT_FALSE(::IsWindowEnabled(main.GetDlgItem(IDC_MAIN_IGNORE_LIST)));
        EXPECT_TRUE(::IsWindowEnabled(main.GetDlgItem(IDC_MAIN_QUARANTINE)));
        main.EndDialog(0);
    });
}

// The program as its pages' host: page indexes go to the main window, its
// window owns their questions, the services get the program's folders and
// results, Windows restarts as a reboot not forced, and the end of the program
// is the end of the main window.
TEST(MainWindow, TheProgramAsThePagesHost) {
    AppHarness harness;
    harness.UseRecordingEngine();
    PageHost& host = harness.App().GetPageHost();
    EXPECT_EQ(host.GetOwnerWindow(), nullptr);  // no main window yet
    EXPECT_FALSE(host.ShowPage(kSettingsPage));
    WriteSetting(harness.App().Settings(), settings::kDownloadUpdates, 2);
    const INT_PTR result = harness.RunMainWindow([&](CMainDlg& main) {
        EXPECT_EQ(host.GetOwnerWindow(), main.GetSafeHwnd());
        EXPECT_EQ(host.GetDataFolder(), harness.App().GetDataFolder());
        ASSERT_TRUE(host.ShowPage(kSchedulerPage));
        EXPECT_TRUE(harness.App().GetSchedulerPage()->IsWindowVisible());
        harness.App().GetSchedulerPage()->ShowWindow(SW_HIDE);
        EXPECT_FALSE(host.ShowPage(kEmptyPage));
        ASSERT_TRUE(host.ShowPage(kSettingsPage));
        EXPECT_EQ(main.GetCurrentPageIndex(), kSettingsPage);

        host.CheckForUpdates();  // "DownloadUpdates" 2 asks first
        EXPECT_EQ(harness.Services().Calls().back(), "CheckForUpdates 1 prompts");
        harness.App().AddResult(ScanResult{"", "1", "adware", "A", "C:\\a.exe", 2}, true);
        EXPECT_EQ(host.GetResultCount(), 1u);
        host.SaveScanResults();
        EXPECT_TRUE(harness.Services().Called("SaveScanResults"));
        host.ClearResults();
        EXPECT_EQ(harness.App().GetResultCount(), 0u);

        harness.Launched().restartAnswer = false;
        EXPECT_FALSE(host.RestartWindows());
        EXPECT_EQ(harness.Launched().restarts, (std::vector<std::pair<bool, bool>>{{true, false}}));
        EXPECT_FALSE(host.IsScanWorkerRunning());
        host.EndProgram();
    });
    EXPECT_EQ(result, 0);
}

// --- the start switches ---

TEST(MainWindow, InitialisationByCommandLine) {
    struct Row {
        const char* commandLine;
        bool shown;
        const char* startupScan;
        const char* scheduleScan;
        const char* afterRestart;
        int page;  // the page it settles on
        bool ends;
    };
    const Row rows[] = {
        {"", true, "0", "0", "0", kHomePage, false},
        {"hide", false, "0", "0", "0", kHomePage, false},
        {"boot", false, "0", "0", "0", kHomePage, false},
        {"scan", true, "1", "0", "0", kScanPage, false},
        {"scheduled scan", true, "1", "1", "0", kScanPage, false},
        {"restart scan", true, "1", "0", "1", kScanPage, false},
        {"Hide", true, "0", "0", "0", kHomePage, false},  // switches are compared exactly
        {"checkdb", false, "0", "0", "0", -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.commandLine);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.SetParameters(row.commandLine);
        bool ran = false;
        const INT_PTR result = harness.RunMainWindow([&](CMainDlg& main) {
            ran = true;
            EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == row.page; }, 5000))
                << main.GetCurrentPageIndex();
            EXPECT_EQ(WindowShown(main), row.shown);
            EXPECT_EQ(main.GetVisibleFlag(), row.shown);
            EXPECT_EQ(engine.Option("OptStartupScan"), row.startupScan);
            EXPECT_EQ(engine.Option("OptScheduleScan"), row.scheduleScan);
            EXPECT_EQ(engine.Option("OptScanAfterRestart"), row.afterRestart);
            EXPECT_EQ(main.GetWindowText(), "Quellivarno");
            main.EndDialog(7);
        });
        EXPECT_EQ(ran, !row.ends);
        EXPECT_EQ(result, row.ends ? 0 : 7);
        EXPECT_EQ(harness.Services().Called("CheckForUpdates 3 prompts"), row.ends);
        EXPECT_TRUE(harness.Services().Called("LoadSavedResults"));
        EXPECT_TRUE(harness.Services().Called("LoadIgnoreList"));
        EXPECT_TRUE(harness.Log().Has(*row.commandLine ? "Parsing command line:" : "No command line."));
    }
}

// A hidden start stays hidden until one of the ways back; 0x401 also makes it
// opaque again and starts the scheduled scan.
TEST(MainWindow, WakeUpsAfterAHiddenStart) {
    struct Row {
        const char* name;
        std::function<void(CMainDlg&)> wake;
        bool scheduled;
    };
    const Row rows[] = {
        {"a second start", [](CMainDlg& main) { main.SendMessage(kShowYourselfMessage); }, false},
        {"the icon",
         [](CMainDlg& main) { main.SendMessage(kTrayIconMessage, kTrayIconId, WM_LBUTTONDBLCLK); }, false},
        {"Launch", [](CMainDlg& main) { main.PostMessage(WM_COMMAND, ID_TRAY_LAUNCH, 0); }, false},
        {"the scheduled scan", [](CMainDlg& main) { main.SendMessage(kStartScheduledScanMessage); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.SetParameters("hide");
        harness.RunMainWindow(
            [&](CMainDlg& main) {
                main.ShowWindow(SW_SHOW);  // any attempt to show it is suppressed
                main.ShowWindow(SW_SHOWNORMAL);
                qv::testing::PumpPending();
                EXPECT_FALSE(WindowShown(main));
                main.SendMessage(kTrayIconMessage, kTrayIconId + 1, WM_LBUTTONDBLCLK);  // another icon
                EXPECT_FALSE(WindowShown(main));
                row.wake(main);
                EXPECT_TRUE(PumpUntil([&] { return WindowShown(main); }, 5000));
                EXPECT_TRUE(main.GetVisibleFlag());
                EXPECT_EQ(Alpha(main), 255);
                EXPECT_EQ(engine.Option("OptScheduleScan"), row.scheduled ? "1" : "0");
                EXPECT_EQ(engine.Option("OptStartupScan"), row.scheduled ? "1" : "0");
                EXPECT_TRUE(PumpUntil(
                    [&] { return main.GetCurrentPageIndex() == (row.scheduled ? kScanPage : kHomePage); },
                    5000));
                main.EndDialog(0);
            },
            true /* the splash flag makes a hidden start transparent */);
    }
}

// Back from the icon after a scan with results: the scan page with them.
TEST(MainWindow, RestoringWithResultsShowsThem) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.SetParameters("hide");
    harness.App().AddResult(ScanResult{"QuarantineFile \"C:\\\\a.exe\";", "1", "Adware", "A", "C:\\a.exe", 2},
                            true);
    harness.RunMainWindow([&](CMainDlg& main) {
        main.SendMessage(kTrayIconMessage, kTrayIconId, WM_LBUTTONDBLCLK);
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kScanPage; }, 5000));
        EXPECT_TRUE(harness.App().GetScanPage()->GetShowPreviousResults());
        EXPECT_TRUE(WindowShown(main));
        main.EndDialog(0);
    });
}

// A scan the user starts by hand is never treated as a scheduled one.
TEST(MainWindow, ManualScansClearTheScheduledFlags) {
    const struct {
        const char* name;
        std::function<void(CMainDlg&, CQuellivarnoApp&)> start;
    } starts[] = {
        {"scan menu",
         [](CMainDlg& main, CQuellivarnoApp&) { main.PostMessage(WM_COMMAND, ID_SCAN_START, 0); }},
        {"scan tab", [](CMainDlg& main, CQuellivarnoApp&) { AppHarness::Click(main, IDC_MAIN_SCAN); }},
        {"home page",
         [](CMainDlg&, CQuellivarnoApp& app) { AppHarness::Click(*app.GetHomePage(), IDC_HOME_START_SCAN); }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.AnswerSkinMessages(IDYES);  // the scheduled scan is stopped on the way home
        harness.RunMainWindow([&](CMainDlg& main) {
            main.SendMessage(kStartScheduledScanMessage);
            EXPECT_EQ(engine.Option("OptScheduleScan"), "1");
            ASSERT_TRUE(PumpUntil([&] { return engine.ScanRunning(); }, 10000));
            main.SelectPage(kHomePage);
            ASSERT_TRUE(PumpUntil([&] { return !harness.App().GetScanPage()->IsWorkerRunning(); }, 10000));
            start.start(main, harness.App());
            EXPECT_TRUE(PumpUntil([&] { return engine.Option("OptScheduleScan") == "0"; }, 5000));
            EXPECT_EQ(engine.Option("OptStartupScan"), "0");
            main.EndDialog(0);
        });
    }
}

// The scan buttons ask before a new scan while earlier results exist.
TEST(MainWindow, RescanPromptAnswers) {
    struct Row {
        int answer;
        int page;
        bool previousResults;
    };
    const Row rows[] = {{0, kScanPage, true}, {4, kScanPage, false}, {8, kHomePage, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.AnswerThreeButtons(row.answer);
        harness.RunMainWindow([&](CMainDlg& main) {
            harness.App().AddResult(ScanResult{"", "1", "Adware", "A", "C:\\a.exe", 2}, true);
            AppHarness::Click(main, IDC_MAIN_FORWARD);
            EXPECT_TRUE(PumpUntil([&] { return harness.ThreeButtonQuestions().size() == 1; }, 5000));
            qv::testing::PumpPending();
            EXPECT_EQ(main.GetCurrentPageIndex(), row.page);
            EXPECT_EQ(harness.App().GetScanPage()->GetShowPreviousResults(), row.previousResults);
            EXPECT_TRUE(engine.Evaluated("ClearSelectedFolders;"));
            EXPECT_EQ(
                harness.ThreeButtonQuestions()[0],
                "Rescan?: Results from a previous scan are still available. Would you like to view those "
                "results, scan again, or go to the main window?");
            // The back button leads home without a question.
            AppHarness::Click(main, IDC_MAIN_BACK);
            qv::testing::PumpPending();
            EXPECT_EQ(harness.ThreeButtonQuestions().size(), 1u);
            main.EndDialog(0);
        });
    }
}

// --- ending ---

TEST(MainWindow, WaysToEnd) {
    struct Row {
        const char* name;
        bool scanning;
        std::function<void(CMainDlg&)> act;
        bool ends;
        size_t plainMessages;
    };
    const Row rows[] = {
        {"Shut Down", false, [](CMainDlg& main) { main.PostMessage(WM_COMMAND, ID_TRAY_SHUT_DOWN, 0); }, true,
         0},
        {"Shut Down while scanning", true,
         [](CMainDlg& main) { main.PostMessage(WM_COMMAND, ID_TRAY_SHUT_DOWN, 0); }, false, 1},
        {"session ends", false, [](CMainDlg& main) { main.PostMessage(WM_ENDSESSION, TRUE, 0); }, true, 0},
        {"session end cancelled", false, [](CMainDlg& main) { main.PostMessage(WM_ENDSESSION, FALSE, 0); },
         false, 0},
        {"installer quits", false, [](CMainDlg& main) { main.PostMessage(kQuitMessage); }, true, 0},
        {"close button, notice off", false, [](CMainDlg& main) { AppHarness::Click(main, IDC_MAIN_CLOSE); },
         false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.App().WriteProfileInt("Settings", "DontShowClosingDialog", 1);
        bool stillRunning = false;
        const INT_PTR result = harness.RunMainWindow([&](CMainDlg& main) {
            engine.SetOptionValue("StatsScanNow", row.scanning ? "1" : "0");
            row.act(main);
            qv::testing::PumpPending();
            stillRunning = main.GetSafeHwnd() && !main.IsEnded();
            engine.SetOptionValue("StatsScanNow", "0");
            if (stillRunning) main.EndDialog(5);
        });
        EXPECT_EQ(stillRunning, !row.ends);
        EXPECT_EQ(result, row.ends ? 0 : 5);
        const auto plain = harness.PlainMessages();
        ASSERT_EQ(plain.size(), row.plainMessages);
        if (!plain.empty()) {
            EXPECT_EQ(plain[0].text, "Please wait until scan is complete.");
        }
    }
}

// True once a window of the program other than the main window has shown.
bool AnotherWindowShown(CMainDlg& main) {
    return !AppHarness::OtherWindows(main).empty();
}

// The installer's quit while a window of the program waits for the user: the
// program closes its open dialogs (each answering as its close button would,
// a progress window's worker cancelled), and those the unwinding code opens
// next, and ends as on "Shut Down".
TEST(MainWindow, TheInstallersQuitClosesOpenDialogs) {
    const struct {
        const char* name;
        std::function<void(CMainDlg&, AppHarness&, std::vector<int>&)> open;
    } ways[] = {
        {"a skinned question, then a notice",
         [](CMainDlg& main, AppHarness& harness, std::vector<int>& answers) {
             harness.ShowNextSkinMessage([&main](HWND) { main.PostMessage(kQuitMessage); });
             answers.push_back(qv::ui::SkinMessageBox(main, "Remove the items?", "Quellivarno", MB_YESNO));
             // What runs after the answer opens another box: it is closed too.
             answers.push_back(qv::ui::ShowSkinMessageWindow(
                 {main.GetSafeHwnd(), "Nothing was removed.", "Quellivarno", MB_OK, false, nullptr}));
         }},
        {"the closing notice",
         [](CMainDlg& main, AppHarness&, std::vector<int>& answers) {
             qv::testing::When quit(
                 "the closing notice", [&main] { return AnotherWindowShown(main); },
                 [&main] { main.PostMessage(kQuitMessage); });
             main.CloseByButton();
             answers.push_back(0);
         }},
        {"the system's message box",
         [](CMainDlg& main, AppHarness&, std::vector<int>& answers) {
             qv::testing::When quit(
                 "the system's message box", [&main] { return AnotherWindowShown(main); },
                 [&main] { main.PostMessage(kQuitMessage); });
             answers.push_back(MessageBoxA(main, "Continue?", "Quellivarno", MB_YESNO));
         }},
        {"a progress window",
         [](CMainDlg& main, AppHarness&, std::vector<int>& answers) {
             CProgressThreadDlg progress(
                 [](ProgressReport* progress) -> DWORD {
                     // A worker polls for Cancel (bounded: a broken test ends too).
                     for (int waited = 0; !progress->IsCancelled() && waited < 60000; waited += 5) Sleep(5);
                     progress->Finish(7);
                     return 0;
                 },
                 nullptr, main);
             qv::testing::When quit(
                 "the progress window", [&main] { return AnotherWindowShown(main); },
                 [&main] { main.PostMessage(kQuitMessage); });
             answers.push_back(static_cast<int>(progress.DoModal()));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        AppHarness harness;
        harness.UseRecordingEngine();
        std::vector<int> answers;
        bool selectedAfter = true;
        const INT_PTR result = harness.RunMainWindow([&](CMainDlg& main) {
            way.open(main, harness, answers);
            EXPECT_TRUE(main.IsQuitting());
            EXPECT_TRUE(main.IsEnded());
            selectedAfter = main.SelectPage(kScanPage);  // nothing starts while the program quits
        });
        EXPECT_EQ(result, 0);  // ended by the quit, not by the harness's limit
        EXPECT_FALSE(selectedAfter);
        EXPECT_TRUE(harness.Log().Has("Quit requested."));
        EXPECT_TRUE(harness.Log().Has("\tClosed the open dialogs."));
        // Each box answered what closing it answers: No, 0, Cancel.
        if (std::string(way.name) == "a skinned question, then a notice") {
            EXPECT_EQ(answers, (std::vector<int>{IDNO, 0}));
        }
        if (std::string(way.name) == "the system's message box") {
            EXPECT_NE(answers, (std::vector<int>{IDYES}));
        }
    }
}

// The installer's quit in the middle of a scan: the program stops the scan
// and is gone within seconds, its engine client deleted.
TEST(MainWindow, QuitDuringAScanEndsWithinSeconds) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    qv::KernelHandle worker;
    harness.RunMainWindow([&](CMainDlg& main) {
        worker = engine.StartThread(
            [](void* engine) -> unsigned {
                return static_cast<unsigned>(static_cast<RecordingEngine*>(engine)->Eval("StartScan"));
            },
            &engine);
        ASSERT_TRUE(worker);
        ASSERT_TRUE(PumpUntil([&] { return engine.ScanRunning(); }, 5000));
        main.PostMessage(kQuitMessage);
    });
    // A plain thread of the program (a download, say) is waited for too.
    static std::atomic<bool> downloadEnded{false};
    harness.App().KeepThread(qv::bridge::CreateWorkerThread(
        [](void*) -> unsigned {
            Sleep(300);
            downloadEnded = true;
            return 0;
        },
        nullptr));
    const DWORD start = GetTickCount();
    harness.App().Shutdown();
    // Well below the minute a scan that was never stopped would run.
    EXPECT_LT(GetTickCount() - start, 30000u);
    EXPECT_TRUE(downloadEnded.load());
    EXPECT_EQ(harness.App().GetEngine(), nullptr);
    // The client was deleted once the worker had left it; the thread's own end
    // follows (the limit only keeps a thread that never ends from hanging the test).
    EXPECT_EQ(WaitForSingleObject(worker.get(), 30000), WAIT_OBJECT_0);
}

// The program's end with threads that do not end: a kept thread (a download
// that hangs) and an engine client thread deaf to the closing flag. Each wait
// is bounded and says in the log what it gave up on; the engine client and the
// log stay for the late threads, which still use them after the application
// object is gone.
TEST(MainWindow, AnEndWithThreadsThatDoNotEndIsBoundedAndLogged) {
    static HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(release, nullptr);
    ResetEvent(release);
    auto harness = std::make_unique<AppHarness>();
    RecordingEngine& engine = harness->UseRecordingEngine();
    TestLog& log = harness->Log();
    struct Late {
        qv::bridge::IKYR* engine;
        CLogFile* log;
    };
    static Late late;
    late = {&engine, &log};
    qv::KernelHandle deaf = engine.StartThread(
        [](void*) -> unsigned {
            WaitForSingleObject(release, 60000);  // never looks at IsClosing
            late.engine->GetThreadCount();
            return 0;
        },
        nullptr);
    ASSERT_TRUE(deaf);
    qv::KernelHandle hung = qv::bridge::CreateWorkerThread(
        [](void*) -> unsigned {
            WaitForSingleObject(release, 60000);
            late.log->Write("the late download ended");
            return 0;
        },
        nullptr);
    ASSERT_TRUE(hung);
    harness->App().KeepThread(qv::bridge::CreateWorkerThread(
        [](void* thread) -> unsigned { return WaitForSingleObject(static_cast<HANDLE>(thread), 60000); },
        hung.get()));
    harness->App().SetExitWaitLimit(300);

    const DWORD start = GetTickCount();
    harness->App().Shutdown();
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_TRUE(log.HasPart("Gave up waiting for 1 thread(s) of the program")) << log.Lines().size();
    EXPECT_TRUE(log.HasPart("Gave up waiting for the engine client's threads after 300 ms"));
    EXPECT_TRUE(harness->App().LeftThreadsBehind());
    EXPECT_EQ(harness->App().GetEngine(), nullptr);
    harness.reset();  // the application object goes, bounded too

    // The late threads go on with what was left to them.
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(hung.get(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(deaf.get(), 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(log.Has("the late download ended"));
}

// Closing the window hides it behind the notice; its check box turns the
// notice off for good.
TEST(MainWindow, ClosingNotice) {
    AppHarness harness;
    harness.UseRecordingEngine();
    std::vector<std::string> notices;
    harness.RunMainWindow([&](CMainDlg& main) {
        ASSERT_TRUE(PumpUntil([&] { return WindowShown(main); }, 5000));
        {
            qv::testing::AnswerWhenShown answer(
                "the closing notice", [&] { return AppHarness::OnlyOtherWindow(main); },
                [&](HWND notice) {
                    char title[128] = {};
                    GetWindowTextA(notice, title, sizeof title);
                    notices.push_back(title);
                    AppHarness::Screenshot(notice, "app_closing_notice");
                    SendDlgItemMessageA(notice, IDC_CLOSING_CHECK, BM_SETCHECK, BST_CHECKED, 0);
                    AppHarness::Click(notice, IDOK);
                });
            main.PostMessage(WM_CLOSE);
            EXPECT_TRUE(PumpUntil([&] { return !notices.empty() && !WindowShown(main); }, 5000));
        }
        EXPECT_EQ(harness.App().GetProfileInt("Settings", "DontShowClosingDialog", 0), 1u);
        // Once more: no notice, hidden and minimized.
        main.SendMessage(kShowYourselfMessage);
        EXPECT_TRUE(WindowShown(main));
        main.SendMessage(WM_CLOSE);
        EXPECT_FALSE(WindowShown(main));
        EXPECT_TRUE(IsIconic(main));
        EXPECT_TRUE(AppHarness::OtherWindows(main).empty());
        main.EndDialog(0);
    });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Quellivarno"), std::string::npos);
}

// --- findings from the scan worker ---

// 500 findings from a worker that the main thread does not serve meanwhile:
// the worker never waits for a window, and every row goes into the live list
// on the window's own thread, in order.
TEST(MainWindow, FindingsFromAWorkerReachTheLiveList) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    static std::atomic<int> crossThreadInserts{0};
    static WNDPROC listProc = nullptr;
    harness.RunMainWindow([&](CMainDlg& main) {
        CListCtrl& list = harness.App().GetScanPage()->LiveList();
        listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            list, GWLP_WNDPROC,
            reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == LVM_INSERTITEMA && InSendMessage()) ++crossThreadInserts;
                return CallWindowProcA(listProc, w, m, wp, lp);
            })));
        // The page shows without a scan of its own: the engine says one runs.
        engine.SetOptionValue("StatsScanNow", "1");
        main.SelectPage(kScanPage);
        qv::testing::PumpPending();
        engine.SetOptionValue("StatsScanNow", "0");
        qv::KernelHandle worker(harness.App().GetEngine()->StartThread(
            [](void*) -> unsigned {
                qv::bridge::IKYR* engine = CVelkraneApp::Instance()->GetEngine();
                if (engine->Eval("startProgressAnimation") != TCL_OK) return 1;
                for (int i = 0; i < 500; ++i) {
                    const std::string line = "FoundResult " + std::to_string(i) + " {} \"Adware\" \"Threat " +
                                             std::to_string(i) + "\" \"C:\\\\f" + std::to_string(i) +
                                             ".exe\" \"2\"";
                    if (engine->Eval(line.c_str()) != TCL_OK) return 2;
                }
                return engine->Eval("stopProgressAnimation") == TCL_OK ? 0 : 3;
            },
            nullptr));
        ASSERT_TRUE(worker);
        ASSERT_EQ(WaitForSingleObject(worker.get(), 30000), WAIT_OBJECT_0);  // no messages served meanwhile
        DWORD code = 99;
        GetExitCodeThread(worker.get(), &code);
        worker.reset();
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(PumpUntil([&] { return list.GetItemCount() == 500; }, 10000)) << list.GetItemCount();
        EXPECT_EQ(list.GetItemText(0, 0), "Threat 499");  // findings go to the top
        EXPECT_EQ(list.GetItemText(499, 1), "C:\\f0.exe");
        EXPECT_EQ(crossThreadInserts.load(), 0);
        EXPECT_TRUE(PumpUntil([&] { return !main.ProgressAnimation().IsWindowVisible(); }, 5000));
        EXPECT_EQ(harness.App().GetScanPage()->GetBarLevel(0), 100);
        AppHarness::Screenshot(main, "app_main_window_findings");
        main.EndDialog(0);
    });
    EXPECT_EQ(harness.App().GetResultCount(), 500u);
}

// The threat picture shows the highest level of the results, also after a
// lower one arrives last.
TEST(MainWindow, ThreatPictureFollowsTheHighestLevel) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        // A point of the dot's colour, left of its white mark.
        auto dot = [&] {
            qv::testing::Capture shot = qv::testing::CaptureWindow(main);
            return shot.At(106, 83);
        };
        auto amber = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 120 && GetBValue(c) < 90; };
        auto red = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 110 && GetBValue(c) < 120; };
        EXPECT_FALSE(main.ThreatPicture().IsWindowVisible());
        const struct {
            const char* script;
            bool red;  // the dot: amber for level 1, red for 2
        } steps[] = {
            {"FoundResult 1 {} \"tracking cookie\" \"C\" \"root@a.example\" \"1\"", false},
            {"FoundResult 2 {} \"Adware\" \"A\" \"C:\\\\a.exe\" \"2\"", true},
            {"FoundResult 3 {} \"tracking cookie\" \"D\" \"root@b.example\" \"1\"", true},
        };
        for (const auto& step : steps) {
            ASSERT_EQ(engine.Eval(step.script), TCL_OK);
            qv::testing::PumpPending();
            EXPECT_TRUE(main.ThreatPicture().IsWindowVisible());
            const COLORREF colour = dot();
            EXPECT_TRUE(step.red ? red(colour) : amber(colour)) << step.script << std::hex << " " << colour;
        }
        EXPECT_FALSE(main.HomeButton().IsOverlayEnabled());
        AppHarness::Screenshot(main, "app_main_window_threat_level");
        ASSERT_EQ(engine.Eval("startProgressAnimation"), TCL_OK);
        qv::testing::PumpPending();
        EXPECT_FALSE(main.ThreatPicture().IsWindowVisible());
        main.EndDialog(0);
    });
}

// SetDialog switches at once on the window's thread, and by a posted message
// from a worker.
TEST(MainWindow, SetDialogFromAnyThread) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        ASSERT_EQ(engine.Eval("SetDialog 4"), TCL_OK);
        EXPECT_EQ(main.GetCurrentPageIndex(), kSettingsPage);
        ASSERT_EQ(engine.Eval("SetDialog 7 ignored"), TCL_OK);
        EXPECT_EQ(main.GetCurrentPageIndex(), kSettingsPage);
        qv::KernelHandle worker(engine.StartThread(
            [](void*) -> unsigned {
                return static_cast<unsigned>(CVelkraneApp::Instance()->GetEngine()->Eval("SetDialog \"6\""));
            },
            nullptr));
        ASSERT_TRUE(worker);
        ASSERT_EQ(WaitForSingleObject(worker.get(), 10000), WAIT_OBJECT_0);
        worker.reset();
        EXPECT_EQ(main.GetCurrentPageIndex(), kSettingsPage);  // not yet: the switch is posted
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kStartupPage; }, 5000));
        main.EndDialog(0);
    });
}

// --- screenshots ---

TEST(MainWindow, ScreenshotsOfTheHomePageAndTheIconMenu) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        ASSERT_TRUE(PumpUntil([&] { return WindowShown(main); }, 5000));
        const qv::testing::Capture home = AppHarness::Screenshot(main, "app_main_window_home");
        ASSERT_EQ(home.width, 760);
        ASSERT_EQ(home.height, 610);
        EXPECT_NE(home.At(380, 300), home.At(380, 40));  // page and title band differ
        // The icon's menu opens at the cursor, over the window.
        const RECT window = main.GetWindowRect();
        SetCursorPos(window.left + 460, window.top + 250);
        bool shot = false;
        {
            qv::testing::When shown(
                "the icon's menu",
                [&] {
                    const std::vector<HWND> others = AppHarness::OtherWindows(main);
                    return !others.empty() && qv::testing::HasPainted(others.front());
                },
                [&] {
                    AppHarness::Screenshot(main, "app_main_window_tray_menu");
                    shot = true;
                    EndMenu();
                });
            main.SendMessage(kTrayIconMessage, kTrayIconId, WM_RBUTTONUP);
        }
        SetCursorPos(0, 0);  // not left where the next tests' windows open
        EXPECT_TRUE(shot);
        EXPECT_TRUE(main.TrayIcon().IsAdded());
        EXPECT_TRUE(WindowShown(main));  // dismissing the menu changes nothing
        main.EndDialog(0);
    });
}

// The help button and the new-version reminder open the product's pages
// through the launcher.
TEST(MainWindow, HelpAndTheNewVersionReminder) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.App().WriteProfileInt("Settings", "Updated", 0);
    harness.App().WriteProfileInt("Settings", "UpdateTime", 1);  // long past
    harness.AnswerSkinMessages(IDYES);
    harness.RunMainWindow([&](CMainDlg& main) {
        AppHarness::Click(main, IDC_MAIN_HELP);
        EXPECT_TRUE(PumpUntil([&] { return harness.Launched().addresses.size() == 1; }, 5000));
        EXPECT_TRUE(PumpUntil([&] { return harness.Launched().addresses.size() == 2; }, 10000));
        main.EndDialog(0);
    });
    const std::vector<std::string> expected = {"http://www.quellivarno.com/support.htm",
                                               "http://www.quellivarno.com/install.php"};
    EXPECT_EQ(harness.Launched().addresses, expected);
    const auto asked = harness.SkinMessages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "There is a new version of Quellivarno available.\nWould you like to download it now?");
    EXPECT_EQ(asked[0].caption, "Update Available");
    EXPECT_EQ(asked[0].style, 52u);
}

// A launcher that finds no browser (it records what it was asked to open).
class NoBrowser : public testing::RecordingLauncher {
  public:
    bool OpenAddress(const std::string& address) override {
        RecordingLauncher::OpenAddress(address);
        return false;
    }
};

// When no browser can be started, the help button and the new-version
// reminder say so, with the page's address: a click never does nothing.
TEST(MainWindow, WithoutABrowserThePagesAddressIsShown) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.App().WriteProfileInt("Settings", "Updated", 0);
    harness.App().WriteProfileInt("Settings", "UpdateTime", 1);  // long past
    harness.AnswerSkinMessages(IDYES);
    NoBrowser launcher;
    SetLauncher(&launcher);
    harness.ShowNextSkinMessage([](HWND dialog) {
        AppHarness::Screenshot(dialog, "app_no_browser_for_help");
        AppHarness::Click(dialog, IDOK);
    });
    harness.RunMainWindow([&](CMainDlg& main) {
        AppHarness::Click(main, IDC_MAIN_HELP);
        EXPECT_TRUE(PumpUntil([&] { return launcher.addresses.size() == 2; }, 10000));
        EXPECT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 3; }, 5000));
        main.EndDialog(0);
    });
    SetLauncher(&harness.Launched());
    const auto asked = harness.SkinMessages();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text,
              "No web browser could be started to show the support page.\n\nIts address is:\n"
              "http://www.quellivarno.com/support.htm\n\nOpen it in a web browser to read it.");
    EXPECT_EQ(asked[0].caption, "Quellivarno");
    EXPECT_EQ(asked[0].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));  // a failure: the warning sign
    EXPECT_EQ(asked[1].caption, "Update Available");
    EXPECT_EQ(asked[2].text, NoBrowserText("the download page", "http://www.quellivarno.com/install.php"));
}

// On a first start the reminder waits 120 days.
TEST(MainWindow, TheReminderPeriodStartsOnTheFirstStart) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) { main.EndDialog(0); });
    const long long due = harness.App().GetProfileInt("Settings", "UpdateTime", 0);
    EXPECT_NEAR(static_cast<double>(due), static_cast<double>(std::time(nullptr) + 10368000), 60.0);
    EXPECT_EQ(harness.App().GetProfileInt("Settings", "Updated", 1), 0u);
    EXPECT_TRUE(harness.SkinMessages().empty());
}

// The rescan question's three skinned buttons answer 0, 4 and 8.
TEST(MainWindow, TheThreeButtonQuestion) {
    AppHarness harness;
    const std::pair<int, int> buttons[] = {{IDOK, 0}, {IDCANCEL, 4}, {IDC_MSG_BUTTON3, 8}};
    for (const auto& [button, result] : buttons) {
        qv::testing::AnswerWhenShown answer(
            "the rescan question", [] { return AppHarness::OnlyOtherWindow(nullptr); },
            [&](HWND question) {
                if (button == IDOK) AppHarness::Screenshot(question, "app_rescan_question");
                AppHarness::Click(question, button);
            });
        EXPECT_EQ(harness.App().CQuellivarnoApp::ShowSkinMessage(nullptr, "Scan again?", "Rescan?"), result);
    }
}

}  // namespace
}  // namespace qv::app
