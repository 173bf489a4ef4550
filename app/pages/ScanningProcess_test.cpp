// The scan page under Xvfb: the progress poll as a table of "GetStatus;"
// replies, one worker at a time, stopping, the end of the main window during a
// scan, the results tree and its commands, the Automatic Updates question, and
// a real scan of a scratch folder with the project's definitions.
#include "app/pages/ScanningProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/AppMessages.h"
#include "app/pages/CThreatShow.h"
#include "app/pages/HomeDlg.h"
#include "app/testing/AppHarness.h"
#include "bridge/TclEscape.h"
#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/StringUtil.h"
#include "resources/ResourceIds.h"
#include "ui/HyperLink.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;
using testing::RecordingEngine;

// Selects the scan page and waits until its worker's scan runs.
void StartScanning(CMainDlg& main, RecordingEngine& engine) {
    ASSERT_TRUE(main.SelectPage(kScanPage));
    ASSERT_TRUE(PumpUntil([&] { return engine.ScanRunning(); }, 10000));
}

size_t WorkersStarted(const RecordingEngine& engine) {
    size_t count = 0;
    for (const std::string& script : engine.Scripts()) count += script == "PreScan;" ? 1 : 0;
    return count;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    qv::FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    file.reset();
    ASSERT_EQ(written, bytes.size());
}

// The long form of an existing path.
std::wstring LongPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 2] = {};
    const DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer, length) : path;
}

bool WriteWideFile(const std::wstring& path, const std::string& bytes) {
    qv::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Two paths the same but for letter case.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool Visible(CWnd& page, int id) {
    return ::IsWindowVisible(page.GetDlgItem(id)) != FALSE;
}

// Answers the skinned message boxes through `answer`, recording them.
class MessageScope {
  public:
    explicit MessageScope(std::function<int(const qv::ui::SkinMessageRequest&)> answer) {
        qv::ui::SetSkinMessageBoxHook([this, answer](const qv::ui::SkinMessageRequest& request) {
            asked.push_back(request);
            return answer(request);
        });
    }
    ~MessageScope() { qv::ui::SetSkinMessageBoxHook(nullptr); }
    std::vector<qv::ui::SkinMessageRequest> asked;
};

// The visible controls of the main window (its pages aside) and of `page`, in
// screen coordinates, as "id" and rectangle.
std::vector<std::pair<std::string, RECT>> VisibleControls(CMainDlg& main, CWnd& page) {
    std::vector<std::pair<std::string, RECT>> controls;
    const auto add = [&](HWND parent, const char* owner) {
        for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child)) continue;
            char kind[32] = {};
            GetClassNameA(child, kind, sizeof kind);
            if (std::string(kind) == "#32770") continue;  // a page
            RECT rect{};
            GetWindowRect(child, &rect);
            controls.emplace_back(std::string(owner) + " " + std::to_string(GetDlgCtrlID(child)), rect);
        }
    };
    add(main, "main");
    add(page, "page");
    return controls;
}

// The pairs of visible controls that overlap, and the main window's controls
// that reach into the page.
std::vector<std::string> OverlappingControls(CMainDlg& main, CWnd& page) {
    const auto controls = VisibleControls(main, page);
    std::vector<std::string> overlaps;
    RECT pageRect{};
    GetWindowRect(page, &pageRect);
    for (size_t i = 0; i < controls.size(); ++i) {
        RECT common{};
        if (controls[i].first.rfind("main", 0) == 0 && IntersectRect(&common, &controls[i].second, &pageRect))
            overlaps.push_back(controls[i].first + " over the page");
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (IntersectRect(&common, &controls[i].second, &controls[j].second))
                overlaps.push_back(controls[i].first + " and " + controls[j].first);
    }
    return overlaps;
}

// --- the progress poll ---

TEST(ScanPage, TheProgressPollShowsEachStatusReply) {
    struct Row {
        const char* name;
        int code;
        const char* reply;
        int deepScan;
        bool shown;  // false: the tick changes nothing
        const char* item;
        const char* files;
        int progress;
    };
    const Row rows[] = {
        {"an item holding blanks and braces", TCL_OK,
         "{1} {C:\\Program Files\\a {b} c.exe} {2} {3} {4} {1234} {50} {100}", 0, true,
         "C:\\Program Files\\a {b} c.exe", "2", 50},
        {"an item Tcl would read as script", TCL_OK, "{1} {x \"y\" $z [w]} {5} {3} {4} {1240} {60} {100}", 0,
         true, "x \"y\" $z [w]", "5", 60},
        {"a range of 0 keeps the level", TCL_OK, "{1} next {6} {3} {4} {1300} {70} {0}", 0, true, "next", "6",
         60},
        {"a negative range keeps the level", TCL_OK, "{1} next {6} {3} {4} {1300} {70} {-4}", 0, true, "next",
         "6", 60},
        {"a grown range keeps the level (the bar never goes back)", TCL_OK,
         "{1} next {6} {3} {4} {1300} {70} {150}", 0, true, "next", "6", 60},
        {"the deep scan's scale", TCL_OK, "{1} deep {7} {3} {4} {1300} {90} {100}", 1, true, "deep", "7", 67},
        {"the deep scan's scale, past the range", TCL_OK, "{1} deep {7} {3} {4} {1300} {900} {100}", 1, true,
         "deep", "7", 75},
        {"progress past its range fills the bar", TCL_OK, "{1} next {6} {3} {4} {1300} {150} {100}", 0, true,
         "next", "6", 100},
        {"not scanning", TCL_OK, "{0} other {9} {9} {9} {9} {1} {2}", 0, false, "", "", 0},
        {"an error", TCL_ERROR, "no engine", 0, false, "", "", 0},
        {"no list", TCL_OK, "{1} {unclosed", 0, false, "", "", 0},
        {"too few words", TCL_OK, "{1} {a} {2}", 0, false, "", "", 0},
        {"an empty reply", TCL_OK, "", 0, false, "", "", 0},
    };
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.App().AddResult(ScanResult{"", "1", "adware", "A", "C:\\a.exe", 2}, true);
    harness.App().AddResult(ScanResult{"", "2", "adware", "B", "C:\\b.exe", 2}, true);
    harness.RunMainWindow([&](CMainDlg& main) {
        ScanningProcess& page = *harness.App().GetScanPage();
        std::string item, files;
        int progress = 0, activity = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            engine.Answer("GetStatus", row.code, row.reply);
            engine.SetOptionValue("OptDeepScan", std::to_string(row.deepScan));
            page.SendMessage(WM_TIMER, ScanningProcess::kProgressTimer);
            if (row.shown) {
                item = row.item;
                files = row.files;
                progress = row.progress;
                activity += 5;
                EXPECT_EQ(page.GetDlgItemText(IDC_SCAN_RESULT_COUNT), "2");
            }
            EXPECT_EQ(page.GetDlgItemText(IDC_SCAN_CURRENT_ITEM), item);
            EXPECT_EQ(page.GetDlgItemText(IDC_SCAN_INFECTED_FILES), files.empty() ? "0" : files);
            EXPECT_EQ(page.GetBarLevel(0), progress);
            EXPECT_EQ(page.GetBarLevel(1), activity);
        }
        // The activity bar goes round: after 95 it starts again at 0.
        engine.Answer("GetStatus", TCL_OK, "{1} a {0} {0} {0} {0} {0} {0}");
        while (activity < 95) {
            page.SendMessage(WM_TIMER, ScanningProcess::kProgressTimer);
            activity += 5;
        }
        EXPECT_EQ(page.GetBarLevel(1), 95);
        page.SendMessage(WM_TIMER, ScanningProcess::kProgressTimer);
        EXPECT_EQ(page.GetBarLevel(1), 0);
        main.EndDialog(0);
    });
}

