#include "app/testing/AppHarness.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <atomic>

#include "app/SkinDefaults.h"
#include "common/testing/TestFolders.h"
#include "resources/ResourceIds.h"
#include "ui/UrlOpener.h"

namespace qv::app::testing {

namespace {

struct MessageBoxSearch {
    const std::string* caption;
    HWND found;
};

BOOL CALLBACK FindMessageBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<MessageBoxSearch*>(parameter);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && GetDlgItem(window, IDC_TEXT_AREA) && *search->caption == title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Shows the skinned message box of `request` and runs `act` with its window
// once it shows and has painted (from inside its modal loop).
int ShowSkinMessageWindow(const qv::ui::SkinMessageRequest& request, const std::function<void(HWND)>& act) {
    const std::string caption = request.caption;
    qv::testing::AnswerWhenShown answer(
        "the message box \"" + caption + "\"",
        [&caption] {
            MessageBoxSearch search{&caption, nullptr};
            EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, reinterpret_cast<LPARAM>(&search));
            return search.found;
        },
        act);
    return qv::ui::ShowSkinMessageWindow(request);
}

}  // namespace

// --- RecordingLauncher ---

bool RecordingLauncher::StartProgram(const std::string& path, const std::string& parameters) {
    programs.emplace_back(path, parameters);
    return true;
}

bool RecordingLauncher::StartProgramFile(const std::string& application, const std::string& commandLine) {
    programFiles.emplace_back(application, commandLine);
    return true;
}

bool RecordingLauncher::OpenAddress(const std::string& address) {
    addresses.push_back(address);
    return qv::ui::IsOpenableAddress(address);
}

bool RecordingLauncher::OpenFolder(const std::string& folder) {
    folders.push_back(folder);
    return true;
}

bool RecordingLauncher::StartHidden(const std::string& file, const std::string& parameters,
                                    const std::string& folder) {
    hiddenStarts.push_back({file, parameters, folder});
    return true;
}

bool RecordingLauncher::RestartWindows(bool reboot, bool force) {
    restarts.emplace_back(reboot, force);
    return restartAnswer;
}

// --- TestServices ---

void TestServices::Record(std::string call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
}

bool TestServices::CheckForUpdates(const UpdateContext&, int mode, bool prompts) {
    Record("CheckForUpdates " + std::to_string(mode) + (prompts ? " prompts" : ""));
    return checkForUpdatesAnswer;
}

void TestServices::CheckComponents(const ComponentContext& context) {
    Record("CheckComponents");
    if (onCheckComponents) onCheckComponents(context);
}

bool TestServices::StartLoadingLogAnalysisResults(LogAnalysisHost&, HWND) {
    Record("StartLoadingLogAnalysisResults");
    return logAnalysisResults;
}

void TestServices::StartLogAnalysisDownload(LogAnalysisHost&, HWND, const std::string& id) {
    Record("StartLogAnalysisDownload " + id);
}

std::vector<std::string> TestServices::Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

bool TestServices::Called(const std::string& call) const {
    for (const std::string& c : Calls())
        if (c == call) return true;
    return false;
}

// --- TestApp ---

int TestApp::ShowSkinMessage(HWND parent, const char* text, const char* caption) {
    if (answerThreeButtons) return answerThreeButtons(text, caption);
    return CQuellivarnoApp::ShowSkinMessage(parent, text, caption);
}

// --- AppHarness ---

namespace {
std::atomic<int> g_harnessCount{0};
}

std::string AppHarness::TestFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

std::string AppHarness::BinFolder() {
    const std::string tests = TestFolder();
    return tests.substr(0, tests.find_last_of('\\')) + "\\bin";
}

bool AppHarness::CopyFromBin(const std::string& name, const std::string& folder) {
    return CopyFileA((BinFolder() + "\\" + name).c_str(), (folder + "\\" + name).c_str(), FALSE) != FALSE;
}

