#include "app/VelkraneApp.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdarg>

#include "app/AppMessages.h"
#include "app/EngineWorkerStarter.h"
#include "app/FolderVariables.h"
#include "app/Launcher.h"
#include "app/ProgramCommands.h"
#include "bridge/CreateKYR.h"
#include "bridge/TclEscape.h"
#include "bridge/pipe/KYRRemote.h"
#include "common/DiagnosticLog.h"
#include "common/Handle.h"
#include "common/LibraryInfo.h"
#include "common/LogFile.h"
#include "common/ModuleVersion.h"
#include "common/ProductInfo.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "ui/ProgressThreadDlg.h"
#include "ui/RichLabel.h"
#include "ui/SkinMessageDlg.h"

using qv::app::LiveRow;
using qv::app::ScanResult;
using qv::bridge::BuildQuotedCommand;

namespace {

constexpr char kEngineLibrary[] = "Dunmareler.dll";
constexpr char kMachineRunKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kTrackingCookie[] = "tracking cookie";
constexpr char kResultIdFile[] = "rs.dat";

// The version of a file as its version resource names it; the file is read,
// never loaded.
std::string FileVersionText(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "not found";
    CLibraryInfo info;
    info.SetFileName(path);
    if (!info.Load()) return "no version information";
    const VS_FIXEDFILEINFO& fixed = info.fixedInfo;
    return StringFormat("%hu.%hu.%hu.%hu", HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                        HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS));
}

// The system's text for a Win32 error code, without its line end.
std::string SystemMessage(DWORD error) {
    qv::LocalMemory<char*> text;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(text.Receive()), 0,
        nullptr);
    std::string message =
        length && text ? std::string(text.get(), length) : StringFormat("Error %lu.", error);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

int LiveRowImage(const ScanResult& result) {
    if (StartsWithNoCase(result.location, "hkey_")) return 4;
    return PathIsDirectoryA(result.location.c_str()) ? 1 : 3;
}

// The program as its Tcl commands see it.
class CommandHost : public qv::app::ProgramCommandHost {
  public:
    explicit CommandHost(CVelkraneApp& app) : m_app(app) {}
    qv::bridge::IKYR* GetEngine() override { return m_app.GetEngine(); }
    CLogFile* GetLog() override { return m_app.GetLog(); }
    HWND GetMainWindow() override { return m_app.GetNotifyWindow(); }

  private:
    CVelkraneApp& m_app;
};

}  // namespace

CVelkraneApp::CVelkraneApp()
    : m_services(std::make_unique<qv::app::MainWindowServices>()),
      m_commandHost(std::make_unique<CommandHost>(*this)) {
    m_comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

CVelkraneApp::~CVelkraneApp() {
    EndThreadsWithin();
    DeleteEngine();
    CloseResultIdFile();
    if (m_comInitialized) CoUninitialize();
}

CVelkraneApp* CVelkraneApp::Instance() {
    return dynamic_cast<CVelkraneApp*>(CApp::Current());
}

void CVelkraneApp::ParseParam(const char* word, BOOL, BOOL) {
    m_parameters.emplace_back(word ? word : "");
}

void CVelkraneApp::SetCommandLineText(const char* text) {
    m_commandLineGiven = true;
    m_commandLineText = text ? text : "";
}

void CVelkraneApp::SetEngine(std::unique_ptr<qv::bridge::IKYR> engine) {
    // Progress dialogs start their workers through the engine client in use.
    CProgressThreadDlg::SetDefaultWorkerStarter(qv::app::EngineWorkerStarter(engine.get()));
    m_engine = std::move(engine);
}

void CVelkraneApp::SetServices(std::unique_ptr<qv::app::MainWindowServices> services) {
    m_services = services ? std::move(services) : std::make_unique<qv::app::MainWindowServices>();
}

qv::app::UpdateContext CVelkraneApp::UpdateContextFor(HWND owner) {
    qv::app::UpdateContext context;
    context.engine = GetEngine();
    context.log = GetLog();
    context.productName = GetProductName();
    context.dataFolder = GetDataFolder();
    context.owner = owner;
    context.reportUpToDate = [this](int upToDate) {
        SetUpToDate(upToDate);
        ReportProductState(true);
    };
    return context;
}

std::string CVelkraneApp::GetProductName() const {
    return m_product ? m_product->GetProductName() : std::string();
}

bool CVelkraneApp::HasParameter(const char* word, bool anyCase) const {
    for (const std::string& parameter : m_parameters) {
        if (anyCase ? EqualsNoCase(parameter, word) : parameter == word) return true;
    }
    return false;
}

void CVelkraneApp::LogLine(const char* format, ...) const {
    if (!m_log) return;
    va_list args;
    va_start(args, format);
    const std::string text = StringFormatV(format, args);
    va_end(args);
    m_log->Write(text.c_str());
}

bool CVelkraneApp::PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) const {
    HWND window = m_notifyWindow.load();
    return window && PostMessageA(window, message, wParam, lParam);
}

