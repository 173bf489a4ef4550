// AppHarness: what the windowed program's tests share. It makes the
// application object with a recording log, a scratch data folder, settings in
// a scratch registry key (HKEY_CURRENT_USER redirected), and hooks that record
// the message boxes, the program starts and the opened addresses instead of
// showing or starting anything. It gives the program an engine client of the
// test's choice and runs the main window with the test's actions inside its
// modal loop. One harness at a time per process.
//
//   qv::app::testing::AppHarness harness;
//   auto& engine = harness.UseRecordingEngine();  // or harness.UseEngineFrom(folder)
//   harness.SetParameters("hide");                // the command line the main window sees
//   INT_PTR result = harness.RunMainWindow([&](CMainDlg& main) {
//       // Runs once the main window has painted (it may be hidden: "hide").
//       AppHarness::Click(main, IDC_MAIN_SETTINGS);
//       ASSERT_TRUE(qv::testing::PumpUntil([&] { return main.GetCurrentPageIndex() == 4; }));
//       AppHarness::Screenshot(main, "app_settings_page");   // fails the test on a flat picture
//       main.EndDialog(0);
//   });
//
// Message boxes answer what AnswerSkinMessages / AnswerPlainMessages set (0
// until then) and are listed by SkinMessages() / PlainMessages(). The main
// window's services (saved results, update check, log analysis, uploads) are
// a recording TestServices whose update check answers CheckForUpdatesAnswer.
// The Task Scheduler is an in-memory FakeTaskScheduler (Scheduler()).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/DatabaseUpdate.h"
#include "app/Launcher.h"
#include "app/LogAnalysis.h"
#include "app/MainDlg.h"
#include "app/MainWindowServices.h"
#include "app/PlainMessageBox.h"
#include "app/QuellivarnoApp.h"
#include "app/testing/FakeTaskScheduler.h"
#include "app/testing/RecordingEngine.h"
#include "app/testing/TestLog.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "framework/testing/WindowHarness.h"
#include "service/AllowedClient.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app::testing {

class RecordingLauncher : public Launcher {
  public:
    bool StartProgram(const std::string& path, const std::string& parameters) override;
    bool StartProgramFile(const std::string& application, const std::string& commandLine) override;
    bool OpenAddress(const std::string& address) override;
    bool OpenFolder(const std::string& folder) override;
    bool StartHidden(const std::string& file, const std::string& parameters,
                     const std::string& folder) override;
    // Records the restart and answers restartAnswer (as ExitWindowsEx would).
    bool RestartWindows(bool reboot, bool force) override;
    std::vector<std::pair<std::string, std::string>> programs;      // path, parameters
    std::vector<std::pair<std::string, std::string>> programFiles;  // application, command line
    std::vector<std::string> addresses;
    std::vector<std::string> folders;
    struct HiddenStart {
        std::string file, parameters, folder;
    };
    std::vector<HiddenStart> hiddenStarts;
    std::vector<std::pair<bool, bool>> restarts;  // reboot, force
    bool restartAnswer = true;
};

// The main window's services, recording each call ("LoadSavedResults",
// "CheckForUpdates 3 prompts", ...).
class TestServices : public MainWindowServices {
  public:
    bool LoadSavedResults(const std::string&, CLogFile*, HWND, qv::KernelHandle&) override {
        Record("LoadSavedResults");
        return false;
    }
    void LoadIgnoreList(qv::bridge::IKYR*, const std::string&, CLogFile*) override {
        Record("LoadIgnoreList");
    }
    void SaveScanResults(const std::vector<ScanResult>&, const std::string&, CLogFile*) override {
        Record("SaveScanResults");
    }
    void SaveIgnoreList(qv::bridge::IKYR*, const std::string&, CLogFile*) override {
        Record("SaveIgnoreList");
    }
    void PurgeOldLogs(const std::string&, CLogFile*) override { Record("PurgeOldLogs"); }
    // Records "CheckComponents", then runs onCheckComponents (the test's stand-in
    // for the component set-up, such as asking the upload question).
    void CheckComponents(const ComponentContext& context) override;
    bool CheckForUpdates(const UpdateContext&, int mode, bool prompts) override;
    bool StartLoadingLogAnalysisResults(LogAnalysisHost&, HWND) override;
    void StartLogAnalysisDownload(LogAnalysisHost&, HWND, const std::string& id) override;
    void ClearSavedResults(const std::string&, bool) override { Record("ClearSavedResults"); }
    qv::KernelHandle PostScanReport(CLogFile*, const std::string&) override {
        Record("PostScanReport");
        return {};
    }
    std::vector<std::string> Calls() const;
    bool Called(const std::string& call) const;

    bool checkForUpdatesAnswer = true;
    std::function<void(const ComponentContext&)> onCheckComponents;
    bool logAnalysisResults = false;