ConsoleService::ConsoleService(const std::string& folder) {
    const std::string exe = folder + "\\Quellivarno.Srv.exe";
    server_ = std::make_unique<qv::service::testing::AllowedServer>(exe);
    const std::string name = folder.substr(folder.find_last_of('\\') + 1);
    static std::atomic<int> count{0};
    const std::string readyName =
        "QvServiceReady-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count.fetch_add(1));
    const qv::KernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    std::string command = "\"" + exe + "\" -console -ready " + readyName;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    started_ = CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.c_str(), &startup, &started) != FALSE;
    process_ = qv::ProcessHandles(started);
    threadId_ = started.dwThreadId;
    // Ready once its pipe exists (it says so); a program that ends first never is.
    const HANDLE waits[] = {ready.get(), process_.process.get()};
    ready_ = started_ && WaitForMultipleObjects(2, waits, FALSE, 120000) == WAIT_OBJECT_0;
}

ConsoleService::~ConsoleService() {
    if (!started_) return;
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    if (WaitForSingleObject(process_.process.get(), 120000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the service did not end";
        TerminateProcess(process_.process.get(), 1);
    }
}

AppHarness::AppHarness(bool redirectCurrentUser) {
    const int number = g_harnessCount.fetch_add(1);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    scratch_ =
        std::string(temp) + "qvapp." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(number);
    qv::testing::RemoveTree(scratch_);
    CreateDirectoryA(scratch_.c_str(), nullptr);

    if (redirectCurrentUser) {
        registryKey_ = "Software\\Quellivarno Tests\\App\\" + std::to_string(GetCurrentProcessId()) + "." +
                       std::to_string(number);
        SHDeleteKeyA(HKEY_CURRENT_USER, registryKey_.c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, registryKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        redirected_.Receive(), nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, redirected_.get());
    }

    auto log = std::make_unique<TestLog>();
    log_ = log.get();
    app_ = std::make_unique<TestApp>(std::move(log));
    auto services = std::make_unique<TestServices>();
    services_ = services.get();
    app_->SetServices(std::move(services));
    app_->SetDataFolder(MakeFolder("data"));
    app_->SetInstanceName("QuellivarnoTest." + std::to_string(GetCurrentProcessId()) + "." +
                          std::to_string(number));
    app_->answerThreeButtons = [this](const char* text, const char* caption) {
        std::lock_guard<std::mutex> guard(lock_);
        threeButtonQuestions_.push_back(std::string(caption) + ": " + text);
        return threeButtonAnswer_;
    };
    SetSkinDefaults();
    CVelkraneApp::InitWindowClasses();

    SetLauncher(&launcher_);
    SetTaskScheduler(&scheduler_);
    qv::ui::SetSkinMessageBoxHook([this](const qv::ui::SkinMessageRequest& request) {
        std::function<void(HWND)> act;
        {
            std::lock_guard<std::mutex> guard(lock_);
            skinMessages_.push_back(request);
            if (!showNextSkinMessage_) return skinAnswer_;
            act = std::move(showNextSkinMessage_);
            showNextSkinMessage_ = nullptr;
        }
        return ShowSkinMessageWindow(request, act);
    });
    SetPlainMessageBoxHook([this](const PlainMessageRequest& request) {
        std::lock_guard<std::mutex> guard(lock_);
        plainMessages_.push_back(request);
        return plainAnswer_;
    });
}

AppHarness::~AppHarness() {
    app_.reset();  // the engine client goes with it (after its threads)
    qv::ui::SetSkinMessageBoxHook(nullptr);
    SetPlainMessageBoxHook(nullptr);
    SetLauncher(nullptr);
    SetTaskScheduler(nullptr);
    if (redirected_) {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        redirected_.reset();
        SHDeleteKeyA(HKEY_CURRENT_USER, registryKey_.c_str());
    }
    qv::testing::RemoveTree(scratch_);
}

void AppHarness::UseProgramServices() {
    // The component set-up would ask this machine's services and the user: it
    // is tested on its own, over a machine of the test's making.
    struct ProgramServices : MainWindowServices {
        void CheckComponents(const ComponentContext&) override {}
    };
    services_ = nullptr;
    app_->SetServices(std::make_unique<ProgramServices>());
}

std::string AppHarness::MakeFolder(const std::string& name) const {
    const std::string folder = scratch_ + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

RecordingEngine& AppHarness::UseRecordingEngine() {
    auto engine = std::make_unique<RecordingEngine>();
    RecordingEngine& recording = *engine;
    app_->SetEngine(std::move(engine));
    app_->RegisterProgramCommands();
    return recording;
}

bool AppHarness::UseEngineFrom(const std::string& folder) {
    app_->SetModuleFolder(folder);
    if (!app_->CreateEngine()) return false;
    app_->RegisterProgramCommands();
    return true;
}

void AppHarness::SetParameters(const char* commandLine) {
    CApp::ParseCommandLine(*app_, commandLine);
}

INT_PTR AppHarness::RunMainWindow(std::function<void(CMainDlg&)> during, bool splash, bool loadDatabase,
                                  DWORD limitMs) {
    // Timers of this run act only while it runs.
    auto running = std::make_shared<bool>(true);
    app_->SetMainWindowPreparation([=](CMainDlg& main) {
        main.SetShowSplash(splash);
        main.SetLoadDatabase(loadDatabase);
        CMainDlg* window = &main;
        qv::testing::RunSoon(
            [=] {
                if (!*running) return;
                if (window->GetSafeHwnd()) window->UpdateWindow();
                qv::testing::PumpPending();
                if (!*running) return;
                during(*window);
            },
            50);
        qv::testing::EndModalRunAfter(main, "the main window", limitMs, running);
    });
    const INT_PTR result = app_->RunMainWindow();
    *running = false;
    EXPECT_NE(result, -1) << "the main window could not be made";
    app_->SetMainWindowPreparation(nullptr);
    return result;
}

std::vector<qv::ui::SkinMessageRequest> AppHarness::SkinMessages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return skinMessages_;
}

std::vector<PlainMessageRequest> AppHarness::PlainMessages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return plainMessages_;
}

