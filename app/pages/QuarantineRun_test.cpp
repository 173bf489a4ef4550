// The quarantine run against a scripted engine and a recording host: what
// it asks of the engine and in which order, what the progress dialog shows
// while the worker runs, cancelling, the restart after removals that need one,
// a run whose worker cannot start, and what is left of the findings after it.
#include "app/pages/QuarantineRun.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/EngineWorkerStarter.h"
#include "app/Settings.h"
#include "app/pages/CQuarantineProgressDlg.h"
#include "app/pages/QuarantinePackages.h"
#include "app/testing/PageHarness.h"
#include "app/testing/ScriptedEngine.h"
#include "common/Handle.h"
#include "resources/ResourceIds.h"
#include "ui/ProgressThreadDlg.h"

namespace qv::app {
namespace {

using testing::PageHarness;
using testing::ScriptedEngine;
using Reply = ScriptedEngine::Reply;
using Words = ScriptedEngine::Words;

// Points where the worker waits until the interface thread has looked.
class Checkpoints {
  public:
    // Worker side: announces point `n` and waits until it was looked at.
    void Reach(int n) {
        reached_ = n;
        std::unique_lock<std::mutex> lock(lock_);
        // The limit only keeps a lost look from holding the worker for ever.
        seenChanged_.wait_for(lock, std::chrono::seconds(60), [&] { return seen_ >= n; });
    }
    // Interface side: runs `look` once the worker is at point `n`, then lets it go on.
    void At(int n, std::function<void()> look) {
        looks_.push_back(std::make_unique<qv::testing::When>(
            "the worker's point " + std::to_string(n), [this, n] { return reached_.load() == n; },
            [this, n, look] {
                qv::testing::PumpPending();
                look();
                std::lock_guard<std::mutex> guard(lock_);
                seen_ = n;
                seenChanged_.notify_all();
            }));
    }

  private:
    std::atomic<int> reached_{0};
    std::mutex lock_;
    std::condition_variable seenChanged_;
    int seen_ = 0;  // under lock_
    std::vector<std::unique_ptr<qv::testing::When>> looks_;
};

// Every text the progress dialog's detail label was given, in order (a
// hook on the interface thread's window procedures).
class DetailTexts {
  public:
    DetailTexts() {
        active_ = this;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId());
    }
    ~DetailTexts() {
        UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(lock_);
        return texts_;
    }