// A scan whose range grows as it goes (the engine counts what is left to do
// while it scans): the bar shows the largest share reached and never goes
// back; a new scan starts again from 0.
TEST(ScanPage, TheProgressNeverGoesBackWithinAScan) {
    // progress, range: 45 %, then 30 % of a grown range, ... then all of it.
    const std::pair<int, int> replies[] = {{45, 100}, {45, 150},  {50, 150},  {75, 150},
                                           {70, 200}, {150, 200}, {190, 200}, {240, 240}};
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.AnswerSkinMessages(IDYES);
    std::vector<int> shown;  // the bar's level before each reply of the first scan
    size_t next = 0;
    bool firstScan = true;
    ScanningProcess* page = harness.App().GetScanPage();
    engine.AnswerWith("GetStatus", [&](const std::vector<std::string>&) -> std::string {
        if (!firstScan) return "{1} item {0} {0} {0} {0} {0} {0}";
        shown.push_back(page ? page->GetBarLevel(0) : -1);
        const auto [progress, range] = replies[std::min(next, std::size(replies) - 1)];
        ++next;
        return "{1} item {0} {0} {0} {0} {" + std::to_string(progress) + "} {" + std::to_string(range) + "}";
    });
    harness.RunMainWindow([&](CMainDlg& main) {
        page = harness.App().GetScanPage();
        StartScanning(main, engine);
        ASSERT_TRUE(PumpUntil([&] { return next > std::size(replies); }, 10000));
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_GE(shown[i], shown[i - 1]) << "tick " << i << ": the bar went back";
        // 45 % stays while the grown range gives 30 % and 33 %; 50 % stays at 35 %.
        ASSERT_GE(shown.size(), 7u);
        EXPECT_EQ(shown[1], 45);
        EXPECT_EQ(shown[2], 45);
        EXPECT_EQ(shown[3], 45);
        EXPECT_EQ(shown[4], 50);
        EXPECT_EQ(shown[5], 50);
        EXPECT_EQ(shown[6], 75);
        EXPECT_EQ(page->GetBarLevel(0), 100);

        // The next scan starts from 0.
        firstScan = false;
        AppHarness::Click(*page, IDC_SCAN_STOP);
        ASSERT_TRUE(PumpUntil([&] { return !page->IsWorkerRunning(); }, 10000));
        ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 10000));
        StartScanning(main, engine);
        qv::testing::PumpPending();
        EXPECT_EQ(page->GetBarLevel(0), 0);
        AppHarness::Click(*page, IDC_SCAN_STOP);
        ASSERT_TRUE(PumpUntil([&] { return !page->IsWorkerRunning(); }, 10000));
        main.EndDialog(0);
    });
    page = nullptr;
}

// A scan that finds nothing: without the deep scan the message says which
// files were read and where the deep scan is switched on.
TEST(ScanPage, NothingFoundSaysWhatWasRead) {
    struct Row {
        const char* name;
        int deep;           // the setting "ScanDeep"
        int deepScheduled;  // the setting "DeepScanScheduledScans"
        const char* scheduled;
        bool explained;
    };
    const Row rows[] = {
        {"deep scan off", 0, 1, "0", true},
        {"deep scan on", 1, 0, "0", false},
        {"a scheduled scan with the deep scan of scheduled scans", 0, 1, "1", false},
        {"a scheduled scan without", 0, 0, "1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.App().WriteProfileInt("Settings", "ScanDeep", row.deep);
        harness.App().WriteProfileInt("Settings", "DeepScanScheduledScans", row.deepScheduled);
        std::string shown;
        const bool first = &row == &rows[0];
        if (first) {
            harness.ShowNextSkinMessage([&](HWND dialog) {
                char text[2048] = {};
                GetDlgItemTextA(dialog, IDC_TEXT_AREA, text, sizeof text);
                shown = text;
                RECT area{}, button{};
                GetWindowRect(GetDlgItem(dialog, IDC_TEXT_AREA), &area);
                GetWindowRect(GetDlgItem(dialog, IDOK), &button);
                EXPECT_LE(area.bottom, button.top);  // the whole text above the button
                AppHarness::Screenshot(dialog, "app_nothing_found_without_deep_scan");
                AppHarness::Click(dialog, IDOK);
            });
        }
        harness.RunMainWindow([&](CMainDlg& main) {
            engine.SetOptionValue("OptScheduleScan", row.scheduled);
            StartScanning(main, engine);
            ASSERT_EQ(engine.Eval("StopScan"), TCL_OK);  // the scan ends, finding nothing
            ASSERT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 10000));
            ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 10000));
            main.EndDialog(0);
        });
        const auto asked = harness.SkinMessages();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].caption, "Quellivarno");
        if (row.explained) {
            EXPECT_EQ(asked[0].text.rfind("No spyware found.\n\nDeep scan was off", 0), 0u) << asked[0].text;
            EXPECT_NE(asked[0].text.find("programs of 5 KB to 5 MB"), std::string::npos);
            EXPECT_NE(asked[0].text.find("\"Deep scan (reads every file)\" on the Settings page"),
                      std::string::npos);
        } else {
            EXPECT_EQ(asked[0].text, "No spyware found.");
        }
        if (first) {
            // The box shows it as it stands (line ends aside).
            std::string plain;
            for (char c : shown)
                if (c != '\r' && c != '\n') plain += c;
            std::string expected;
            for (char c : asked[0].text)
                if (c != '\n') expected += c;
            EXPECT_EQ(plain, expected);
        }
    }
}

