#include "app/QuellivarnoApp.h"

#include <richedit.h>
#include <shlwapi.h>

#include "app/AppMessages.h"
#include "app/AppToolHost.h"
#include "app/Components.h"
#include "app/DatabaseUpdate.h"
#include "app/FolderVariables.h"
#include "app/MainDlg.h"
#include "app/ProductAddresses.h"
#include "app/ScanCallbacks.h"
#include "app/Settings.h"
#include "app/SkinDefaults.h"
#include "app/pages/CSchedulerDlg.h"
#include "app/pages/CThreatShow.h"
#include "app/pages/CUpdateDlg.h"
#include "app/pages/EmptyPage.h"
#include "app/pages/HomeDlg.h"
#include "app/pages/PageLook.h"
#include "app/pages/QI.h"
#include "app/pages/ScanLocations.h"
#include "app/pages/ScanningProcess.h"
#include "app/pages/SettingsDialog.h"
#include "bridge/IKYR.h"
#include "common/DiagnosticLog.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/ProductInfo.h"
#include "common/SystemInfo.h"
#include "resources/ResourceIds.h"
#include "tools/addremove/AddRemoveDialog.h"
#include "tools/backup/ResBackup.h"
#include "tools/bho/BhoDialog.h"
#include "tools/common/ToggleListPage.h"
#include "tools/homepage/HomePageManagerDialog.h"
#include "tools/startup/StartupManagerDialog.h"
#include "ui/SkinMessageDlg.h"

using qv::app::CreatePage;
using qv::app::PageLook;