void CVelkraneApp::InitWindowClasses() {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&classes);
    qv::framework::InitRichEdit();
    // The progress dialog's labels.
    if (const DWORD error = qv::ui::RegisterRichLabelClass())
        qv::diag::Log("RICHLABEL cannot be registered (error %lu)", error);
}

BOOL CVelkraneApp::InitInstance() {
    CApp::InitInstance();
    InitWindowClasses();
    // Hosting ActiveX controls (the threat information window's web view).
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    struct OleScope {
        bool on;
        ~OleScope() {
            if (on) OleUninitialize();
        }
    } oleScope{ole};
    if (m_commandLineGiven) {
        CApp::ParseCommandLine(*this, m_commandLineText.c_str());
    } else {
        ParseCommandLine(*this);
    }
    if (RelaunchIfScheduledAlone()) return FALSE;
    LogVersions();
    SetUpFolders();
    if (!ClaimSingleInstance()) return FALSE;
    if (!m_engine && !CreateEngine()) {
        m_instance.Release();
        return FALSE;
    }
    RegisterProgramCommands();
    RemoveStaleRunValue();
    PushFolderVariables();
    RunMainWindow();
    Shutdown();
    return FALSE;
}

bool CVelkraneApp::RelaunchIfScheduledAlone() {
    if (m_parameters.size() != 1 || !EqualsNoCase(m_parameters[0], "scheduled")) return false;
    qv::app::TheLauncher().StartProgram(GetModuleFilePath(), "scheduled scan");
    return true;
}

void CVelkraneApp::LogVersions() {
    uint16_t numbers[4] = {};
    m_versionText = TheModuleVersion().GetFileVersion(numbers)
                        ? StringFormat("%hu.%hu.%hu.%hu", numbers[0], numbers[1], numbers[2], numbers[3])
                        : std::string();
    const std::string folder = m_moduleFolder.empty() ? GetExeFolder() : m_moduleFolder;
    LogLine("Application Version: %s",
            m_versionText.empty() ? "no version information" : m_versionText.c_str());
    LogLine("Module Version: %s", FileVersionText(folder + "\\" + kEngineLibrary).c_str());
    LogLine("Service Version: %s", FileVersionText(folder + "\\" + GetProductName() + ".Srv.exe").c_str());
    LogLine("%s", std::string(63, '=').c_str());
}

void CVelkraneApp::SetUpFolders() {
    qv::app::UseSettingsKey(*this, GetProductName());
    if (m_dataFolder.empty()) m_dataFolder = GetAppDataFolder(GetProductName());
    if (m_moduleFolder.empty()) m_moduleFolder = GetExeFolder();
}

bool CVelkraneApp::ClaimSingleInstance() {
    const std::string name = m_instanceName.empty() ? GetProductName() : m_instanceName;
    if (m_instance.Claim(name)) return true;
    const UINT message =
        HasParameter("scan", true) ? qv::app::kStartScheduledScanMessage : qv::app::kShowYourselfMessage;
    qv::app::WakeRunningInstance(GetProductName(), message);
    return false;
}

bool CVelkraneApp::IsQuietStart() const {
    return HasParameter("boot") || HasParameter("hide") || HasParameter("scheduled");
}

void CVelkraneApp::ShowEngineError(const std::string& text) {
    const std::string message = "Could not initialize scan engine:\n" + text;
    qv::ui::SkinMessageBoxNoParent(message.c_str(), GetProductName().c_str(), MB_OK | MB_ICONHAND);
}