// --- one worker at a time ---

// Hiding and showing the page, repeated start messages, a stop and a new
// BeginScan while the stopped worker still unwinds: one worker in all.
TEST(ScanPage, OneWorkerAtATime) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.AnswerSkinMessages(IDYES);
    qv::KernelHandle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    engine.SetScanEndGate(gate.get());
    harness.RunMainWindow([&](CMainDlg& main) {
        ScanningProcess& page = *harness.App().GetScanPage();
        StartScanning(main, engine);
        EXPECT_TRUE(page.IsWorkerRunning());
        // Hidden and shown again; away (the leave check asks; the answer is No).
        page.ShowWindow(SW_HIDE);
        page.ShowWindow(SW_SHOW);
        harness.AnswerSkinMessages(IDNO);
        EXPECT_FALSE(main.SelectPage(kHomePage));
        harness.AnswerSkinMessages(IDYES);
        for (int i = 0; i < 3; ++i) page.PostMessage(ScanningProcess::kStartScanMessage);
        qv::testing::PumpPending();
        EXPECT_EQ(WorkersStarted(engine), 1u);

        // Stop: the engine says at once that no scan runs, while the worker
        // still unwinds (held in PostScan).
        AppHarness::Click(page, IDC_SCAN_STOP);
        ASSERT_TRUE(PumpUntil([&] { return engine.Evaluated("StopScan"); }, 5000));
        ASSERT_TRUE(PumpUntil([&] { return !engine.ScanRunning(); }, 10000));
        EXPECT_EQ(engine.Option("StatsScanNow"), "0");
        EXPECT_TRUE(page.IsWorkerRunning());
        EXPECT_TRUE(harness.App().GetPageHost().IsScanWorkerRunning());  // what the other pages see
        page.BeginScan();
        for (int i = 0; i < 3; ++i) page.PostMessage(ScanningProcess::kStartScanMessage);
        ASSERT_TRUE(main.SelectPage(kLocationsPage));
        ASSERT_TRUE(main.SelectPage(kScanPage));
        qv::testing::PumpPending();
        EXPECT_EQ(WorkersStarted(engine), 1u);

        SetEvent(gate.get());
        EXPECT_TRUE(PumpUntil([&] { return !page.IsWorkerRunning(); }, 10000));
        EXPECT_FALSE(harness.App().GetPageHost().IsScanWorkerRunning());
        // Its end shows the stopped scan's (empty) results and goes home.
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 10000));
        EXPECT_EQ(WorkersStarted(engine), 1u);
        main.EndDialog(0);
    });
    engine.SetScanEndGate(nullptr);
}

// Every worker's handle is closed once its end has been handled.
TEST(ScanPage, WorkerHandlesAreClosed) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.AnswerSkinMessages(IDYES);
    harness.RunMainWindow([&](CMainDlg& main) {
        ScanningProcess& page = *harness.App().GetScanPage();
        auto oneScan = [&] {
            StartScanning(main, engine);
            AppHarness::Click(page, IDC_SCAN_STOP);
            ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 10000));
            ASSERT_TRUE(PumpUntil([&] { return !page.IsWorkerRunning(); }, 10000));
        };
        oneScan();  // the first scan makes what every later one reuses
        DWORD before = 0, after = 0;
        GetProcessHandleCount(GetCurrentProcess(), &before);
        for (int i = 0; i < 8; ++i) oneScan();
        GetProcessHandleCount(GetCurrentProcess(), &after);
        EXPECT_LT(after, before + 4) << before << " before, " << after << " after eight scans";
        main.EndDialog(0);
    });
}

// A worker that cannot start says so and leaves the page: no endless
// "Initializing Scan".
TEST(ScanPage, AWorkerThatCannotStart) {
    class NoThreads : public RecordingEngine {
      public:
        qv::KernelHandle StartThread(qv::bridge::WorkerProcedure, void*) override {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return {};
        }
    };
    AppHarness harness;
    auto owned = std::make_unique<NoThreads>();
    NoThreads& engine = *owned;
    harness.App().SetEngine(std::move(owned));
    harness.App().RegisterProgramCommands();
    harness.RunMainWindow([&](CMainDlg& main) {
        ASSERT_TRUE(main.SelectPage(kScanPage));
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 5000));
        const auto asked = harness.SkinMessages();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "The scan could not be started.");
        EXPECT_EQ(harness.App().GetScanPage()->GetDlgItemText(IDC_SCAN_CURRENT_ITEM), "");
        EXPECT_TRUE(harness.Log().Has("The scan could not be started (error 8)."));
        EXPECT_FALSE(engine.Evaluated("PreScan;"));
        main.EndDialog(0);
    });
}

// --- stopping ---

