#include "app/QuellivarnoApp.h"

#include <richedit.h>
#include <shlwapi.h>

#include "app/AppMessages.h"
#include "app/AppToolHost.h"
#include "app/MainDlg.h"
#include "app/ProductAddresses.h"
#include "app/ScanCallbacks.h"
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
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/ProductInfo.h"
#include "common/ServerAddresses.h"
#include "common/SystemInfo.h"
#include "framework/Log.h"
#include "resources/ResourceIds.h"
#include "tools/addremove/AddRemoveDialog.h"
#include "tools/backup/ResBackup.h"
#include "tools/bho/BhoDialog.h"
#include "tools/homepage/HomePageManagerDialog.h"
#include "tools/startup/StartupManagerDialog.h"
#include "ui/ProgressThreadDlg.h"
#include "ui/SkinMessageDlg.h"
#include "ui/WarningDlg.h"

using qv::app::CreatePage;
using qv::app::PageLook;

namespace {

constexpr char kProductName[] = "Quellivarno";
constexpr COLORREF kWhite = RGB(255, 255, 255);

const char kRescanQuestion[] =
    "Results from a previous scan are still available.  Would \n you like to view those results, scan "
    "again,\n or "
    "go the main window?";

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

}  // namespace

CQuellivarnoApp::CQuellivarnoApp() : CQuellivarnoApp(nullptr) {}

CQuellivarnoApp::CQuellivarnoApp(std::unique_ptr<CLogFile> log)
    : m_services(std::make_unique<qv::app::MainWindowServices>()),
      m_toolHost(std::make_unique<qv::app::AppToolHost>(*this)) {
    m_product = std::make_unique<CProductInfo>(kProductName, qv::app::kProductWebDomain);
    m_product->SetUpdateInfoUrl(qv::net::DefaultServers().UpdateInfoUrl());
    // The settings live under Software\Quellivarno\Quellivarno whatever the executable is called.
    SetProfileName(kProductName);
    m_log = log ? std::move(log) : std::make_unique<CLogFile>(m_product.get(), true, true);
}

CQuellivarnoApp::~CQuellivarnoApp() {
    // Shutdown has waited for them when the program ran whole; the threads write
    // to the log, which goes below.
    WaitForKeptThreads(10000);
    DeletePages();
    m_log.reset();
    m_product.reset();
}

CQuellivarnoApp* CQuellivarnoApp::Instance() {
    return dynamic_cast<CQuellivarnoApp*>(CApp::Current());
}

void CQuellivarnoApp::SetServices(std::unique_ptr<qv::app::MainWindowServices> services) {
    m_services = services ? std::move(services) : std::make_unique<qv::app::MainWindowServices>();
}

void CQuellivarnoApp::SetSkinDefaults() {
    CSkinMessageDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
    CSkinMessageDlg::SetDefaultYesButtonSkin(346, 346, 346, 346, 0);
    CSkinMessageDlg::SetDefaultNoButtonSkin(345, 345, 345, 346, 0);
    CSkinMessageDlg::SetDefaultQuietYesButtonSkin(IDB_YES_QUIET, IDB_YES_QUIET, IDB_YES_QUIET, IDB_YES_QUIET,
                                                  0);
    CSkinMessageDlg::SetDefaultStrongNoButtonSkin(IDB_NO_DEFAULT, IDB_NO_DEFAULT, IDB_NO_DEFAULT,
                                                  IDB_YES_QUIET, 0);
    CSkinMessageDlg::SetDefaultOkButtonSkin(180, 177, 177, 180, 0);
    CSkinMessageDlg::SetDefaultCloseButtonSkin(133, 134, 134, 134, 0);
    CSkinMessageDlg::SetDefaultCaptionLayout(RECT{38, 8, 420, 31}, kWhite);
    CSkinMessageDlg::SetDefaultCloseButtonRect(RECT{393, 0, 431, 20});
    CSkinMessageDlg::SetDefaultCheckBoxRect(RECT{30, 125, 47, 137});
    CSkinMessageDlg::SetDefaultCheckBoxTextRect(RECT{50, 124, 423, 138});
    CProgressThreadDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
    CProgressThreadDlg::SetDefaultBarBitmap(IDB_BAR_ACTIVITY);
    CWarningDlg::SetDefaultSkinBitmap(IDB_WARNING_SKIN);
    CWarningDlg::SetDefaultOkButtonSkin(346, 346, 346, 346, 0);
    CWarningDlg::SetDefaultCancelButtonSkin(345, 345, 345, 346, 0);
    CWarningDlg::SetDefaultCloseButtonSkin(133, 134, 134, 134, 0);
    CWarningDlg::SetDefaultCloseButtonRect(RECT{393, 0, 431, 20});
    CWarningDlg::SetDefaultOkButtonRect(RECT{350, 115, 423, 138});
    CWarningDlg::SetDefaultCancelButtonRect(RECT{270, 115, 343, 138});
    CWarningDlg::SetDefaultCountPos(325, 62);
    CProgressThreadDlg::SetDefaultStatusLabel(RECT{35, 5, 200, 20}, kWhite);
    CProgressThreadDlg::SetDefaultCancelButtonSkin(IDB_CANCEL_BUTTON, IDB_CANCEL_BUTTON_DOWN,
                                                   IDB_CANCEL_BUTTON_DOWN, IDB_CANCEL_BUTTON_DISABLED, 0);
}