bool CVelkraneApp::CreateEngine() {
    qv::pipe::KYRRemote::RegisterWithFactory();
    const std::string folder = m_moduleFolder.empty() ? GetExeFolder() : m_moduleFolder;
    const std::string path = folder + "\\" + kEngineLibrary;
    std::unique_ptr<qv::bridge::IKYR> engine;
    const DWORD error = qv::bridge::CreateKYR(engine, m_log.get(), path.c_str());
    if (error == ERROR_SUCCESS && engine) {
        SetEngine(std::move(engine));
        return true;
    }
    const std::string text = SystemMessage(error ? error : ERROR_DLL_INIT_FAILED);
    LogLine("Could not initialize scan engine:");
    LogLine("%s", text.c_str());
    engine.reset();
    SetEngine(nullptr);
    if (!IsQuietStart()) ShowEngineError(text);
    return false;
}

void CVelkraneApp::RegisterProgramCommands() {
    if (!m_engine) return;
    qv::app::RegisterProgramCommands(*m_engine, *m_commandHost);
    RegisterGuiCommands();
}

void CVelkraneApp::RemoveStaleRunValue() {
    if (!m_engine) return;
    LogLine("Checking for bad run key.");
    const std::string product = GetProductName();
    if (m_engine->EvalInt(BuildQuotedCommand({"RegValueExist", kMachineRunKey, product}).c_str()) == 0)
        return;
    LogLine("Deleting Key: %s Value %s", kMachineRunKey, product.c_str());
    m_engine->Eval(BuildQuotedCommand({"RegValueQuarantine", kMachineRunKey, product, "", "", "1"}).c_str());
}

void CVelkraneApp::PushFolderVariables() {
    if (!m_engine) return;
    for (const qv::app::FolderVariable& variable : qv::app::CollectFolderVariables(m_dataFolder)) {
        m_engine->SetOption(variable.name, variable.value.c_str());
    }
    for (const qv::app::FolderLogLine& line : qv::app::FolderLogLines()) {
        LogLine(line.format, m_engine->GetOptionString(line.name).c_str());
    }
}

void CVelkraneApp::Shutdown() {
    if (m_engine) {
        // A scan still running would keep the engine busy for good: the bridge
        // waits for its worker before it deletes the engine.
        if (m_engine->GetOptionInt("StatsScanNow") != 0) {
            LogLine("Stopping the running scan.");
            m_engine->Eval("StopScan;");
        }
        ReportProductState(false);
    }
    EndThreadsWithin();
    DeleteEngine();
    m_instance.Release();
    CloseResultIdFile();
}

void CVelkraneApp::ReportProductState(bool running) {
    if (!m_engine || IsWin9x()) return;
    const std::string script = BuildQuotedCommand({"UpdateProduct", GetProductName(), GetModuleFilePath(),
                                                   std::to_string(m_upToDate), running ? "1" : "0"});
    m_engine->Eval(script.c_str());
}

bool CVelkraneApp::RestartWindows(bool reboot, bool force) {
    return qv::app::TheLauncher().RestartWindows(reboot, force);
}

// --- threat level ---

int CVelkraneApp::GetThreatLevel() {
    std::lock_guard<std::mutex> guard(m_resultLock);
    return m_threatLevel;
}

void CVelkraneApp::SetThreatLevel(int level) {
    int now = 0;
    {
        std::lock_guard<std::mutex> guard(m_resultLock);
        if (level <= m_threatLevel) return;
        m_threatLevel = level;
        now = level;
    }
    if (m_engine) m_engine->SetOption("IsBadEnough", now == 2 ? 1 : 0);
}

void CVelkraneApp::ResetThreatLevel() {
    {
        std::lock_guard<std::mutex> guard(m_resultLock);
        m_threatLevel = -1;
    }
    SetThreatLevel(0);
}

// --- result list ---

void CVelkraneApp::AddResult(const ScanResult& result, bool restored) {
    const bool cookie = EqualsNoCase(result.category, kTrackingCookie);
    // Looked at before the lock: a path check may take its time.
    const int image = restored ? 0 : cookie ? 2 : LiveRowImage(result);
    bool postRows = false;
    {
        std::lock_guard<std::mutex> guard(m_resultLock);
        if (!m_locations.insert(ToLowerAscii(result.location)).second) return;
        m_results.push_back(result);
        m_resultCount.store(m_results.size());
        m_resultChanges.fetch_add(1);
        if (!result.definitionId.empty() && result.definitionId != m_lastDefinitionId) {
            if (!restored && m_resultIds) {
                std::fputs(result.definitionId.c_str(), m_resultIds.get());
                std::fputc('\n', m_resultIds.get());
                std::fflush(m_resultIds.get());
            }
            LogLine("\tResultAdded[%s]: %s, %s", result.definitionId.c_str(), result.category.c_str(),
                    result.threatName.c_str());
        }
        m_lastDefinitionId = result.definitionId;
        if (!restored) {
            m_liveRows.push_back(LiveRow{result.threatName, result.location, image, !cookie});
            postRows = !m_rowsPosted.exchange(true);
        }
    }
    SetThreatLevel(cookie ? 1 : 2);
    if (postRows && !PostToMainWindow(qv::app::kResultRowsMessage)) m_rowsPosted.store(false);
}