  private:
    void Record(std::string call);
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

// The application object of the tests: the rescan prompt's three-button box
// answers from the harness.
class TestApp : public CQuellivarnoApp {
  public:
    explicit TestApp(std::unique_ptr<CLogFile> log) : CQuellivarnoApp(std::move(log)) {}
    int ShowSkinMessage(HWND parent, const char* text, const char* caption) override;
    std::function<int(const char* text, const char* caption)> answerThreeButtons;
};

// Quellivarno.Srv.exe in `folder` (copied there by the test), running in
// console mode until the end of the scope; ready once its pipe exists.
class ConsoleService {
  public:
    explicit ConsoleService(const std::string& folder);
    ~ConsoleService();
    ConsoleService(const ConsoleService&) = delete;
    ConsoleService& operator=(const ConsoleService&) = delete;
    // Started, and ready for clients.
    bool Started() const { return ready_; }

  private:
    qv::service::testing::AllowedClient allowed_;                  // the service serves this test program
    std::unique_ptr<qv::service::testing::AllowedServer> server_;  // this program talks to the copy
    bool started_ = false;
    bool ready_ = false;
    qv::ProcessHandles process_;
    DWORD threadId_ = 0;
};

class AppHarness {
  public:
    // `redirectCurrentUser`: HKEY_CURRENT_USER points at a scratch key while the
    // harness lives (the program's settings start from their defaults).
    explicit AppHarness(bool redirectCurrentUser = true);
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    TestApp& App() { return *app_; }
    TestLog& Log() { return *log_; }
    TestServices& Services() { return *services_; }
    // The program's own services instead of the recording ones, the component
    // set-up left out (Services() may not be used after).
    void UseProgramServices();
    RecordingLauncher& Launched() { return launcher_; }
    // The Task Scheduler the program sees while the harness lives (in memory).
    FakeTaskScheduler& Scheduler() { return scheduler_; }
    const std::string& Scratch() const { return scratch_; }
    // A new folder below the scratch folder.
    std::string MakeFolder(const std::string& name) const;
    // The folder of the running test program and of the built deliverables.
    static std::string TestFolder();
    static std::string BinFolder();
    // Copies the built deliverable `name` into `folder`.
    static bool CopyFromBin(const std::string& name, const std::string& folder);

    // A recording engine client with the program's commands registered.
    RecordingEngine& UseRecordingEngine();
    // The engine client the program makes for the module folder `folder`
    // (Dunmareler.dll there, in process or through the service beside it),
    // with the program's commands registered. False when it could not be made.
    bool UseEngineFrom(const std::string& folder);

    // The parameter list the main window sees (words as on a command line).
    void SetParameters(const char* commandLine);

    // Runs the main window modally (no splash, no database load unless asked)
    // and `during` inside its loop once it has painted; returns DoModal's result.
    // A main window still running after `limitMs` is ended with -2.
    INT_PTR RunMainWindow(std::function<void(CMainDlg&)> during, bool splash = false,
                          bool loadDatabase = false, DWORD limitMs = 60000);

    // --- message boxes ---
    void AnswerSkinMessages(int answer) { skinAnswer_ = answer; }
    void AnswerPlainMessages(int answer) { plainAnswer_ = answer; }
    std::vector<qv::ui::SkinMessageRequest> SkinMessages() const;
    std::vector<PlainMessageRequest> PlainMessages() const;
    // The next skinned message box is shown as the user sees it (still
    // recorded): `act` runs with its window once it has painted and must answer
    // it (press a button); the box answers what the button says.
    void ShowNextSkinMessage(std::function<void(HWND dialog)> act) {
        std::lock_guard<std::mutex> guard(lock_);
        showNextSkinMessage_ = std::move(act);
    }
    // The three-button questions (ShowSkinMessage) asked so far, as "caption: text".
    std::vector<std::string> ThreeButtonQuestions() const;
    void AnswerThreeButtons(int answer) { threeButtonAnswer_ = answer; }

    // --- driving windows ---
    // Posts the button's click (BN_CLICKED with the button's window) to `parent`.
    static void Click(HWND parent, int id);
    // Captures the window as the user sees it, saves it as build/screenshots/<name>
    // and fails the test when the picture is one flat colour.
    static qv::testing::Capture Screenshot(HWND window, const char* name);
    // The number of distinct colours of a capture (a painted window has many).
    static size_t ColourCount(const qv::testing::Capture& capture);
    // The visible windows of this thread (tool tips aside) that are not `except`, top first.
    static std::vector<HWND> OtherWindows(HWND except);
    // The one such window when there is exactly one (a question the program asks), else null.
    static HWND OnlyOtherWindow(HWND except);

  private:
    std::string scratch_;
    std::string registryKey_;
    qv::RegKey redirected_;
    TestLog* log_ = nullptr;
    TestServices* services_ = nullptr;
    std::unique_ptr<TestApp> app_;
    RecordingLauncher launcher_;
    FakeTaskScheduler scheduler_;
    int skinAnswer_ = 0;
    int plainAnswer_ = 0;
    int threeButtonAnswer_ = 0;
    mutable std::mutex lock_;
    std::vector<qv::ui::SkinMessageRequest> skinMessages_;
    std::function<void(HWND)> showNextSkinMessage_;
    std::vector<PlainMessageRequest> plainMessages_;
    std::vector<std::string> threeButtonQuestions_;
};

}  // namespace qv::app::testing