namespace {
// The framework reports what it caught at a window or thread boundary here.
void LogFrameworkLine(const char* line) {
    if (CVelkraneApp* app = CVelkraneApp::Instance(); app && app->GetLog()) app->GetLog()->Write(line);
}
}  // namespace

BOOL CQuellivarnoApp::InitInstance() {
    qv::framework::SetLogSink(&LogFrameworkLine);
    SetSkinDefaults();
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
    CMainDlg mainWindow(*this);
    SetMainWindow(&mainWindow);
    if (m_prepare) m_prepare(mainWindow);
    if (GetEngine() && GetEngine()->GetOptionInt("OptScanAfterRestart") != 0) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(GetDesktopWindow(), WM_ERASEBKGND, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer);
    }
    const INT_PTR result = mainWindow.DoModal();
    SetMainWindow(nullptr);
    return result;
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
                main->SelectPage(GetScanPageIndex(), false);
            }
            return true;
        case ID_SCAN_LOCATIONS:
            main->SelectPage(GetLocationsPageIndex(), false);
            return true;
        case ID_SCAN_PREVIOUS_RESULTS:
            m_scan->SetShowPreviousResults(true);
            main->SelectPage(GetScanPageIndex(), false);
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
    const qv::KernelHandle worker(m_services->StartPostScanUpload(*this));
    if (!worker) LogLine("The upload after the scan could not start (error %lu).", GetLastError());
}

// --- pages ---

void CQuellivarnoApp::BuildMainPages(CMainDlg& main) {
    main.SetUpWindow();
    CreatePages(main);
    AddPages(main);
    ResetThreatLevel();
}