std::vector<std::string> AppHarness::ThreeButtonQuestions() const {
    std::lock_guard<std::mutex> guard(lock_);
    return threeButtonQuestions_;
}

void AppHarness::Click(HWND parent, int id) {
    PostMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(parent, id)));
}

namespace {
// A painted window of the program, with its skin, shows more colours than this.
constexpr size_t kPaintedColours = 16;
}  // namespace

size_t AppHarness::ColourCount(const qv::testing::Capture& capture) {
    return qv::testing::ColourCount(capture);
}

qv::testing::Capture AppHarness::Screenshot(HWND window, const char* name) {
    qv::testing::Capture capture = qv::testing::CaptureWindow(window);
    qv::testing::SaveScreenshot(capture, name, kPaintedColours + 1);
    return capture;
}

namespace {
// Visible windows of the thread, tool tips left out (they come and go with the cursor).
BOOL CALLBACK CollectThreadWindow(HWND window, LPARAM list) {
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (IsWindowVisible(window) && lstrcmpiA(className, TOOLTIPS_CLASSA) != 0)
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}
}  // namespace

std::vector<HWND> AppHarness::OtherWindows(HWND except) {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectThreadWindow, reinterpret_cast<LPARAM>(&windows));
    std::vector<HWND> others;
    for (HWND window : windows)
        if (window != except) others.push_back(window);
    return others;
}

HWND AppHarness::OnlyOtherWindow(HWND except) {
    const std::vector<HWND> others = OtherWindows(except);
    return others.size() == 1 ? others[0] : nullptr;
}

}  // namespace qv::app::testing