TEST(ScanPage, StopAnsweredNoAndYes) {
    struct Row {
        const char* name;
        bool byButton;  // else by leaving the page (ConfirmStopScan(0))
        int answer;
        bool stops;
        bool resultsShown;
    };
    const Row rows[] = {
        {"Stop, No", true, IDNO, false, false},
        {"Stop, Yes", true, IDYES, true, true},
        {"leaving, No", false, IDNO, false, false},
        {"leaving, Yes", false, IDYES, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.AnswerSkinMessages(row.answer);
        harness.RunMainWindow([&](CMainDlg& main) {
            ScanningProcess& page = *harness.App().GetScanPage();
            StartScanning(main, engine);
            ASSERT_EQ(engine.Eval("FoundResult 9 {QuarantineFile \"C:\\\\x.exe\";} \"adware\" \"X\" "
                                  "\"C:\\\\x.exe\" \"3\""),
                      TCL_OK);
            if (row.byButton) {
                AppHarness::Click(page, IDC_SCAN_STOP);
            } else {
                AppHarness::Click(main, IDC_MAIN_HOME);
            }
            ASSERT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 5000));
            const auto asked = harness.SkinMessages()[0];
            EXPECT_EQ(asked.text, "This operation will stop scanning.\nDo you want to continue?");
            EXPECT_EQ(asked.caption, "Quellivarno: Warning");
            EXPECT_EQ(asked.style, static_cast<UINT>(MB_YESNO));
            if (row.stops) {
                EXPECT_TRUE(PumpUntil([&] { return !page.IsWorkerRunning(); }, 10000));
                qv::testing::PumpPending();
            } else {
                qv::testing::PumpPending();
                EXPECT_TRUE(engine.ScanRunning());
                EXPECT_FALSE(engine.Evaluated("StopScan"));
                EXPECT_EQ(main.GetCurrentPageIndex(), kScanPage);
            }
            EXPECT_EQ(page.GetShowResultsWhenDone(), row.byButton || !row.stops);
            EXPECT_EQ(Visible(page, IDC_SCAN_TREE), row.resultsShown);
            EXPECT_EQ(main.GetCurrentPageIndex(), row.stops && !row.byButton ? kHomePage : kScanPage);
            // Only a finished scan whose results are shown is counted.
            EXPECT_EQ(harness.App().GetProfileInt("Settings", "NumberOfScans", 0),
                      row.resultsShown ? 1u : 0u);
            EXPECT_EQ(harness.Services().Called("SaveScanResults"), row.resultsShown);
            main.EndDialog(0);
        });
    }
}