void CQuellivarnoApp::CreatePages(CMainDlg& main) {
    m_home = std::make_unique<CHomeDlg>(&main);
    m_scan = std::make_unique<ScanningProcess>(&main);
    m_locations = std::make_unique<ScanLocations>(&main);
    m_quarantine = std::make_unique<QI>(&main);
    m_settings = std::make_unique<SettingsDialog>(&main);
    m_homePageManager = std::make_unique<HomePageManagerDialog>(&main, *m_toolHost);
    m_bho = std::make_unique<BhoDialog>(&main, *m_toolHost);
    m_startup = std::make_unique<StartupManagerDialog>(&main, *m_toolHost);
    m_addRemove = std::make_unique<AddRemoveDialog>(&main, *m_toolHost);
    m_registryBackup = std::make_unique<ResBackup>(&main, *m_toolHost);
    m_scheduler = std::make_unique<CSchedulerDlg>(&main);
    m_update = std::make_unique<CUpdateDlg>(&main);
    m_threat = std::make_unique<CThreatShow>(&main);
    m_empty = std::make_unique<EmptyPage>(&main);

    const PageLook child{kPageChild, 0, false, false};
    const PageLook popup{kPagePopup, 0, true, true};
    auto look = [](PageLook base, UINT skin) {
        base.skin = skin;
        return base;
    };

    // Home.
    CreatePage(*m_home, look(child, IDB_HOME_SKIN));
    {
        static const int hidden[] = {
            IDC_HOME_SCAN,      IDC_HOME_SPARE_BUTTON, IDC_HOME_QUARANTINED,    IDC_HOME_PICTURE_1,
            IDC_HOME_PICTURE_2, IDC_HOME_PICTURE_3,    IDC_PAGE_HEADER_PICTURE, 0};
        static const int shown[] = {
            IDC_HOME_START_SCAN,      IDC_HOME_SCHEDULE,         IDC_HOME_QUARANTINE_LIST,
            IDC_HOME_IGNORE_LIST,     IDC_HOME_RESET_STATISTICS, IDC_HOME_UPDATE,
            IDC_MAIN_TOOL_HOME_PAGE,  IDC_MAIN_TOOL_BHO,         IDC_MAIN_TOOL_STARTUP,
            IDC_MAIN_TOOL_ADD_REMOVE, IDC_HOME_REGISTRY_BACKUP,  0};
        qv::app::ShowControls(*m_home, hidden, false);
        EnableControl(*m_home, IDC_HOME_SPARE_BUTTON, false);
        qv::app::ShowControls(*m_home, shown, true);
        static const PictureButtonEntry buttons[] = {
            {IDC_HOME_START_SCAN, 159, 160, 160, 0, 0, 0, 0, 0, "Start scan now"},
            {IDC_HOME_ADVANCED, 161, 149, 149, 0, 0, 0, 0, 0, "Advanced settings"},
            {IDC_MAIN_TOOL_HOME_PAGE, 150, 151, 151, 0, 0, 0, 0, 0, "Change home page"},
            {IDC_HOME_SCHEDULE, 163, 162, 162, 0, 0, 0, 0, 0, "Set up schedule for automatic scans"},
            {IDC_HOME_QUARANTINE_LIST, 154, 155, 155, 0, 0, 0, 0, 0, "Show Quarantine List"},
            {IDC_HOME_IGNORE_LIST, 152, 153, 153, 0, 0, 0, 0, 0, "Show Ignore List"},
            {IDC_HOME_RESET_STATISTICS, 156, 157, 157, 0, 0, 0, 0, 0, "Reset Statistics"},
            {IDC_MAIN_TOOL_BHO, 174, 167, 167, 0, 0, 0, 0, 0, "Manage Browser Helper Objects"},
            {IDC_MAIN_TOOL_STARTUP, 171, 170, 170, 0, 0, 0, 0, 0, "Manage Startup Programs"},
            {IDC_MAIN_TOOL_ADD_REMOVE, 172, 173, 173, 0, 0, 0, 0, 0, "Add/Remove Programs"},
            {IDC_HOME_REGISTRY_BACKUP, 168, 169, 169, 0, 0, 0, 0, 0, "Full Registry Backup Utility"},
            {IDC_HOME_UPDATE, 357, 358, 358, 0, 0, 0, 0, 0, "Live Update"},
            {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        m_home->AddPictureButtons(buttons);
        m_home->SetSchedulerPageIndex(qv::app::kSchedulerPage);
        m_home->SetUpdatePageIndex(qv::app::kUpdatePage);
    }

    // Scan.
    CreatePage(*m_scan, look(child, IDB_SCAN_SKIN));
    {
        m_scan->SetViewSkins(IDB_SCAN_SKIN, IDB_RESULTS_SKIN);
        m_scan->SetLiveListRect(RECT{36, 161, 396, 287});
        m_scan->SetTreeRect(RECT{33, 113, 496, 363});
        m_scan->SetCountRects(RECT{420, 116, 565, 157}, RECT{550, 216, 695, 257});
        static const PictureButtonEntry buttons[] = {
            {IDC_SCAN_GO_LOCATIONS, 296, 297, 297, 0, 0, 0, 0, 0, "Go To Scan Locations"},
            {IDC_SCAN_GO_SETTINGS, 298, 299, 299, 0, 0, 0, 0, 0, "Go To Settings"},
            {IDC_SCAN_GO_STARTUP, 300, 301, 301, 0, 0, 0, 0, 0, "Go To Startup Manager"},
            {IDC_SCAN_CANCEL_GO_BACK, 302, 303, 303, 0, 0, 0, 0, 0, "Cancel and Go Back"},
            {IDC_SCAN_STOP, IDB_STOP_SCAN, IDB_STOP_SCAN_DOWN, IDB_STOP_SCAN_DOWN, 0, 0, 0, 0, 0, nullptr},
            {IDC_SCAN_CHECK_ALL, IDB_CHECK_ALL, IDB_CHECK_ALL_DOWN, IDB_CHECK_ALL_DOWN, 0, 0, 0, 0, 0,
             nullptr},
            {IDC_SCAN_IGNORE_SELECTED, IDB_IGNORE_SELECTED, IDB_IGNORE_SELECTED_DOWN,
             IDB_IGNORE_SELECTED_DOWN, 0, 0, 0, 0, 0, nullptr},
            {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        m_scan->AddPictureButtons(buttons);
        // The pictures carry the buttons' words.
        for (int id : {IDC_SCAN_STOP, IDC_SCAN_CHECK_ALL, IDC_SCAN_IGNORE_SELECTED})
            m_scan->SetDlgItemText(id, "");
        m_scan->SetSkinUses(ScanningProcess::kUsesActivityBar | ScanningProcess::kUsesProgressBar |
                            ScanningProcess::kUsesLocationsButton | ScanningProcess::kUsesStopButton |
                            ScanningProcess::kUsesCurrentItem | ScanningProcess::kUsesCheckAll);
        m_scan->SetCountAlignments(PFA_CENTER, PFA_CENTER);
        static const int hidden[] = {IDC_SCAN_GO_SETTINGS,
                                     IDC_SCAN_GO_STARTUP,
                                     IDC_SCAN_CANCEL_GO_BACK,
                                     IDC_SCAN_SPARE_BUTTON,
                                     IDC_SCAN_IGNORE_SELECTED,
                                     IDC_SCAN_QUARANTINE_SELECTED,
                                     IDC_SCAN_CHECK_ALL,
                                     IDC_SCAN_AGAIN,
                                     IDC_PAGE_HEADER_PICTURE,
                                     IDC_PAGE_RESULTS_HEADER_PICTURE,
                                     0};
        qv::app::ShowControls(*m_scan, hidden, false);
        HWND count = m_scan->GetDlgItem(IDC_SCAN_RESULT_COUNT);
        qv::app::SetLabelText(count, "0", RGB(255, 0, 0), 450);
        if (m_scan->ResultsPicture().LoadResource(IDG_RESULTS_PICTURE, RT_SKINS_NAME))
            m_scan->ResultsPicture().Draw();
        m_scan->SetThreatWindow(m_threat.get());
        m_scan->SetLocationsPageIndex(qv::app::kLocationsPage);
    }

    // Scan locations.
    CreatePage(*m_locations, look(child, IDB_LOCATIONS_SKIN));
    {
        static const int hidden[] = {IDC_PAGE_HEADER_PICTURE, 0};
        qv::app::ShowControls(*m_locations, hidden, false);
        static const PictureButtonEntry buttons[] = {
            {IDC_LOCATIONS_START_SCAN, 159, 160, 160, 0, 0, 0, 0, 0, "Scan the checked folders"},
            {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        m_locations->AddPictureButtons(buttons);
        m_locations->SetDlgItemText(IDC_LOCATIONS_START_SCAN, "");  // the picture carries the words
    }

    // Quarantine and ignore list.
    CreatePage(*m_quarantine, look(child, IDB_QUARANTINE_SKIN));
    {
        m_quarantine->SetViewSkins(IDB_QUARANTINE_SKIN, IDB_IGNORE_LIST_SKIN);
        m_quarantine->SetListRects(RECT{35, 90, 630, 250}, RECT{35, 100, 400, 260});
        m_quarantine->SetRemoveRects(RECT{490, 272, 640, 300}, RECT{490, 178, 640, 206});
        m_quarantine->SetHeaderFlags(false, false);
        static const int hidden[] = {IDC_PAGE_HEADER_PICTURE, IDC_PAGE_RESULTS_HEADER_PICTURE, 0};
        qv::app::ShowControls(*m_quarantine, hidden, false);
        static const PictureButtonEntry buttons[] = {
            {IDC_QUARANTINE_REMOVE, IDB_REMOVE_SELECTED, IDB_REMOVE_SELECTED_DOWN, IDB_REMOVE_SELECTED_DOWN,
             0, 0, 0, 0, 0, "Remove the checked items"},
            {IDC_QUARANTINE_VIEW, IDB_VIEW_CONTENT, IDB_VIEW_CONTENT_DOWN, IDB_VIEW_CONTENT_DOWN, 0, 0, 0, 0,
             0, "Show what the selected package holds"},
            {IDC_QUARANTINE_RESTORE, IDB_RESTORE, IDB_RESTORE_DOWN, IDB_RESTORE_DOWN, 0, 0, 0, 0, 0,
             "Put the checked packages back"},
            {IDC_QUARANTINE_OK, IDB_APPLY_AND_CLOSE, IDB_APPLY_AND_CLOSE_DOWN, IDB_APPLY_AND_CLOSE_DOWN, 0, 0,
             0, 0, 0, "Back to the packages"},
            {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        m_quarantine->AddPictureButtons(buttons);
        // The pictures carry the labels, but for Restore's, which the tool pages share
        // and label themselves: it keeps its own text.
        for (const PictureButtonEntry* button = buttons; button->id; ++button)
            if (button->id != IDC_QUARANTINE_RESTORE) m_quarantine->SetDlgItemText(button->id, "");
    }

    // Settings.
    CreatePage(*m_settings, look(child, IDB_SETTINGS_SKIN));
    {
        static const PictureButtonEntry buttons[] = {
            {IDC_SETTINGS_LEARN_MORE, IDB_LEARN_MORE, IDB_LEARN_MORE, IDB_LEARN_MORE, IDB_LEARN_MORE, 0, 0, 0,
             0, "Learn More..."},
            {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        m_settings->AddPictureButtons(buttons);
    }

    // Home page manager (popup).
    CreatePage(*m_homePageManager, look(popup, IDB_HOME_PAGE_MANAGER_SKIN));
    m_homePageManager->AddPictureButtons(HomePageManagerDialog::kPageButtons);

    // Browser helper objects.
    CreatePage(*m_bho, look(child, IDB_BHO_SKIN));
    m_bho->AddPictureButtons(BhoDialog::kPageButtons);
    m_bho->SetListRect(BhoDialog::kListRect);
    {
        static const int hidden[] = {IDC_BHO_RUN, 0};
        qv::app::ShowControls(*m_bho, hidden, false);
    }

    // Startup programs.
    CreatePage(*m_startup, look(child, IDB_STARTUP_SKIN));
    m_startup->AddPictureButtons(StartupManagerDialog::kPageButtons);
    m_startup->SetListRect(StartupManagerDialog::kListRect);

    // Add/Remove Programs.
    CreatePage(*m_addRemove, look(child, IDB_ADD_REMOVE_SKIN));
    m_addRemove->AddPictureButtons(AddRemoveDialog::kPageButtons);
    m_addRemove->SetListRect(AddRemoveDialog::kListRect);

    // Registry backup.
    CreatePage(*m_registryBackup, look(child, IDB_REGISTRY_BACKUP_SKIN));
    m_registryBackup->AddPictureButtons(ResBackup::kPageButtons);

    // Scheduler, update (popups).
    CreatePage(*m_scheduler, look(popup, IDB_SCHEDULER_SKIN));
    CreatePage(*m_update, look(popup, IDB_UPDATE_SKIN));

    // The threat information window: made with the pages, never added as one.
    CreatePage(*m_threat, look(popup, IDB_THREAT_SKIN));
    {
        static const PictureButtonEntry buttons[] = {
            {IDC_THREAT_CLOSE, 133, 134, 134, 0, 0, 0, 0, 0, "Close"},
            {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        m_threat->AddPictureButtons(buttons);
        static const ControlPlacement places[] = {
            {IDC_THREAT_CLOSE, 306, 0, 37, 18},
            {IDC_THREAT_BROWSER, 14, 39, 336, 209},
            {0, 0, 0, 0, 0},
        };
        m_threat->MoveControls(places);
        const std::string path = GetModuleFilePath();
        const std::string file = path.substr(path.find_last_of('\\') + 1);
        auto resource = [&file](int id) {
            char tail[64];
            wsprintfA(tail, "/%%2323/%%23%d", id);
            return "res://" + file + tail;
        };
        m_threat->SetPageAddress(resource(373));
        std::vector<std::string> levels;
        for (int id = IDH_THREAT_LEVEL_FIRST; id < IDH_THREAT_LEVEL_FIRST + 10; ++id)
            levels.push_back(resource(id));
        m_threat->SetLevelPictures(std::move(levels));
        m_threat->SetReportAddress(
            qv::app::WebSiteAddress(GetProduct().GetWebDomain(), qv::app::kThreatReportPagePath));
    }

    // Index 7 is held by a page that is never shown.
    CreatePage(*m_empty, look(child, 0));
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
    SetScanPageIndex(main.AddPage(m_scan.get(), scanEnter, scanLeave));
    main.AddPageButton(IDC_MAIN_HOME, qv::app::kHomePage);
    main.AddMenuButton(IDC_MAIN_SCAN_MENU, IDR_MAIN_MENU, MAIN_MENU_SCAN);
    for (UINT id : {ID_SCAN_START, ID_SCAN_LOCATIONS, ID_SCAN_PREVIOUS_RESULTS})
        main.AddCommandListener(id, this);
    SetLocationsPageIndex(main.AddPage(m_locations.get()));
    for (UINT id : {IDC_MAIN_SCAN, IDC_MAIN_BACK, IDC_MAIN_FORWARD})
        main.AddPageButton(id, GetScanPageIndex(), rescan);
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