void CVelkraneApp::ClearResults() {
    std::lock_guard<std::mutex> guard(m_resultLock);
    m_results.clear();
    m_resultCount.store(0);
    m_resultChanges.fetch_add(1);
    m_locations.clear();
    m_liveRows.clear();
}

size_t CVelkraneApp::GetResultCount() const {
    return m_resultCount.load();
}

std::vector<ScanResult> CVelkraneApp::CopyResults() const {
    std::lock_guard<std::mutex> guard(m_resultLock);
    return m_results;
}

std::vector<LiveRow> CVelkraneApp::TakeLiveRows() {
    std::lock_guard<std::mutex> guard(m_resultLock);
    m_rowsPosted.store(false);
    std::vector<LiveRow> rows;
    rows.swap(m_liveRows);
    return rows;
}

std::string CVelkraneApp::GetResultIdPath() const {
    return m_dataFolder + "\\" + kResultIdFile;
}

bool CVelkraneApp::OpenResultIdFile() {
    std::lock_guard<std::mutex> guard(m_resultLock);
    m_resultIds.reset(std::fopen(GetResultIdPath().c_str(), "wb"));
    m_lastDefinitionId.clear();
    return static_cast<bool>(m_resultIds);
}

void CVelkraneApp::CloseResultIdFile() {
    std::lock_guard<std::mutex> guard(m_resultLock);
    m_resultIds.reset();
}

// --- threads ---

void CVelkraneApp::KeepThread(qv::KernelHandle thread) {
    if (!thread) return;
    std::lock_guard<std::mutex> guard(m_threadLock);
    // Threads that have ended are let go, so a poll that starts one thread after
    // another keeps no handles of the ones before.
    m_keptThreads.erase(std::remove_if(m_keptThreads.begin(), m_keptThreads.end(),
                                       [](const qv::KernelHandle& kept) {
                                           return WaitForSingleObject(kept.get(), 0) == WAIT_OBJECT_0;
                                       }),
                        m_keptThreads.end());
    m_keptThreads.push_back(std::move(thread));
}

void CVelkraneApp::EndThreadsWithin() {
    int late = 0;
    if (!m_threadsLeft && !WaitForKeptThreads(m_exitWaitLimitMs, &late)) {
        LogLine(
            "Gave up waiting for %d thread(s) of the program (a download, a report post, a log analysis) "
            "after %lu ms; the engine client and the log stay for them.",
            late, m_exitWaitLimitMs);
        m_threadsLeft = true;
    }
    if (!m_engine) return;
    if (!m_engine->CloseAndWaitForThreads(m_exitWaitLimitMs)) {
        LogLine(
            "Gave up waiting for the engine client's threads after %lu ms; the engine client stays for them.",
            m_exitWaitLimitMs);
        m_threadsLeft = true;
    }
}

void CVelkraneApp::DeleteEngine() {
    if (!m_threadsLeft) {
        SetEngine(nullptr);
        return;
    }
    // Left to the threads that still use it: the process ends around them.
    CProgressThreadDlg::SetDefaultWorkerStarter(nullptr);
    [[maybe_unused]] qv::bridge::IKYR* left = m_engine.release();
}

bool CVelkraneApp::WaitForKeptThreads(DWORD limitMs, int* stillRunning) {
    std::vector<qv::KernelHandle> threads;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        threads.swap(m_keptThreads);
    }
    const DWORD start = GetTickCount();
    bool all = true;
    for (qv::KernelHandle& thread : threads) {
        const DWORD spent = GetTickCount() - start;
        const DWORD left = spent < limitMs ? limitMs - spent : 0;
        if (WaitForSingleObject(thread.get(), left) != WAIT_OBJECT_0) {
            all = false;
            if (stillRunning) ++*stillRunning;
        }
    }
    return all;
}