// The end of the main window (the installer's quit, the end of the session, a
// close after a restart) during a scan that would never end by itself: the
// page stops the scan and waits for its worker.
TEST(ScanPage, TheMainWindowEndsDuringAScan) {
    const struct {
        const char* name;
        std::function<void(CMainDlg&, RecordingEngine&)> end;
    } ways[] = {
        {"quit", [](CMainDlg& main, RecordingEngine&) { main.PostMessage(kQuitMessage); }},
        {"session end", [](CMainDlg& main, RecordingEngine&) { main.PostMessage(WM_ENDSESSION, TRUE, 0); }},
        {"close after a restart",
         [](CMainDlg& main, RecordingEngine& engine) {
             engine.SetOptionValue("OptScanAfterRestart", "1");
             AppHarness::Click(main, IDC_MAIN_CLOSE);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.RunMainWindow([&](CMainDlg& main) {
            StartScanning(main, engine);
            way.end(main, engine);
        });
        EXPECT_FALSE(engine.ScanRunning());
        EXPECT_TRUE(engine.Evaluated("StopScan"));
        EXPECT_FALSE(harness.App().GetScanPage()->IsWorkerRunning());
        EXPECT_FALSE(harness.Log().Has("The scan worker did not end in time."));
    }
}

// --- the results tree ---

// Six results: a spyware with two objects (a file and a registry key), two
// tracking cookies, an adware folder and an adware of level 0 whose file is gone.
std::vector<ScanResult> SixResults(const std::string& file, const std::string& folder) {
    return {
        {"QuarantineFile \"" + qv::bridge::TclEscape(file) + "\";", "101", "spyware", "Keylogger.A", file, 5},
        {"RegKeyQuarantine \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Klg\";", "102", "spyware", "Keylogger.A",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Klg", 5},
        {"QuarantineCookie \"user@doubleclick.net/\";", "103", "tracking cookie", "DoubleClick",
         "user@doubleclick.net/", 1},
        {"QuarantineFireFoxCookie \"atdmt.com\";", "104", "tracking cookie", "Atlas DMT", "atdmt.com", 1},
        {"QuarantineFolder \"" + qv::bridge::TclEscape(folder) + "\";", "105", "adware", "Hotbar", folder, 3},
        {"QuarantineFile \"C:\\\\gone\\\\zango.exe\";", "106", "adware", "Zango", "C:\\gone\\zango.exe", 0},
    };
}

// Shows the results kept in the result list, as the main window does.
void ShowKeptResults(CMainDlg& main, ScanningProcess& page) {
    if (main.GetCurrentPageIndex() == kScanPage) main.SelectPage(kHomePage);
    page.SetShowPreviousResults(true);
    ASSERT_TRUE(main.SelectPage(kScanPage));
    qv::testing::PumpPending();  // the page's start message rebuilds the tree
    ASSERT_TRUE(PumpUntil([&] { return Visible(page, IDC_SCAN_TREE); }, 5000));
}

std::vector<HWND> Links(HWND tree) {
    std::vector<HWND> links;
    for (HWND child = GetWindow(tree, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == 0xFFFF) links.push_back(child);
    return links;
}

TEST(ScanPage, TheResultsTree) {
    AppHarness harness;
    harness.UseRecordingEngine();
    const std::string folder = harness.MakeFolder("Hotbar");
    const std::string file = harness.Scratch() + "\\klg.dll";
    WriteBytes(file, "MZ");
    for (const ScanResult& result : SixResults(file, folder)) harness.App().AddResult(result, true);
    harness.RunMainWindow([&](CMainDlg& main) {
        ScanningProcess& page = *harness.App().GetScanPage();
        VividTree& tree = page.ResultsTreeControl();
        ShowKeptResults(main, page);

        const auto& groups = page.GetResultTree();
        ASSERT_EQ(groups.size(), 3u);
        const char* categories[] = {"spyware", "tracking cookie", "adware"};
        const int expectedIndexes[3][2] = {{0, 1}, {2, 3}, {4, 5}};
        const int expectedImages[] = {3, 4, 2, 2, 1, 1};
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(tree.GetItemText(groups[g].categoryItem), categories[g]);
            ASSERT_EQ(groups[g].entries.size(), 2u);
            for (size_t e = 0; e < 2; ++e) {
                const ResultTreeEntry& entry = groups[g].entries[e];
                EXPECT_EQ(entry.resultIndex, expectedIndexes[g][e]);
                EXPECT_EQ(tree.GetItemData(entry.objectItem), static_cast<DWORD_PTR>(entry.resultIndex));
                EXPECT_EQ(tree.GetParentItem(entry.objectItem), entry.nameItem);
                EXPECT_EQ(tree.GetParentItem(entry.nameItem), groups[g].categoryItem);
                int image = -1, selected = -1;
                tree.GetItemImage(entry.objectItem, image, selected);
                EXPECT_EQ(image, expectedImages[entry.resultIndex]) << entry.resultIndex;
                EXPECT_TRUE(tree.GetCheck(entry.objectItem));
            }
        }
        // One name row (and one link) per threat name; spyware names in red.
        EXPECT_EQ(groups[0].entries[0].nameItem, groups[0].entries[1].nameItem);
        EXPECT_NE(groups[1].entries[0].nameItem, groups[1].entries[1].nameItem);
        EXPECT_EQ(Links(tree).size(), 5u);
        EXPECT_EQ(harness.App().GetProfileInt("Settings", "NumberOfScans", 0),
                  0u);  // earlier results: no scan
        EXPECT_TRUE(Visible(page, IDC_SCAN_CHECK_ALL));
        EXPECT_TRUE(Visible(page, IDC_SCAN_IGNORE_SELECTED));
        EXPECT_TRUE(Visible(page, IDC_SCAN_RESULTS_PICTURE));
        EXPECT_FALSE(Visible(page, IDC_SCAN_STOP));
        EXPECT_FALSE(page.LiveList().IsWindowVisible());
        EXPECT_EQ(page.GetDlgItemText(IDC_SCAN_RESULT_COUNT), "6");
        tree.UpdateWindow();
        qv::testing::PumpPending();
        const qv::testing::Capture shot = AppHarness::Screenshot(main, "app_results_view");
        // The spyware name is drawn in red somewhere on the tree.
        bool red = false;
        for (COLORREF pixel : shot.pixels) red = red || pixel == RGB(255, 0, 0);
        EXPECT_TRUE(red);

        // Check/Uncheck All: unchecks first, then checks; a rebuilt tree starts over.
        auto allChecked = [&](BOOL state) {
            for (const ResultCategoryGroup& group : page.GetResultTree())
                for (const ResultTreeEntry& entry : group.entries)
                    if (tree.GetCheck(entry.objectItem) != state) return false;
            return true;
        };
        AppHarness::Click(page, IDC_SCAN_CHECK_ALL);
        EXPECT_TRUE(PumpUntil([&] { return allChecked(FALSE); }, 5000));
        AppHarness::Click(page, IDC_SCAN_CHECK_ALL);
        EXPECT_TRUE(PumpUntil([&] { return allChecked(TRUE); }, 5000));
        AppHarness::Click(page, IDC_SCAN_CHECK_ALL);
        EXPECT_TRUE(PumpUntil([&] { return allChecked(FALSE); }, 5000));
        ShowKeptResults(main, page);
        EXPECT_TRUE(allChecked(TRUE));
        AppHarness::Click(page, IDC_SCAN_CHECK_ALL);
        EXPECT_TRUE(PumpUntil([&] { return allChecked(FALSE); }, 5000));

        // "View Threat Info": a result of level 0, or an index that names no
        // result, opens nothing.
        CThreatShow& threat = *harness.App().GetThreatWindow();
        for (const char* address : {"5", "6", "99", "-1", "abc", "", "18446744073709551616"}) {
            page.OnViewThreatInfo(address);
            EXPECT_FALSE(threat.IsWindowVisible()) << address;
        }
        // The link of "Keylogger.A" (result 0), by Space as by a click.
        CHyperLink* keylogger = nullptr;
        for (HWND window : Links(tree)) {
            auto* link = dynamic_cast<CHyperLink*>(CWnd::FromHandle(window));
            if (link && link->GetURL() == "0") keylogger = link;
        }
        ASSERT_NE(keylogger, nullptr);
        keylogger->SendMessage(WM_KEYDOWN, VK_SPACE, 0);
        EXPECT_TRUE(threat.IsWindowVisible());
        EXPECT_EQ(threat.GetThreat().name, "Keylogger.A");
        EXPECT_EQ(threat.GetThreat().category, "spyware");
        EXPECT_EQ(threat.GetThreat().level, 5);
        EXPECT_EQ(threat.GetThreat().definitionId, "101");
        threat.ShowWindow(SW_HIDE);
        EXPECT_TRUE(harness.SkinMessages().empty());  // the link's own address was never opened
        main.EndDialog(0);
    });
}

// "Ignore Selected": No sends nothing; Yes sends exactly one IgnoreItem for
// the checked folder and one for its "\*".
TEST(ScanPage, IgnoreSelected) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        const std::string folder = harness.MakeFolder("a$b");
        const std::string file = harness.Scratch() + "\\klg.dll";
        for (const ScanResult& result : SixResults(file, folder)) harness.App().AddResult(result, true);
        harness.RunMainWindow([&](CMainDlg& main) {
            ScanningProcess& page = *harness.App().GetScanPage();
            VividTree& tree = page.ResultsTreeControl();
            ShowKeptResults(main, page);
            for (const ResultCategoryGroup& group : page.GetResultTree())
                tree.SetCheckRecursive(group.categoryItem, FALSE);
            const ResultTreeEntry folderEntry = page.GetResultTree()[2].entries[0];
            tree.SetCheck(folderEntry.objectItem, TRUE);
            engine.ClearScripts();
            bool asked = false;
            {
                qv::testing::AnswerWhenShown answer(
                    "the ignore question", [&] { return AppHarness::OnlyOtherWindow(main); },
                    [&](HWND shown) {
                        asked = true;
                        char caption[64] = {};
                        GetWindowTextA(shown, caption, sizeof caption);
                        EXPECT_STREQ(caption, "Quellivarno");
                        EXPECT_EQ(IsDlgButtonChecked(shown, IDC_IGNORE_NO), static_cast<UINT>(BST_CHECKED));
                        char question[128] = {}, yesText[64] = {};
                        GetDlgItemTextA(shown, IDC_IGNORE_QUESTION, question, sizeof question);
                        GetDlgItemTextA(shown, IDC_IGNORE_YES, yesText, sizeof yesText);
                        EXPECT_STREQ(question, "Are you sure you want to ignore the checked item?");
                        EXPECT_STREQ(yesText, "Yes, ignore it");
                        if (yes) {
                            AppHarness::Screenshot(shown, "app_ignore_question");
                            CheckRadioButton(shown, IDC_IGNORE_YES, IDC_IGNORE_NO, IDC_IGNORE_YES);
                        }
                        AppHarness::Click(shown, IDOK);
                    });
                AppHarness::Click(page, IDC_SCAN_IGNORE_SELECTED);
                ASSERT_TRUE(PumpUntil([&] { return asked; }, 5000));
            }
            qv::testing::PumpPending();
            const auto calls = engine.Calls("IgnoreItem");
            if (yes) {
                const std::string item = "adware|Hotbar|" + folder;
                ASSERT_EQ(calls.size(), 2u);
                EXPECT_EQ(calls[0], (std::vector<std::string>{"IgnoreItem", item}));
                EXPECT_EQ(calls[1], (std::vector<std::string>{"IgnoreItem", item + "\\*"}));
                EXPECT_TRUE(harness.Services().Called("SaveIgnoreList"));
                EXPECT_EQ(main.GetCurrentPageIndex(), kHomePage);
                // The row left the tree; the rest stay, and so does the result list.
                ASSERT_EQ(page.GetResultTree().size(), 3u);
                EXPECT_EQ(page.GetResultTree()[2].entries.size(), 1u);
                EXPECT_EQ(harness.App().GetResultCount(), 6u);
            } else {
                EXPECT_TRUE(calls.empty());
                EXPECT_FALSE(harness.Services().Called("SaveIgnoreList"));
                EXPECT_EQ(main.GetCurrentPageIndex(), kScanPage);
                EXPECT_EQ(page.GetResultTree()[2].entries.size(), 2u);
            }
            main.EndDialog(0);
        });
    }
}

// The shield that starts the quarantine run says what it does, and the run
// asks once, naming how many checked items go: No removes nothing; with none
// checked it says so and nothing runs.
TEST(ScanPage, QuarantineAsksFirst) {
    struct Row {
        const char* name;
        int checked;  // of the six, from the first
        int answer;
        const char* question;
        bool runs;
    };
    const Row rows[] = {
        {"four, No", 4, IDNO,
         "Quarantine the 4 checked items?\n\nThey are removed from where they were found and kept in the "
         "quarantine, from where they can be restored (Quarantine list).",
         false},
        {"one, Yes", 1, IDYES,
         "Quarantine the checked item?\n\nIt is removed from where it was found and kept in the quarantine, "
         "from where it can be restored (Quarantine list).",
         true},
        {"none", 0, IDYES,
         "No items are checked.\nCheck the items you want to quarantine, then click the shield.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        const std::string folder = harness.MakeFolder("Hotbar");
        const std::string file = harness.Scratch() + "\\klg.dll";
        for (const ScanResult& result : SixResults(file, folder)) harness.App().AddResult(result, true);
        engine.Answer("QuarantineFile", TCL_OK, "1");
        harness.AnswerSkinMessages(row.answer);
        const bool shot = row.answer == IDYES && row.checked > 0;
        if (shot) {
            harness.ShowNextSkinMessage([&](HWND dialog) {
                AppHarness::Screenshot(dialog, "app_quarantine_question");
                AppHarness::Click(dialog, IDOK);
            });
        }
        harness.RunMainWindow([&](CMainDlg& main) {
            ScanningProcess& page = *harness.App().GetScanPage();
            VividTree& tree = page.ResultsTreeControl();
            ShowKeptResults(main, page);
            // The tooltip of the shield.
            char tip[128] = {};
            TOOLINFOA info{};
            info.cbSize = TTTOOLINFOA_V1_SIZE;
            info.hwnd = page;
            info.uId = reinterpret_cast<UINT_PTR>(page.GetDlgItem(IDC_SCAN_RESULTS_PICTURE));
            info.lpszText = tip;
            page.QuarantineTip().SendMessage(TTM_GETTEXTA, sizeof tip, reinterpret_cast<LPARAM>(&info));
            EXPECT_STREQ(tip, "Quarantine the checked items");
            if (&row == &rows[0]) {
                tree.UpdateWindow();
                qv::testing::PumpPending();
                AppHarness::Screenshot(main, "app_results_view_quarantine_label");
            }
            int index = 0;
            for (const ResultCategoryGroup& group : page.GetResultTree())
                for (const ResultTreeEntry& entry : group.entries)
                    tree.SetCheck(entry.objectItem, index++ < row.checked ? TRUE : FALSE);
            engine.ClearScripts();
            AppHarness::Click(page, IDC_SCAN_RESULTS_PICTURE);
            ASSERT_TRUE(PumpUntil([&] { return !harness.SkinMessages().empty(); }, 5000));
            qv::testing::PumpPending();
            if (row.runs) {
                ASSERT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 2; }, 10000));
            }
            main.EndDialog(0);
        });
        const auto asked = harness.SkinMessages();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].text, row.question);
        EXPECT_EQ(asked[0].caption, "Quellivarno");
        EXPECT_EQ(asked[0].style, static_cast<UINT>(row.checked > 0 ? MB_YESNO : MB_OK));
        EXPECT_EQ(engine.Evaluated("PreQuarantine;"), row.runs);
        EXPECT_EQ(asked.size(), row.runs ? 2u : 1u);
        if (row.runs) {
            EXPECT_EQ(asked[1].text, "1 object quarantined successfully.");
        }
    }
}