  private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && active_ && message->message == WM_SETTEXT &&
            GetDlgCtrlID(message->hwnd) == IDC_DETAIL_LABEL) {
            std::lock_guard<std::mutex> guard(active_->lock_);
            active_->texts_.emplace_back(reinterpret_cast<const char*>(message->lParam));
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline DetailTexts* active_ = nullptr;
    HHOOK hook_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> texts_;
};

// The engine commands of a run (the home page asks others when it refreshes).
const std::vector<std::string> kRunCommands = {"PreQuarantine", "QuarantineFile", "PostQuarantine", "LSPFix",
                                               "AddRunOnce"};

std::string Count(int done, int of) {
    return CQuarantineProgressDlg::CountText(CQuarantineProgressDlg::kDetailText, done, 0, of);
}

// The window of the progress dialog (the owner's one visible owned window).
HWND ProgressWindow(HWND owner) {
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            if (window == search->owner || !IsWindowVisible(window) || !GetDlgItem(window, IDC_DETAIL_LABEL))
                return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ItemText(HWND dialog, int id) {
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// A host whose result list holds `count` findings, every one checked.
struct RunFixture {
    explicit RunFixture(int count) {
        harness.Host().engine = &engine;
        std::vector<ScanResult> results;
        for (int i = 0; i < count; ++i) {
            const std::string path = "C:\\bad\\item" + std::to_string(i) + ".exe";
            const std::string removal = "QuarantineFile \"C:\\\\bad\\\\item" + std::to_string(i) + ".exe\";";
            results.push_back(ScanResult{removal, std::to_string(100 + i), "adware", "Bad", path, 2});
            checked.push_back(CheckedFinding{i, removal});
        }
        harness.Host().SetResults(std::move(results));
        // Progress dialogs start their workers through the program's engine client.
        CProgressThreadDlg::SetDefaultWorkerStarter(EngineWorkerStarter(&engine));
    }
    ~RunFixture() { CProgressThreadDlg::SetDefaultWorkerStarter(nullptr); }

    // Runs the quarantine inside the container's loop, the container its owner.
    QuarantineRun::Outcome Run(std::function<void(HWND owner)> before = nullptr) {
        QuarantineRun::Outcome outcome;
        harness.Run([&](CMultipartDlg& container) {
            for (const auto& [name, value] : options) engine.SetOptionValue(name, value);
            if (before) before(container.GetSafeHwnd());
            QuarantineRun run(harness.Host());
            run.SetClearFindings([this] { ++findingsCleared; });
            outcome = run.Run(checked);
        });
        return outcome;
    }
    std::string Setting(const IntSetting& setting) {
        return std::to_string(ReadSetting(harness.Host().settings, setting));
    }
    std::vector<std::string> MessageTexts() {
        std::vector<std::string> texts;
        for (const auto& request : harness.SkinMessages()) texts.push_back(request.text);
        return texts;
    }

    ScriptedEngine engine;
    PageHarness harness;
    std::vector<CheckedFinding> checked;
    // Engine variables set when the run begins.
    std::vector<std::pair<std::string, std::string>> options;
    int findingsCleared = 0;
};

TEST(QuarantineRun, TwelveCheckedFindingsThatAllGo) {
    RunFixture fixture(12);
    WriteSetting(fixture.harness.Host().settings, settings::kNumberQuarantine, 3);
    Checkpoints points;
    std::atomic<int> removals{0};
    fixture.engine.Respond([&](const Words& call) -> Reply {
        if (call[0] != "QuarantineFile") return {-1, ""};
        const int number = ++removals;
        if (number == 1) points.Reach(1);   // the range is set: 0/12
        if (number == 11) points.Reach(2);  // ten are gone: 10/12
        return {TCL_OK, "1"};
    });
    DetailTexts texts;
    std::vector<std::string> seen;
    QuarantineRun::Outcome outcome = fixture.Run([&](HWND owner) {
        points.At(1, [&] {
            HWND dialog = ProgressWindow(owner);
            ASSERT_NE(dialog, nullptr);
            seen.push_back(ItemText(dialog, IDC_DETAIL_LABEL));
            EXPECT_EQ(ItemText(dialog, IDC_STATUS_LABEL), CQuarantineProgressDlg::kStatusText);
        });
        points.At(2, [&] {
            HWND dialog = ProgressWindow(owner);
            ASSERT_NE(dialog, nullptr);
            seen.push_back(ItemText(dialog, IDC_DETAIL_LABEL));
            PageHarness::Screenshot(dialog, "app_quarantine_progress");
        });
    });

    EXPECT_EQ(outcome.dialogResult, 12);
    EXPECT_EQ(outcome.removed, 12);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(seen, (std::vector<std::string>{Count(0, 12), Count(10, 12)}));
    std::vector<std::string> counts = texts.Texts();
    counts.erase(std::remove(counts.begin(), counts.end(), CQuarantineProgressDlg::kDetailText),
                 counts.end());
    EXPECT_EQ(counts, (std::vector<std::string>{Count(0, 12), Count(10, 12), Count(12, 12)}));

    // The engine: the package named first, one removal per finding in tree
    // order between PreQuarantine and PostQuarantine, LSPFix after the dialog.
    std::vector<std::string> expected = {"PreQuarantine"};
    for (int i = 0; i < 12; ++i) expected.push_back("QuarantineFile");
    expected.insert(expected.end(), {"PostQuarantine", "LSPFix"});
    EXPECT_EQ(fixture.engine.CommandOrder(kRunCommands), expected);
    const auto removalCalls = fixture.engine.Calls("QuarantineFile");
    ASSERT_EQ(removalCalls.size(), 12u);
    EXPECT_EQ(removalCalls[11], (Words{"QuarantineFile", "C:\\bad\\item11.exe"}));
    const std::string package = fixture.engine.Option("DirCurrentQuarantine");
    const std::string quarantine = fixture.harness.Host().dataFolder + "\\Quarantine\\";
    ASSERT_EQ(package.rfind(quarantine, 0), 0u) << package;
    std::uint64_t time = 0;
    EXPECT_TRUE(PackageTime(package.substr(quarantine.size()), time)) << package;
    EXPECT_TRUE(PathIsDirectoryA(package.c_str()));
    EXPECT_EQ(fixture.engine.Option("MiscCurrentQuarantineNumber"), "0");
    const std::vector<std::string> options = fixture.engine.OptionsSet();
    ASSERT_GE(options.size(), 2u);
    EXPECT_EQ(options[0], "DirCurrentQuarantine");
    EXPECT_EQ(options[1], "MiscCurrentQuarantineNumber");

    EXPECT_EQ(fixture.Setting(settings::kNumberQuarantine), "15");
    EXPECT_EQ(fixture.Setting(settings::kTotalRemove), "12");
    EXPECT_EQ(fixture.MessageTexts(), (std::vector<std::string>{"12 objects quarantined successfully."}));
    EXPECT_EQ(fixture.harness.SkinMessages()[0].caption, "Quellivarno");
    EXPECT_EQ(fixture.harness.Host().GetResultCount(), 0u);
    EXPECT_EQ(fixture.findingsCleared, 1);
    EXPECT_TRUE(fixture.harness.Host().Called("ClearSavedResults"));
    EXPECT_FALSE(fixture.harness.Host().Called("PostScanReport"));  // "ScanUpload" is not 1
    EXPECT_TRUE(fixture.harness.Host().Called("ResetThreatLevel"));
    EXPECT_FALSE(fixture.harness.Host().Called("RestartWindows"));
    EXPECT_FALSE(fixture.harness.Host().Called("EndProgram"));  // the run left the program running
}

// Through the engine service the engine's data folder is the service's: the program
// names the package there but makes nothing in it (the engine makes its package).
TEST(QuarantineRun, ThroughTheServiceTheProgramMakesNoFolderInItsDataFolder) {
    RunFixture fixture(1);
    const std::string service = fixture.harness.Host().dataFolder + "\\ServiceData";
    fixture.harness.Host().engineDataFolder = service;
    fixture.engine.Respond([](const Words& call) -> Reply {
        if (call[0] != "QuarantineFile") return {-1, ""};
        return {TCL_OK, "1"};
    });
    QuarantineRun::Outcome outcome = fixture.Run();
    EXPECT_EQ(outcome.removed, 1);
    const std::string package = fixture.engine.Option("DirCurrentQuarantine");
    EXPECT_EQ(package.rfind(service + "\\Quarantine\\", 0), 0u) << package;
    EXPECT_EQ(GetFileAttributesA(service.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(fixture.MessageTexts(), (std::vector<std::string>{"1 object quarantined successfully."}));
}

TEST(QuarantineRun, CancelDuringTheThirdFinding) {
    RunFixture fixture(12);
    Checkpoints points;
    std::atomic<int> removals{0};
    fixture.engine.Respond([&](const Words& call) -> Reply {
        if (call[0] != "QuarantineFile") return {-1, ""};
        if (++removals < 3) return {TCL_OK, "1"};
        points.Reach(1);
        return {TCL_OK, "0"};  // the one in hand when Cancel came waits for a restart
    });
    std::string notice;
    bool cancelEnabled = true;
    QuarantineRun::Outcome outcome = fixture.Run([&](HWND owner) {
        points.At(1, [&] {
            HWND dialog = ProgressWindow(owner);
            ASSERT_NE(dialog, nullptr);
            SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
            qv::testing::PumpPending();
            notice = ItemText(dialog, IDC_DETAIL_LABEL);
            cancelEnabled = IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)) != FALSE;
            PageHarness::Screenshot(dialog, "app_quarantine_progress_cancelling");
        });
    });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.handled, 3);
    EXPECT_EQ(outcome.removed, 2);
    EXPECT_EQ(notice, CQuarantineProgressDlg::CountText(CQuarantineProgressDlg::kCancelNotice, 0, 0, 12));
    EXPECT_FALSE(cancelEnabled);
    EXPECT_EQ(fixture.engine.Calls("QuarantineFile").size(), 3u);  // no fourth
    const std::vector<std::string> order = fixture.engine.CommandOrder(kRunCommands);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[order.size() - 2], "PostQuarantine");
    // The restart question came (and was not agreed to); the count says what is left.
    ASSERT_EQ(fixture.harness.SkinMessages().size(), 2u);
    EXPECT_EQ(fixture.harness.SkinMessages()[0].caption, "Quellivarno: Restart");
    EXPECT_EQ(fixture.MessageTexts()[1], "2 objects quarantined successfully.\n10 objects were not removed.");
    EXPECT_EQ(fixture.Setting(settings::kTotalRemove), "2");
    EXPECT_EQ(fixture.harness.Host().GetResultCount(), 0u);  // whatever was checked
}

// A removal that outlasts the dialog's stop (a large file copied to another
// volume, a hung pipe call): the program's end closes the dialog, which lets
// the worker go; the run keeps the findings listed and uncounted, says so, and
// the worker ends later on its own job with nothing of the run's left to it.
TEST(QuarantineRun, ARemovalThatOutlastsTheStopLeavesTheFindingsListed) {
    RunFixture fixture(3);
    const qv::KernelHandle releaseEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const qv::KernelHandle endedEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(releaseEvent && endedEvent);
    const HANDLE release = releaseEvent.get(), ended = endedEvent.get();
    std::atomic<bool> inRemoval{false};
    fixture.engine.Respond([&](const Words& call) -> Reply {
        if (call[0] == "PostQuarantine") SetEvent(ended);
        if (call[0] != "QuarantineFile") return {-1, ""};
        inRemoval = true;
        WaitForSingleObject(release, 60000);  // deaf to the cancel
        return {TCL_OK, "1"};
    });
    CProgressThreadDlg::SetDefaultWorkerStopLimit(300);
    std::unique_ptr<qv::testing::When> close;
    QuarantineRun::Outcome outcome = fixture.Run([&](HWND owner) {
        close = std::make_unique<qv::testing::When>(
            "the worker's first removal", [&] { return inRemoval.load(); },
            [owner] {
                HWND dialog = ProgressWindow(owner);
                ASSERT_NE(dialog, nullptr);
                // As the program's end closes it.
                auto* progress = dynamic_cast<CDialog*>(CWnd::FromHandle(dialog));
                ASSERT_NE(progress, nullptr);
                progress->EndDialog(IDCANCEL);
            });
    });
    CProgressThreadDlg::SetDefaultWorkerStopLimit(CProgressThreadDlg::kWorkerStopLimitMs);
    EXPECT_TRUE(outcome.workerStillRunning);
    EXPECT_EQ(outcome.removed, 0);
    EXPECT_EQ(fixture.harness.Host().GetResultCount(), 3u);
    EXPECT_EQ(fixture.findingsCleared, 0);
    EXPECT_EQ(fixture.Setting(settings::kTotalRemove), "0");
    ASSERT_EQ(fixture.harness.SkinMessages().size(), 1u);
    EXPECT_NE(fixture.harness.SkinMessages()[0].style & MB_ICONWARNING, 0u);
    EXPECT_EQ(fixture.engine.Calls("LSPFix").size(), 0u);

    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(ended, 20000), WAIT_OBJECT_0) << "the worker went on with its own job";
    EXPECT_EQ(fixture.engine.Calls("QuarantineFile").size(), 1u);  // it saw the cancel after the removal
}