namespace {

constexpr char kProductName[] = "Quellivarno";

const char kRescanQuestion[] =
    "Results from a previous scan are still available. Would you like to view those results, scan again, or "
    "go to the main window?";

// The three-button question with the buttons of the rescan prompt.
class RescanQuestion : public CSkinMessageDlg {
  public:
    explicit RescanQuestion(HWND parent) : CSkinMessageDlg(parent) {
        SetStyle(qv::ui::kSkinMessageButton3);
        Button1().SetSkin(IDB_PROMPT_VIEW_RESULTS, IDB_PROMPT_VIEW_RESULTS, IDB_PROMPT_VIEW_RESULTS, 0, 0, 0,
                          0, 0);
        Button2().SetSkin(IDB_PROMPT_SCAN_AGAIN, IDB_PROMPT_SCAN_AGAIN, IDB_PROMPT_SCAN_AGAIN, 0, 0, 0, 0, 0);
        Button3().SetSkin(IDB_PROMPT_MAIN_WINDOW, IDB_PROMPT_MAIN_WINDOW, IDB_PROMPT_MAIN_WINDOW, 0, 0, 0, 0,
                          4);
    }
};

bool ScanRunning(qv::bridge::IKYR* engine) {
    return engine && engine->GetOptionInt("StatsScanNow") != 0;
}

void EnableControl(CWnd& window, int id, bool enable) {
    if (HWND control = window.GetDlgItem(id)) ::EnableWindow(control, enable ? TRUE : FALSE);
}

// How a page of the main window is made: its mode (kPageChild or kPagePopup)
// and skin, its skinned buttons, those whose pictures carry their words (their
// texts go), the controls its skin hides and shows, and the place of a tool
// page's list. Every list of ids ends with 0.
struct PageLayout {
    int mode;
    UINT skin;
    const PictureButtonEntry* buttons = nullptr;  // up to an id of 0
    const int* wordless = nullptr;
    const int* hidden = nullptr;
    const int* shown = nullptr;
    const RECT* listRect = nullptr;
};

// clang-format off
const PictureButtonEntry kHomeButtons[] = {
    {IDC_HOME_START_SCAN, IDB_START_SCAN, IDB_START_SCAN_DOWN, IDB_START_SCAN_DOWN, 0, 0, 0, 0, 0, "Start scan now"},
    {IDC_HOME_ADVANCED, IDB_ADVANCED_SETTINGS, IDB_ADVANCED_SETTINGS_DOWN, IDB_ADVANCED_SETTINGS_DOWN, 0, 0, 0, 0, 0, "Advanced settings"},
    {IDC_MAIN_TOOL_HOME_PAGE, IDB_CHANGE_HOME_PAGE, IDB_CHANGE_HOME_PAGE_DOWN, IDB_CHANGE_HOME_PAGE_DOWN, 0, 0, 0, 0, 0, "Change home page"},
    {IDC_HOME_SCHEDULE, IDB_SCHEDULE, IDB_SCHEDULE_DOWN, IDB_SCHEDULE_DOWN, 0, 0, 0, 0, 0, "Set up schedule for automatic scans"},
    {IDC_HOME_QUARANTINE_LIST, IDB_QUARANTINE_LIST, IDB_QUARANTINE_LIST_DOWN, IDB_QUARANTINE_LIST_DOWN, 0, 0, 0, 0, 0, "Show Quarantine List"},
    {IDC_HOME_IGNORE_LIST, IDB_IGNORE_LIST, IDB_IGNORE_LIST_DOWN, IDB_IGNORE_LIST_DOWN, 0, 0, 0, 0, 0, "Show Ignore List"},
    {IDC_HOME_RESET_STATISTICS, IDB_RESET_STATISTICS, IDB_RESET_STATISTICS_DOWN, IDB_RESET_STATISTICS_DOWN, 0, 0, 0, 0, 0, "Reset Statistics"},
    {IDC_MAIN_TOOL_BHO, IDB_BROWSER_HELPERS, IDB_BROWSER_HELPERS_DOWN, IDB_BROWSER_HELPERS_DOWN, 0, 0, 0, 0, 0, "Manage Browser Helper Objects"},
    {IDC_MAIN_TOOL_STARTUP, IDB_STARTUP_PROGRAMS, IDB_STARTUP_PROGRAMS_DOWN, IDB_STARTUP_PROGRAMS_DOWN, 0, 0, 0, 0, 0, "Manage Startup Programs"},
    {IDC_MAIN_TOOL_ADD_REMOVE, IDB_ADD_REMOVE, IDB_ADD_REMOVE_DOWN, IDB_ADD_REMOVE_DOWN, 0, 0, 0, 0, 0, "Add/Remove Programs"},
    {IDC_HOME_REGISTRY_BACKUP, IDB_REGISTRY_BACKUP, IDB_REGISTRY_BACKUP_DOWN, IDB_REGISTRY_BACKUP_DOWN, 0, 0, 0, 0, 0, "Full Registry Backup Utility"},
    {IDC_HOME_UPDATE, IDB_HOME_LIVE_UPDATE, IDB_HOME_LIVE_UPDATE_DOWN, IDB_HOME_LIVE_UPDATE_DOWN, 0, 0, 0, 0, 0, "Live Update"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};
const int kHomeHidden[] = {IDC_HOME_SCAN, IDC_HOME_SPARE_BUTTON, IDC_HOME_QUARANTINED, IDC_HOME_PICTURE_1,
                           IDC_HOME_PICTURE_2, IDC_HOME_PICTURE_3, IDC_PAGE_HEADER_PICTURE, 0};
const int kHomeShown[] = {IDC_HOME_START_SCAN, IDC_HOME_SCHEDULE, IDC_HOME_QUARANTINE_LIST, IDC_HOME_IGNORE_LIST,
                          IDC_HOME_RESET_STATISTICS, IDC_HOME_UPDATE, IDC_MAIN_TOOL_HOME_PAGE, IDC_MAIN_TOOL_BHO,
                          IDC_MAIN_TOOL_STARTUP, IDC_MAIN_TOOL_ADD_REMOVE, IDC_HOME_REGISTRY_BACKUP, 0};

const PictureButtonEntry kScanButtons[] = {
    {IDC_SCAN_GO_LOCATIONS, IDB_GO_LOCATIONS, IDB_GO_LOCATIONS_DOWN, IDB_GO_LOCATIONS_DOWN, 0, 0, 0, 0, 0, "Go To Scan Locations"},
    {IDC_SCAN_GO_SETTINGS, IDB_GO_SETTINGS, IDB_GO_SETTINGS_DOWN, IDB_GO_SETTINGS_DOWN, 0, 0, 0, 0, 0, "Go To Settings"},
    {IDC_SCAN_GO_STARTUP, IDB_GO_STARTUP, IDB_GO_STARTUP_DOWN, IDB_GO_STARTUP_DOWN, 0, 0, 0, 0, 0, "Go To Startup Manager"},
    {IDC_SCAN_CANCEL_GO_BACK, IDB_CANCEL_GO_BACK, IDB_CANCEL_GO_BACK_DOWN, IDB_CANCEL_GO_BACK_DOWN, 0, 0, 0, 0, 0, "Cancel and Go Back"},
    {IDC_SCAN_STOP, IDB_STOP_SCAN, IDB_STOP_SCAN_DOWN, IDB_STOP_SCAN_DOWN, 0, 0, 0, 0, 0, nullptr},
    {IDC_SCAN_CHECK_ALL, IDB_CHECK_ALL, IDB_CHECK_ALL_DOWN, IDB_CHECK_ALL_DOWN, 0, 0, 0, 0, 0, nullptr},
    {IDC_SCAN_IGNORE_SELECTED, IDB_IGNORE_SELECTED, IDB_IGNORE_SELECTED_DOWN, IDB_IGNORE_SELECTED_DOWN, 0, 0, 0, 0, 0, nullptr},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};
const int kScanWordless[] = {IDC_SCAN_STOP, IDC_SCAN_CHECK_ALL, IDC_SCAN_IGNORE_SELECTED, 0};
const int kScanHidden[] = {IDC_SCAN_GO_SETTINGS, IDC_SCAN_GO_STARTUP, IDC_SCAN_CANCEL_GO_BACK, IDC_SCAN_SPARE_BUTTON,
                           IDC_SCAN_IGNORE_SELECTED, IDC_SCAN_QUARANTINE_SELECTED, IDC_SCAN_CHECK_ALL, IDC_SCAN_AGAIN,
                           IDC_PAGE_HEADER_PICTURE, IDC_PAGE_RESULTS_HEADER_PICTURE, 0};

const PictureButtonEntry kLocationsButtons[] = {
    {IDC_LOCATIONS_START_SCAN, IDB_START_SCAN, IDB_START_SCAN_DOWN, IDB_START_SCAN_DOWN, 0, 0, 0, 0, 0, "Scan the checked folders"},
    {IDC_LOCATIONS_SELECT_ALL, IDB_SELECT_ALL, IDB_SELECT_ALL_DOWN, IDB_SELECT_ALL_DOWN, 0, 0, 0, 0, 0, "Check every drive"},
    {IDC_LOCATIONS_DESELECT_ALL, IDB_DESELECT_ALL, IDB_DESELECT_ALL_DOWN, IDB_DESELECT_ALL_DOWN, 0, 0, 0, 0, 0, "Clear every check mark"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};
const int kLocationsWordless[] = {IDC_LOCATIONS_START_SCAN, IDC_LOCATIONS_SELECT_ALL, IDC_LOCATIONS_DESELECT_ALL, 0};
const int kLocationsHidden[] = {IDC_PAGE_HEADER_PICTURE, 0};

const PictureButtonEntry kQuarantineButtons[] = {
    {IDC_QUARANTINE_REMOVE, IDB_REMOVE_SELECTED, IDB_REMOVE_SELECTED_DOWN, IDB_REMOVE_SELECTED_DOWN, 0, 0, 0, 0, 0, "Remove the checked items"},
    {IDC_QUARANTINE_VIEW, IDB_VIEW_CONTENT, IDB_VIEW_CONTENT_DOWN, IDB_VIEW_CONTENT_DOWN, 0, 0, 0, 0, 0, "Show what the selected package holds"},
    {IDC_QUARANTINE_RESTORE, IDB_RESTORE, IDB_RESTORE_DOWN, IDB_RESTORE_DOWN, 0, 0, 0, 0, 0, "Put the checked packages back"},
    {IDC_QUARANTINE_OK, IDB_APPLY_AND_CLOSE, IDB_APPLY_AND_CLOSE_DOWN, IDB_APPLY_AND_CLOSE_DOWN, 0, 0, 0, 0, 0, "Back to the packages"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};
// Restore, which the tool pages share and label themselves, keeps its text.
const int kQuarantineWordless[] = {IDC_QUARANTINE_REMOVE, IDC_QUARANTINE_VIEW, IDC_QUARANTINE_OK, 0};
const int kQuarantineHidden[] = {IDC_PAGE_HEADER_PICTURE, IDC_PAGE_RESULTS_HEADER_PICTURE, 0};

const PictureButtonEntry kSettingsButtons[] = {
    {IDC_SETTINGS_LEARN_MORE, IDB_LEARN_MORE, IDB_LEARN_MORE, IDB_LEARN_MORE, IDB_LEARN_MORE, 0, 0, 0, 0, "Learn More..."},
    {IDC_SETTINGS_CHECK_UPDATES, IDB_CHECK_UPDATES, IDB_CHECK_UPDATES_DOWN, IDB_CHECK_UPDATES_DOWN, 0, 0, 0, 0, 0, "Check for a newer database now"},
    {IDC_SETTINGS_SHOW_LOGS, IDB_SHOW_LOGS, IDB_SHOW_LOGS_DOWN, IDB_SHOW_LOGS_DOWN, 0, 0, 0, 0, 0, "Open the folder of the log files"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};
const int kSettingsWordless[] = {IDC_SETTINGS_CHECK_UPDATES, IDC_SETTINGS_SHOW_LOGS, 0};

const PictureButtonEntry kSchedulerButtons[] = {
    {IDC_SCHEDULER_APPLY, IDB_OK, IDB_OK_DOWN, IDB_OK_DOWN, 0, 0, 0, 0, 0, "Keep this schedule"},
    {IDCANCEL, IDB_CANCEL_BUTTON, IDB_CANCEL_BUTTON_DOWN, IDB_CANCEL_BUTTON_DOWN, IDB_CANCEL_BUTTON_DISABLED, 0, 0, 0, 0, "Close without changing the schedule"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};
const int kSchedulerWordless[] = {IDC_SCHEDULER_APPLY, IDCANCEL, 0};

const int kBhoHidden[] = {IDC_BHO_RUN, 0};

const PictureButtonEntry kThreatButtons[] = {
    {IDC_THREAT_CLOSE, IDB_CLOSE, IDB_CLOSE_DOWN, IDB_CLOSE_DOWN, 0, 0, 0, 0, 0, "Close"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

//                                      mode        skin                        buttons                              wordless             hidden             shown       list
const PageLayout kHomeLayout           {kPageChild, IDB_HOME_SKIN,              kHomeButtons,                        nullptr,             kHomeHidden,       kHomeShown};
const PageLayout kScanLayout           {kPageChild, IDB_SCAN_SKIN,              kScanButtons,                        kScanWordless,       kScanHidden};
const PageLayout kLocationsLayout      {kPageChild, IDB_LOCATIONS_SKIN,         kLocationsButtons,                   kLocationsWordless,  kLocationsHidden};
const PageLayout kQuarantineLayout     {kPageChild, IDB_QUARANTINE_SKIN,        kQuarantineButtons,                  kQuarantineWordless, kQuarantineHidden};
const PageLayout kSettingsLayout       {kPageChild, IDB_SETTINGS_SKIN,          kSettingsButtons,                    kSettingsWordless};
const PageLayout kBhoLayout            {kPageChild, IDB_BHO_SKIN,               BhoDialog::kPageButtons,             nullptr,             kBhoHidden,        nullptr,    &BhoDialog::kListRect};
const PageLayout kStartupLayout        {kPageChild, IDB_STARTUP_SKIN,           StartupManagerDialog::kPageButtons,  nullptr,             nullptr,           nullptr,    &StartupManagerDialog::kListRect};
const PageLayout kEmptyLayout          {kPageChild, 0};
const PageLayout kRegistryBackupLayout {kPageChild, IDB_REGISTRY_BACKUP_SKIN,   ResBackup::kPageButtons};
const PageLayout kAddRemoveLayout      {kPageChild, IDB_ADD_REMOVE_SKIN,        AddRemoveDialog::kPageButtons,       nullptr,             nullptr,           nullptr,    &AddRemoveDialog::kListRect};
const PageLayout kHomePageManagerLayout{kPagePopup, IDB_HOME_PAGE_MANAGER_SKIN, HomePageManagerDialog::kPageButtons};
const PageLayout kSchedulerLayout      {kPagePopup, IDB_SCHEDULER_SKIN,         kSchedulerButtons,                   kSchedulerWordless};
const PageLayout kUpdateLayout         {kPagePopup, IDB_UPDATE_SKIN};
const PageLayout kThreatLayout         {kPagePopup, IDB_THREAT_SKIN,            kThreatButtons};
// clang-format on

// Makes `page` (hidden) as `layout` says. A popup's skin shapes it and drags it.
void MakePage(CSubDialog& page, const PageLayout& layout) {
    const bool popup = layout.mode == kPagePopup;
    CreatePage(page, PageLook{layout.mode, layout.skin, popup, popup});
    if (layout.buttons) page.AddPictureButtons(layout.buttons);
    for (const int* id = layout.wordless; id && *id; ++id) page.SetDlgItemText(*id, "");
    if (auto* list = dynamic_cast<qv::tools::ToggleListPage*>(&page); list && layout.listRect)
        list->SetListRect(*layout.listRect);
    if (layout.hidden) qv::app::ShowControls(page, layout.hidden, false);
    if (layout.shown) qv::app::ShowControls(page, layout.shown, true);
}

// The program as the pages' host: its engine client, log, folders, settings
// and result list, and its main window.
class ProgramPageHost : public qv::app::PageHost {
  public:
    explicit ProgramPageHost(CQuellivarnoApp& app) : m_app(app) {}

    qv::bridge::IKYR* GetEngine() override { return m_app.GetEngine(); }
    CLogFile* GetLog() override { return m_app.GetLog(); }
    const CProductInfo& GetProduct() override { return m_app.GetProduct(); }
    std::string GetProductName() override { return m_app.GetProductName(); }
    std::string GetVersionText() override { return m_app.GetVersionText(); }
    std::string GetDataFolder() override { return m_app.GetDataFolder(); }
    std::string GetModuleFolder() override { return m_app.GetModuleFolder(); }
    std::string GetEngineDataFolder() override {
        return qv::app::EngineDataFolder(m_app.GetEngine(), m_app.GetDataFolder());
    }

    qv::app::SettingsStore& Settings() override { return m_app.Settings(); }
    void CheckComponents() override { m_app.Services().CheckComponents(m_app.ComponentContextFor()); }
    void CheckForUpdates() override {
        const int mode = qv::app::ManualUpdateMode(
            qv::app::ReadSetting(m_app.Settings(), qv::app::settings::kDownloadUpdates));
        m_app.Services().CheckForUpdates(m_app.UpdateContextFor(GetOwnerWindow()), mode, true);
    }

    std::vector<qv::app::ScanResult> CopyResults() override { return m_app.CopyResults(); }
    std::size_t GetResultCount() override { return m_app.GetResultCount(); }
    void ClearResults() override { m_app.ClearResults(); }
    void ResetThreatLevel() override { m_app.ResetThreatLevel(); }
    void SaveScanResults() override {
        m_app.Services().SaveScanResults(m_app.CopyResults(), m_app.GetDataFolder(), m_app.GetLog());
    }
    void ClearSavedResults() override {
        m_app.Services().ClearSavedResults(m_app.GetDataFolder(), m_app.GetCleanScript() != 0);
        m_app.SetCleanScript(0);
    }
    void PostScanReport() override {
        m_app.KeepThread(m_app.Services().PostScanReport(m_app.GetLog(), m_app.GetResultIdPath()));
    }
    void SaveIgnoreList() override {
        m_app.Services().SaveIgnoreList(m_app.GetEngine(), m_app.GetDataFolder(), m_app.GetLog());
    }

    bool ShowPage(int index) override {
        CMainDlg* main = m_app.GetMainWindow();
        return main && main->SelectPage(index, false);
    }
    void RefreshHomePage() override { m_app.PostToMainWindow(qv::app::kRefreshHomeMessage); }
    void ShowThreat(const qv::app::ScanResult& result) override {
        if (CThreatShow* window = m_app.GetThreatWindow())
            window->ShowThreat(result.threatName, result.category, result.threatLevel, result.definitionId);
    }
    HWND GetOwnerWindow() override {
        CMainDlg* main = m_app.GetMainWindow();
        return main ? main->GetSafeHwnd() : nullptr;
    }
    void EndProgram() override { m_app.EndMainWindow(); }
    bool RestartWindows() override { return m_app.RestartWindows(true, false); }

    bool IsScanWorkerRunning() override {
        ScanningProcess* scan = m_app.GetScanPage();
        return scan && scan->IsWorkerRunning();
    }
    void EndScanActivity() override {
        if (CMainDlg* main = m_app.GetMainWindow()) {
            main->StopProgressAnimation();
            main->HomeButton().EnableWindow(TRUE);
        }
    }
    void ClearAutomaticScanFlags() override { m_app.ClearAutomaticScanFlags(); }

  private:
    CQuellivarnoApp& m_app;
};

}  // namespace

CQuellivarnoApp::CQuellivarnoApp() : CQuellivarnoApp(nullptr) {}

CQuellivarnoApp::CQuellivarnoApp(std::unique_ptr<CLogFile> log)
    : m_pageHost(std::make_unique<ProgramPageHost>(*this)),
      m_toolHost(std::make_unique<qv::app::AppToolHost>(*this)) {
    m_product = std::make_unique<CProductInfo>(kProductName, qv::app::kProductWebDomain);
    // The settings live under Software\Quellivarno\Quellivarno whatever the executable is called.
    qv::app::UseSettingsKey(*this, kProductName);
    m_log = log ? std::move(log) : std::make_unique<CLogFile>(m_product.get(), true, true);
}

CQuellivarnoApp::~CQuellivarnoApp() {
    // Shutdown has waited for them when the program ran whole (bounded, as here);
    // the threads write to the log, which goes below unless one was given up on.
    EndThreadsWithin();
    qv::app::CloseUploadSettings();  // a late upload worker no longer reaches the settings below
    DeletePages();
    if (m_threadsLeft) {
        // A late thread may still write to the log, which names the product record.
        [[maybe_unused]] CLogFile* log = m_log.release();
        [[maybe_unused]] CProductInfo* product = m_product.release();
        return;
    }
    m_log.reset();
    m_product.reset();
}

qv::app::ComponentContext CQuellivarnoApp::ComponentContextFor() {
    qv::app::ComponentContext context;
    context.engine = GetEngine();
    context.log = GetLog();
    context.productName = GetProductName();
    context.companyName = GetProduct().GetCompanyName();
    context.moduleFolder = GetModuleFolder();
    context.settings = &Settings();
    context.owner = m_mainWindow ? m_mainWindow->GetSafeHwnd() : nullptr;
    context.endProgram = [this] { EndMainWindow(); };
    return context;
}

namespace {
// The framework reports what it caught at a window or thread boundary here.
void LogFrameworkLine(const char* line) {
    if (CVelkraneApp* app = CVelkraneApp::Instance(); app && app->GetLog()) app->GetLog()->Write(line);
}
}  // namespace

BOOL CQuellivarnoApp::InitInstance() {
    qv::diag::SetLogSink(&LogFrameworkLine);
    qv::app::SetSkinDefaults();
    return CVelkraneApp::InitInstance();
}

int CQuellivarnoApp::ShowSkinMessage(HWND parent, const char* text, const char* caption) {
    RescanQuestion question(parent);
    question.SetText(text);
    question.SetCaption(caption);
    const INT_PTR result = question.DoModal();
    return result < 0 ? 0 : static_cast<int>(result);
}

void CQuellivarnoApp::RegisterGuiCommands() {
    if (GetEngine()) qv::app::RegisterScanCallbacks(*GetEngine(), *this);
}

INT_PTR CQuellivarnoApp::RunMainWindow() {
    const std::string settings = GetDataFolder() + "\\Settings";
    if (!PathFileExistsA(settings.c_str())) CreateDirectoryA(settings.c_str(), nullptr);
    ResetThreatLevel();
    CMainDlg mainWindow(*this, *m_pageHost);
    m_mainWindow = &mainWindow;
    if (m_prepare) m_prepare(mainWindow);
    if (GetEngine() && GetEngine()->GetOptionInt("OptScanAfterRestart") != 0) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(GetDesktopWindow(), WM_ERASEBKGND, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer);
    }
    const INT_PTR result = mainWindow.DoModal();
    m_mainWindow = nullptr;
    return result;
}

void CQuellivarnoApp::EndMainWindow() {
    if (m_mainWindow) m_mainWindow->EndDialog(0);
}

void CQuellivarnoApp::SetThreatLevel(int level) {
    if (level == GetThreatLevel()) return;
    CVelkraneApp::SetThreatLevel(level);
    PostToMainWindow(qv::app::kThreatPictureMessage);
}

void CQuellivarnoApp::ClearAutomaticScanFlags() {
    qv::bridge::IKYR* engine = GetEngine();
    if (!engine || ScanRunning(engine)) return;
    engine->SetOption("OptStartupScan", 0);
    engine->SetOption("OptScheduleScan", 0);
}

bool CQuellivarnoApp::OnCommand(UINT id) {
    CMainDlg* main = GetMainWindow();
    if (!main || !m_scan) return false;
    switch (id) {
        case ID_SCAN_START:
            m_scan->SetShowPreviousResults(false);
            ClearAutomaticScanFlags();
            if (main->GetCurrentPage() == m_scan.get()) {
                m_scan->BeginScan();
            } else {
                main->SelectPage(qv::app::kScanPage, false);
            }
            return true;
        case ID_SCAN_LOCATIONS:
            main->SelectPage(qv::app::kLocationsPage, false);
            return true;
        case ID_SCAN_PREVIOUS_RESULTS:
            m_scan->SetShowPreviousResults(true);
            main->SelectPage(qv::app::kScanPage, false);
            return true;
        default:
            return false;
    }
}

int CQuellivarnoApp::RescanPrompt(int index) {
    qv::bridge::IKYR* engine = GetEngine();
    if (engine) engine->Eval("ClearSelectedFolders;");
    const bool automatic = engine && (engine->GetOptionInt("OptStartupScan") != 0 ||
                                      engine->GetOptionInt("OptScheduleScan") != 0);
    // The user asked for this scan: whatever comes of it is no start-up or
    // scheduled scan.
    ClearAutomaticScanFlags();
    if (GetThreatLevel() <= 0 || automatic) return index;
    CMainDlg* main = GetMainWindow();
    const int answer = ShowSkinMessage(main ? main->GetSafeHwnd() : nullptr, kRescanQuestion, "Rescan?");
    if (answer == 8) return qv::app::kHomePage;
    if (answer == 4) {
        m_scan->SetShowPreviousResults(false);
        if (main && main->GetCurrentPage() == m_scan.get()) m_scan->BeginScan();
        return index;
    }
    m_scan->SetShowPreviousResults(true);
    return index;
}

// --- the engine's scan callbacks ---

void CQuellivarnoApp::OnScanStarting() {
    ResetThreatLevel();
    PostToMainWindow(qv::app::kScanAnimationMessage, 1);
    ClearResults();
    if (!OpenResultIdFile()) LogLine("Could not open %s.", GetResultIdPath().c_str());
}

void CQuellivarnoApp::OnScanStopping() {
    PostToMainWindow(qv::app::kScanAnimationMessage, 0);
    CloseResultIdFile();
    qv::bridge::IKYR* engine = GetEngine();
    if (!engine) return;
    // The bridge waits for its threads before it goes: the handle is not needed.
    const qv::KernelHandle worker(
        Services().StartPostScanUpload(engine, GetLog(), GetProduct(), GetDataFolder(), Settings()));
    if (!worker) LogLine("The upload after the scan could not start (error %lu).", GetLastError());
}

void CQuellivarnoApp::OnResultFound(const qv::app::ScanResult& result, bool restored) {
    AddResult(result, restored);
}

// --- pages ---

void CQuellivarnoApp::BuildMainPages(CMainDlg& main) {
    main.SetUpWindow();
    CreatePages(main);
    AddPages(main);
    ResetThreatLevel();
}

void CQuellivarnoApp::CreatePages(CMainDlg& main) {
    qv::app::PageHost& host = *m_pageHost;
    m_home = std::make_unique<CHomeDlg>(&main, host);
    m_scan = std::make_unique<ScanningProcess>(&main, host);
    m_locations = std::make_unique<ScanLocations>(&main, host);
    m_quarantine = std::make_unique<QI>(&main, host);
    m_settings = std::make_unique<SettingsDialog>(&main, host);
    m_bho = std::make_unique<BhoDialog>(&main, *m_toolHost);
    m_startup = std::make_unique<StartupManagerDialog>(&main, *m_toolHost);
    m_empty = std::make_unique<EmptyPage>(&main);
    m_registryBackup = std::make_unique<ResBackup>(&main, *m_toolHost);
    m_addRemove = std::make_unique<AddRemoveDialog>(&main, *m_toolHost);
    m_homePageManager = std::make_unique<HomePageManagerDialog>(&main, *m_toolHost);
    m_scheduler = std::make_unique<CSchedulerDlg>(&main, host);
    m_update = std::make_unique<CUpdateDlg>(&main, host);
    m_threat = std::make_unique<CThreatShow>(&main);

    // The pages in the order of their indexes, then the threat information
    // window, which is made with them but is no page.
    const std::pair<CSubDialog*, const PageLayout*> pages[] = {
        {m_home.get(), &kHomeLayout},
        {m_scan.get(), &kScanLayout},
        {m_locations.get(), &kLocationsLayout},
        {m_quarantine.get(), &kQuarantineLayout},
        {m_settings.get(), &kSettingsLayout},
        {m_bho.get(), &kBhoLayout},
        {m_startup.get(), &kStartupLayout},
        {m_empty.get(), &kEmptyLayout},
        {m_registryBackup.get(), &kRegistryBackupLayout},
        {m_addRemove.get(), &kAddRemoveLayout},
        {m_homePageManager.get(), &kHomePageManagerLayout},
        {m_scheduler.get(), &kSchedulerLayout},
        {m_update.get(), &kUpdateLayout},
        {m_threat.get(), &kThreatLayout},
    };
    for (const auto& [page, layout] : pages) MakePage(*page, *layout);

    // What the tables do not say.
    EnableControl(*m_home, IDC_HOME_SPARE_BUTTON, false);

    m_scan->SetViewSkins(IDB_SCAN_SKIN, IDB_RESULTS_SKIN);
    m_scan->SetLiveListRect(RECT{36, 161, 396, 287});
    m_scan->SetTreeRect(RECT{33, 113, 496, 363});
    m_scan->SetCountRects(RECT{420, 116, 698, 157}, RECT{550, 216, 695, 257});
    m_scan->SetSkinUses(ScanningProcess::kUsesActivityBar | ScanningProcess::kUsesProgressBar |
                        ScanningProcess::kUsesLocationsButton | ScanningProcess::kUsesStopButton |
                        ScanningProcess::kUsesCurrentItem | ScanningProcess::kUsesCheckAll);
    m_scan->SetCountAlignments(PFA_CENTER, PFA_CENTER);
    qv::app::SetLabelText(m_scan->GetDlgItem(IDC_SCAN_RESULT_COUNT), "0", RGB(255, 0, 0), 450);
    if (m_scan->ResultsPicture().LoadResource(IDG_RESULTS_PICTURE, RT_SKINS_NAME))
        m_scan->ResultsPicture().Draw();

    m_quarantine->SetViewSkins(IDB_QUARANTINE_SKIN, IDB_IGNORE_LIST_SKIN);
    // The package list as wide as the page, its buttons below it: records show whole paths.
    m_quarantine->SetListRects(RECT{35, 90, 630, 250}, RECT{35, 100, 696, 378});
    m_quarantine->SetRemoveRects(RECT{490, 272, 640, 300}, RECT{546, 400, 696, 428});
    m_quarantine->SetHeaderFlags(false, false);

    static const ControlPlacement threatPlaces[] = {
        {IDC_THREAT_CLOSE, 306, 0, 37, 18},
        {IDC_THREAT_BROWSER, 14, 39, 336, 209},
        {0, 0, 0, 0, 0},
    };
    m_threat->MoveControls(threatPlaces);
    const std::string path = GetModuleFilePath();
    const std::string file = path.substr(path.find_last_of('\\') + 1);
    auto resource = [&file](int id) {
        char tail[64];
        wsprintfA(tail, "/%%2323/%%23%d", id);
        return "res://" + file + tail;
    };
    m_threat->SetPageAddress(resource(IDH_THREAT_PAGE));
    std::vector<std::string> levels;
    for (int id = IDH_THREAT_LEVEL_FIRST; id < IDH_THREAT_LEVEL_FIRST + 10; ++id)
        levels.push_back(resource(id));
    m_threat->SetLevelPictures(std::move(levels));
    m_threat->SetReportAddress(
        qv::app::WebSiteAddress(GetProduct().GetWebDomain(), qv::app::kThreatReportPagePath));
}

void CQuellivarnoApp::AddPages(CMainDlg& main) {
    HWND back = main.GetDlgItem(IDC_MAIN_BACK);
    HWND forward = main.GetDlgItem(IDC_MAIN_FORWARD);
    auto enable = [](HWND button, bool on) {
        if (button) ::EnableWindow(button, on ? TRUE : FALSE);
    };
    auto homeEnter = [=](CSubDialog&, int index) {
        enable(back, false);
        return index;
    };
    auto homeLeave = [=](CSubDialog&, int index) {
        enable(back, true);
        return index;
    };
    auto scanEnter = [=](CSubDialog&, int index) {
        enable(forward, false);
        return index;
    };
    auto scanLeave = [this, forward, enable](CSubDialog&, int index) {
        if (ScanRunning(GetEngine()) && !m_scan->ConfirmStopScan(0)) return -1;
        enable(forward, true);
        return index;
    };
    auto rescan = [this](CSubDialog&, int index) { return RescanPrompt(index); };
    auto packageView = [this](CSubDialog&, int index) {
        m_quarantine->SetViewMode(QI::kPackageView);
        return index;
    };
    auto ignoreView = [this](CSubDialog&, int index) {
        m_quarantine->SetViewMode(QI::kIgnoreView);
        return index;
    };

    main.AddPage(m_home.get(), homeEnter, homeLeave);
    main.AddPage(m_scan.get(), scanEnter, scanLeave);
    main.AddPageButton(IDC_MAIN_HOME, qv::app::kHomePage);
    main.AddMenuButton(IDC_MAIN_SCAN_MENU, IDR_MAIN_MENU, MAIN_MENU_SCAN);
    for (UINT id : {ID_SCAN_START, ID_SCAN_LOCATIONS, ID_SCAN_PREVIOUS_RESULTS})
        main.AddCommandListener(id, this);
    main.AddPage(m_locations.get());
    for (UINT id : {IDC_MAIN_SCAN, IDC_MAIN_BACK, IDC_MAIN_FORWARD})
        main.AddPageButton(id, qv::app::kScanPage, rescan);
    main.AddPageButton(IDC_MAIN_BACK, qv::app::kHomePage);  // the back button leads home
    main.AddPage(m_quarantine.get());
    main.AddPageButton(IDC_MAIN_QUARANTINE, qv::app::kQuarantinePage, packageView);
    main.AddPageButton(IDC_MAIN_IGNORE_LIST, qv::app::kQuarantinePage, ignoreView);
    m_quarantine->SetNavButton(main.GetDlgItem(IDC_MAIN_QUARANTINE));
    m_quarantine->SetIgnoreNavButton(main.GetDlgItem(IDC_MAIN_IGNORE_LIST));
    main.AddPage(m_settings.get());
    main.AddPageButton(IDC_MAIN_SETTINGS, qv::app::kSettingsPage);
    main.AddPage(m_bho.get());
    main.AddPageButton(IDC_MAIN_TOOL_BHO, qv::app::kBhoPage);
    main.AddPage(m_startup.get());
    main.AddPageButton(IDC_MAIN_TOOL_STARTUP, qv::app::kStartupPage);
    main.AddPage(m_empty.get());
    main.AddPage(m_registryBackup.get());
    main.AddPageButton(IDC_MAIN_TOOL_REGISTRY_BACKUP, qv::app::kRegistryBackupPage);
    main.AddPage(m_addRemove.get());
    main.AddPageButton(IDC_MAIN_TOOL_ADD_REMOVE, qv::app::kAddRemovePage);
    main.AddPage(m_homePageManager.get());
    main.AddPageButton(IDC_MAIN_TOOL_HOME_PAGE, qv::app::kHomePageManagerPage);
    main.AddPage(m_scheduler.get());
    main.AddPage(m_update.get());

    // The scan page's own page buttons.
    m_scan->AddPageButton(IDC_SCAN_GO_LOCATIONS, qv::app::kLocationsPage);
    m_scan->AddPageButton(IDC_SCAN_GO_SETTINGS, qv::app::kSettingsPage);
    m_scan->AddPageButton(IDC_SCAN_GO_STARTUP, qv::app::kStartupPage);
    m_scan->AddPageButton(IDC_SCAN_CANCEL_GO_BACK, qv::app::kHomePage);
}

void CQuellivarnoApp::DeletePages() {
    m_home.reset();
    m_scan.reset();
    m_locations.reset();
    m_quarantine.reset();
    m_settings.reset();
    m_homePageManager.reset();
    m_bho.reset();
    m_startup.reset();
    m_addRemove.reset();
    m_registryBackup.reset();
    m_scheduler.reset();
    m_update.reset();
    m_threat.reset();
    m_empty.reset();
}