// --- the Automatic Updates question after a scheduled scan ---

TEST(ScanPage, TheAutomaticUpdatesQuestion) {
    struct Row {
        const char* name;
        const char* scheduled;
        int code;
        const char* level;
        int storedBefore;
        int answer;
        int tick;  // the check box "Do not show this again."
        bool asked;
        bool enabled;  // "SetAutoUpdateLevel 1" evaluated
        int storedAfter;
    };
    const Row rows[] = {
        {"off, Yes", "1", TCL_OK, "0", 0, IDYES, 0, true, true, 0},
        {"off, Yes, ticked", "1", TCL_OK, "0", 0, IDYES, 1, true, true, 1},
        {"off, No, ticked", "1", TCL_OK, "0", 0, IDNO, 1, true, false, 1},
        {"off, No", "1", TCL_OK, "0", 0, IDNO, 0, true, false, 0},
        {"the level could not be read", "1", TCL_ERROR, "Class not registered", 0, IDYES, 1, false, false, 0},
        {"an empty answer", "1", TCL_OK, "", 0, IDYES, 1, false, false, 0},
        {"on", "1", TCL_OK, "3", 0, IDYES, 1, false, false, 0},
        {"not a scheduled scan", "0", TCL_OK, "0", 0, IDYES, 1, false, false, 0},
        {"not to be shown again", "1", TCL_OK, "0", 1, IDYES, 0, false, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.App().WriteProfileInt("Settings", "WindowsUpdate", row.storedBefore);
        engine.Answer("GetAutoUpdateLevel", row.code, row.level);
        harness.App().AddResult(ScanResult{"", "1", "adware", "A", "C:\\a.exe", 2}, true);
        harness.RunMainWindow([&](CMainDlg& main) {
            MessageScope messages([&](const qv::ui::SkinMessageRequest& request) {
                if (request.checkState) *request.checkState = row.tick;
                return row.answer;
            });
            engine.SetOptionValue("OptScheduleScan", row.scheduled);
            ScanningProcess& page = *harness.App().GetScanPage();
            ShowKeptResults(main, page);
            ASSERT_EQ(messages.asked.size(), row.asked ? 1u : 0u);
            if (row.asked) {
                EXPECT_EQ(messages.asked[0].caption, "Enable Automatic Update");
                EXPECT_EQ(
                    messages.asked[0].text,
                    "Windows Automatic Update is currently disabled.\nThis makes your system vulnerable to "
                    "malicious software.\nWould you like to enable it?");
                EXPECT_TRUE(messages.asked[0].withCheck);
            }
            EXPECT_EQ(engine.Evaluated("SetAutoUpdateLevel 1"), row.enabled);
            EXPECT_EQ(harness.App().GetProfileInt("Settings", "WindowsUpdate", 0),
                      static_cast<UINT>(row.storedAfter));
            main.EndDialog(0);
        });
    }
}

// --- screenshots of a scan and a real scan ---

TEST(ScanPage, TheScanView) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        ScanningProcess& page = *harness.App().GetScanPage();
        StartScanning(main, engine);
        for (int i = 0; i < 6; ++i) {
            const std::string finding = "FoundResult " + std::to_string(i) + " {} \"adware\" \"Threat " +
                                        std::to_string(i) + "\" \"C:\\\\Program Files\\\\Threat" +
                                        std::to_string(i) + "\\\\run.exe\" \"3\"";
            ASSERT_EQ(engine.Eval(finding.c_str()), TCL_OK);
        }
        const std::string longItem =
            "C:\\Program Files\\Common Files\\A Vendor With A Long Name\\Its Shared Components\\"
            "Version 12.4 Of Them\\setup.exe";
        engine.Answer("GetStatus", TCL_OK, "{1} {" + longItem + "} {4} {2} {0} {5120} {640} {1000}");
        EXPECT_TRUE(PumpUntil([&] { return page.LiveList().GetItemCount() == 6; }, 5000));
        EXPECT_TRUE(PumpUntil([&] { return page.GetBarLevel(0) == 64; }, 5000));
        // The long path is shortened in the middle: its drive and its file name stay.
        const std::string shown = page.GetDlgItemText(IDC_SCAN_CURRENT_ITEM);
        EXPECT_NE(shown, longItem);
        EXPECT_EQ(shown.rfind("C:\\", 0), 0u) << shown;
        EXPECT_NE(shown.find("..."), std::string::npos) << shown;
        EXPECT_GE(shown.size(), 10u);
        EXPECT_EQ(shown.substr(shown.size() - 10), "\\setup.exe") << shown;
        // The activity bar is a block travelling along it, never a fill from its
        // left edge (which read as progress going back each time it restarted).
        const RECT track = page.Bar(1).GetClientRect();
        const int quarter = (track.right - track.left) / 4;
        EXPECT_TRUE(page.Bar(1).IsMarquee());
        for (int tick = 0; tick < 24; ++tick) {
            page.SendMessage(WM_TIMER, ScanningProcess::kProgressTimer);
            page.Bar(1).UpdateWindow();
            const RECT lit = page.Bar(1).GetPaintedBarRect();
            EXPECT_LE(lit.right - lit.left, quarter) << "tick " << tick;
            if (tick == 10) AppHarness::Screenshot(main, "app_scan_view_activity");
        }
        EXPECT_TRUE(Visible(page, IDC_SCAN_STOP));
        EXPECT_TRUE(Visible(page, IDC_SCAN_CURRENT_ITEM));
        EXPECT_FALSE(Visible(page, IDC_SCAN_TREE));
        EXPECT_TRUE(main.ProgressAnimation().IsWindowVisible());
        // Nothing covers anything: not the radar, not the statistics, not the bars.
        EXPECT_EQ(OverlappingControls(main, page), std::vector<std::string>{});
        qv::testing::PumpPending();
        AppHarness::Screenshot(main, "app_scan_view");
        main.EndDialog(0);
    });
}