// A removal that needs Windows restarted: the question, the RunOnceEx entry
// (its words exact, whatever the program's folder holds) and the restart.
TEST(QuarantineRun, RestartAfterRemovalsThatNeedIt) {
    struct Row {
        const char* name;
        int scanAfterRestart;
        int answer;     // to the restart question
        Reply runOnce;  // what AddRunOnce answers
        bool asked;
        bool runOnceSent;
        bool restarted;
        bool ends;            // the program ends
        const char* message;  // the last message, "" for none
    };
    const Row rows[] = {
        {"agreed", 0, IDYES, {TCL_OK, "1"}, true, true, true, true, ""},
        {"entry refused",
         0,
         IDYES,
         {TCL_OK, "0"},
         true,
         true,
         false,
         false,
         "1 object quarantined successfully.\n1 object was not removed.\nThe program could not be set to "
         "finish the removal after a restart."},
        {"entry failed",
         0,
         IDYES,
         {TCL_ERROR, "Should be: AddRunOnce {Name FilePath}"},
         true,
         true,
         false,
         false,
         "1 object quarantined successfully.\n1 object was not removed.\nThe program could not be set to "
         "finish the removal after a restart."},
        {"declined",
         0,
         IDNO,
         {TCL_OK, "1"},
         true,
         false,
         false,
         false,
         "1 object quarantined successfully.\n1 object was not removed."},
        {"scan after a restart",
         1,
         IDYES,
         {TCL_OK, "1"},
         false,
         false,
         false,
         true,
         "1 object quarantined successfully.\n1 object was not removed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunFixture fixture(2);
        const std::string folder = fixture.harness.MakeFolder("Pro$gram [x] {y}");
        fixture.harness.Host().moduleFolder = folder;
        fixture.harness.AnswerSkinMessages(row.answer);
        fixture.options = {{"OptScanAfterRestart", std::to_string(row.scanAfterRestart)}};
        fixture.engine.Respond([&](const Words& call) -> Reply {
            // item1 waits for a restart
            if (call[0] == "QuarantineFile")
                return {TCL_OK, call[1].find("item1") != std::string::npos ? "0" : "1"};
            if (call[0] == "AddRunOnce") return row.runOnce;
            return {-1, ""};
        });
        QuarantineRun::Outcome outcome = fixture.Run();
        EXPECT_EQ(outcome.removed, 1);
        EXPECT_TRUE(outcome.needsRestart);
        EXPECT_EQ(outcome.restartPending, row.restarted);
        bool asked = false;
        for (const auto& request : fixture.harness.SkinMessages()) {
            if (request.caption != "Quellivarno: Restart") continue;
            asked = true;
            EXPECT_EQ(request.style, static_cast<UINT>(MB_YESNO));
            EXPECT_EQ(request.text,
                      "Items have been detected that require restarting \nWindows to be removed. Would you "
                      "like to restart now?");
        }
        EXPECT_EQ(asked, row.asked);
        const auto runOnce = fixture.engine.Calls("AddRunOnce");
        ASSERT_EQ(runOnce.size(), row.runOnceSent ? 1u : 0u);
        if (row.runOnceSent) {
            EXPECT_EQ(runOnce[0], (Words{"AddRunOnce", "Quellivarno",
                                         "\"" + folder + "\\Quellivarno.exe\" restart scan"}));
        }
        EXPECT_EQ(fixture.harness.Host().Called("RestartWindows"), row.restarted);
        EXPECT_EQ(fixture.harness.Host().Called("EndProgram"), row.ends);
        const std::vector<std::string> texts = fixture.MessageTexts();
        EXPECT_EQ(
            texts.empty() || texts.back().find("Would you like") != std::string::npos ? "" : texts.back(),
            row.message);
        // The counters count what went, restart or not.
        EXPECT_EQ(fixture.Setting(settings::kTotalRemove), "1");
    }
}

// The worker cannot start (the engine client is closing): an error, and
// nothing else changes.
TEST(QuarantineRun, AWorkerThatCannotStartChangesNothing) {
    RunFixture fixture(3);
    WriteSetting(fixture.harness.Host().settings, settings::kNumberQuarantine, 5);
    fixture.engine.RefuseThreads();
    QuarantineRun::Outcome outcome = fixture.Run();
    EXPECT_LT(outcome.dialogResult, 0);
    EXPECT_EQ(outcome.removed, 0);
    EXPECT_EQ(fixture.engine.Calls("PreQuarantine").size(), 0u);
    EXPECT_EQ(fixture.engine.Calls("LSPFix").size(), 0u);
    ASSERT_EQ(fixture.MessageTexts().size(), 1u);
    EXPECT_EQ(fixture.MessageTexts()[0].rfind("The selected items could not be quarantined", 0), 0u);
    EXPECT_EQ(fixture.Setting(settings::kNumberQuarantine), "5");
    EXPECT_EQ(fixture.Setting(settings::kTotalRemove), "0");
    EXPECT_EQ(fixture.harness.Host().GetResultCount(), 3u);
    EXPECT_EQ(fixture.findingsCleared, 0);
    EXPECT_FALSE(fixture.harness.Host().Called("ClearSavedResults"));
    // The package folder made for the run went again (it was empty).
    EXPECT_FALSE(PathFileExistsA(fixture.engine.Option("DirCurrentQuarantine").c_str()));
}

// With nothing checked the run still brackets the engine's quarantine and
// empties the findings.
TEST(QuarantineRun, NothingChecked) {
    RunFixture fixture(2);
    fixture.checked.clear();
    QuarantineRun::Outcome outcome = fixture.Run();
    EXPECT_EQ(outcome.dialogResult, 0);
    EXPECT_EQ(fixture.engine.CommandOrder(kRunCommands),
              (std::vector<std::string>{"PreQuarantine", "PostQuarantine", "LSPFix"}));
    EXPECT_TRUE(PathIsDirectoryA(fixture.engine.Option("DirCurrentQuarantine").c_str()));
    EXPECT_EQ(fixture.MessageTexts(), (std::vector<std::string>{"0 objects quarantined successfully."}));
    EXPECT_EQ(fixture.harness.Host().GetResultCount(), 0u);
    EXPECT_EQ(fixture.findingsCleared, 1);
}

// The scan-results report goes with a run when the user agreed to uploads,
// except after a start-up scan that is no scheduled one.
TEST(QuarantineRun, ScanReportPost) {
    struct Row {
        int scanUpload;  // -1: not set
        int startup, scheduled;
        bool posted;
    };
    const Row rows[] = {
        {1, 0, 0, true}, {1, 1, 0, false}, {1, 1, 1, true}, {-1, 0, 0, false}, {0, 0, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.scanUpload) + " " + std::to_string(row.startup) + " " +
                     std::to_string(row.scheduled));
        RunFixture fixture(1);
        if (row.scanUpload >= 0)
            WriteSetting(fixture.harness.Host().settings, settings::kScanUpload, row.scanUpload);
        fixture.options = {{"OptStartupScan", std::to_string(row.startup)},
                           {"OptScheduleScan", std::to_string(row.scheduled)}};
        fixture.Run();
        EXPECT_EQ(fixture.harness.Host().Called("PostScanReport"), row.posted);
    }
}

// The component check runs once the package is named and before the upload
// decision, so the opt-in it asks for counts for this run already.
TEST(QuarantineRun, TheComponentCheckComesFirst) {
    RunFixture fixture(1);
    std::vector<std::string> packages;
    bool removalsStarted = true;
    fixture.harness.Host().onCheckComponents = [&](SettingsStore& store) {
        packages.push_back(fixture.engine.Option("DirCurrentQuarantine"));
        removalsStarted = !fixture.engine.CommandOrder(kRunCommands).empty();
        WriteSetting(store, settings::kScanUpload, 1);  // the user joined
    };
    fixture.Run();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0], fixture.engine.Option("DirCurrentQuarantine"));
    EXPECT_FALSE(packages[0].empty());
    EXPECT_FALSE(removalsStarted);
    EXPECT_TRUE(fixture.harness.Host().Called("PostScanReport"));
}

TEST(QuarantineRun, PackageFolderNames) {
    struct Row {
        SYSTEMTIME time;
        const char* name;
    };
    const Row rows[] = {
        {{2024, 3, 0, 5, 14, 7, 9, 0}, "05-03-2024-14-07-09"},
        {{2009, 12, 0, 31, 0, 0, 0, 999}, "31-12-2009-00-00-00"},
        {{2105, 1, 0, 1, 23, 59, 59, 0}, "01-01-2005-23-59-59"},  // the century is always "20"
    };
    for (const Row& row : rows) EXPECT_EQ(QuarantineRun::PackageFolderName(row.time), row.name);
}

}  // namespace
}  // namespace qv::app