// The program in a folder of its own with the engine in process and the
// project's definitions: a scan of one scratch folder (deep scan on, all
// drives off) finds the 68-byte test file and shows it in the tree.
TEST(ScanPage, ARealScanFindsTheTestFile) {
    AppHarness harness;
    const std::string program = harness.MakeFolder("Program");
    ASSERT_TRUE(CopyFileA((AppHarness::BinFolder() + "\\Dunmareler.dll").c_str(),
                          (program + "\\Dunmareler.dll").c_str(), FALSE));
    ASSERT_TRUE(harness.UseEngineFrom(program));
    qv::bridge::IKYR& engine = *harness.App().GetEngine();
    const std::string database = AppHarness::BinFolder() + "\\DataBase.ref";
    ASSERT_EQ(engine.Eval(("LoadScript \"" + qv::bridge::TclEscape(database) + "\"").c_str()), TCL_OK)
        << engine.GetResult();
    ASSERT_EQ(engine.Eval("PostLoadDatabase"), TCL_OK) << engine.GetResult();
    harness.App().PushFolderVariables();

    const std::string scratch = harness.MakeFolder("scan me");
    WriteBytes(scratch + "\\clean.txt", "nothing to see");
    // The 68 bytes, split so this program is not one.
    const std::string sample = scratch + "\\sample.com";
    WriteBytes(sample,
               std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI") + "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    // The same bytes under a name the code page cannot carry: the engine reports
    // it by its short name, the lists show its long one.
    const std::wstring wideName = L"Pr\u00fcfbericht \u043e\u0442\u0447\u0451\u0442.com";
    const std::wstring wideSample = LongPath(qv::WideFromAnsi(scratch)) + L"\\" + wideName;
    ASSERT_TRUE(WriteWideFile(wideSample, std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI") +
                                              "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"));
    harness.App().WriteProfileInt("Settings", "ScanDeep", 1);
    harness.App().WriteProfileInt("Settings", "AllDrives", 0);
    harness.AnswerSkinMessages(IDOK);
    harness.RunMainWindow(
        [&](CMainDlg& main) {
            CHomeDlg& home = *harness.App().GetHomePage();
            EXPECT_EQ(home.GetDlgItemText(IDC_HOME_DATABASE_VERSION), "2026.12.12");
            ASSERT_EQ(
                engine.Eval(("ClearSelectedFolders; SelectFolder \"" + qv::bridge::TclEscape(scratch) + "\";")
                                .c_str()),
                TCL_OK);
            ScanningProcess& page = *harness.App().GetScanPage();
            ASSERT_TRUE(main.SelectPage(kScanPage));
            // The bar, watched all through the scan, never goes back.
            int highest = 0;
            std::vector<int> fallen;
            ASSERT_TRUE(PumpUntil(
                [&] {
                    const int level = page.GetBarLevel(0);
                    if (level < highest) fallen.push_back(level);
                    highest = std::max(highest, level);
                    return Visible(page, IDC_SCAN_TREE);
                },
                120000))
                << harness.App().GetResultCount() << " results";
            EXPECT_TRUE(fallen.empty()) << "the bar fell back below " << highest;
            const auto& groups = page.GetResultTree();
            ASSERT_FALSE(groups.empty());
            bool found = false;
            for (const ResultCategoryGroup& group : groups) {
                for (const ResultTreeEntry& entry : group.entries) {
                    const std::string location = page.ResultsTreeControl().GetItemText(entry.objectItem);
                    if (EqualsNoCase(location, sample)) {
                        found = true;
                        EXPECT_EQ(page.ResultsTreeControl().GetItemText(group.categoryItem), "test file");
                        EXPECT_EQ(page.ResultsTreeControl().GetItemText(entry.nameItem), "EICAR-Test-File");
                    }
                }
            }
            EXPECT_TRUE(found);
            // The file with the wide name: the result keeps the engine's name (one
            // that opens it, not its long name); the tree's row and the live list's
            // show the long name.
            bool foundWide = false;
            for (const ResultCategoryGroup& group : groups) {
                for (const ResultTreeEntry& entry : group.entries) {
                    const std::wstring shown = page.ResultsTreeControl().GetItemTextW(entry.objectItem);
                    if (!SamePath(shown, wideSample)) continue;
                    foundWide = true;
                    const ScanResult result = harness.App().CopyResults()[entry.resultIndex];
                    EXPECT_NE(result.location.find('~'), std::string::npos) << result.location;
                    EXPECT_NE(GetFileAttributesA(result.location.c_str()), INVALID_FILE_ATTRIBUTES);
                }
            }
            EXPECT_TRUE(foundWide);
            bool liveWide = false;
            for (int row = 0; row < page.LiveList().GetItemCount(); ++row)
                liveWide = liveWide || SamePath(page.LiveList().GetItemTextW(row, 1), wideSample);
            EXPECT_TRUE(liveWide);
            EXPECT_EQ(harness.App().GetProfileInt("Settings", "NumberOfScans", 0), 1u);
            EXPECT_TRUE(harness.Services().Called("SaveScanResults"));
            page.ResultsTreeControl().UpdateWindow();
            qv::testing::PumpPending();
            AppHarness::Screenshot(main, "app_results_real_scan");
            main.EndDialog(0);
        },
        false, false, 180000);
    harness.App().SetEngine(nullptr);
}

}  // namespace
}  // namespace qv::app
