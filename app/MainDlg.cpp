#include "app/MainDlg.h"

#include <richedit.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "app/AppMessages.h"
#include "app/DeveloperConsole.h"
#include "app/OpenPage.h"
#include "app/PlainMessageBox.h"
#include "app/ProductAddresses.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "app/VelkraneApp.h"
#include "app/pages/CUpdateDlg.h"
#include "app/pages/EmptyPage.h"
#include "app/pages/HomeDlg.h"
#include "app/pages/PageHost.h"
#include "app/pages/ScanningProcess.h"
#include "bridge/IKYR.h"
#include "common/LogFile.h"
#include "common/ProductInfo.h"
#include "framework/Gdi.h"
#include "framework/Menu.h"
#include "resources/ResourceIds.h"
#include "ui/ClosingDlg.h"
#include "ui/LayeredWindow.h"
#include "ui/SkinMessageDlg.h"

using qv::app::ReadSetting;
using qv::app::WriteSetting;
namespace settings = qv::app::settings;

namespace {

constexpr COLORREF kKeyColor = RGB(255, 0, 255);
constexpr char kTitleText[] = "Quellivarno - The Official Quellivarno";
// The title band's colour behind the title line.
constexpr COLORREF kTitleBackground = RGB(20, 29, 53);
constexpr unsigned long long kReminderPeriod = 10368000;  // 120 days, in seconds

const ControlPlacement kPlacements[] = {
    {IDC_MAIN_MINIMIZE, 674, 0, 26, 20},
    {IDC_MAIN_CLOSE, 700, 0, 38, 20},
    {IDC_MAIN_HOME, 117, 27, 38, 74},
    {IDC_MAIN_SCAN, 155, 27, 45, 74},
    {IDC_MAIN_QUARANTINE, 279, 27, 93, 74},
    {IDC_MAIN_SETTINGS, 222, 27, 57, 74},
    {IDC_MAIN_IGNORE_LIST, 372, 27, 67, 74},
    {IDC_MAIN_HELP, 647, 0, 27, 20},
    // In the title band, right of the page buttons: over no page.
    {IDC_MAIN_PROGRESS_ANIMATION, 656, 24, 80, 80},
    {IDC_MAIN_BACK, 23, 55, 30, 28},
    {IDC_MAIN_FORWARD, 55, 55, 30, 28},
    {IDC_MAIN_SCAN_MENU, 200, 75, 22, 26},
    {IDC_MAIN_THREAT_PICTURE, 102, 76, 14, 14},
    {IDC_MAIN_TITLE, 31, 2, 420, 17},
    {0, 0, 0, 0, 0},
};

bool ScanRunning(qv::bridge::IKYR* engine) {
    return engine && engine->GetOptionInt("StatsScanNow") != 0;
}

int EngineOption(qv::bridge::IKYR* engine, const char* name) {
    return engine ? engine->GetOptionInt(name) : 0;
}

void SetEngineOption(qv::bridge::IKYR* engine, const char* name, int value) {
    if (engine) engine->SetOption(name, value);
}

}  // namespace

// The program and this window as the log analysis's results see them.
class CMainDlg::LogAnalysisSide : public qv::app::LogAnalysisHost {
  public:
    LogAnalysisSide(CMainDlg& main, CVelkraneApp& app) : m_main(main), m_app(app) {}

    std::string GetDataFolder() override { return m_app.GetDataFolder(); }
    std::string GetProductName() override { return m_app.GetProductName(); }
    CLogFile* GetLog() override { return m_app.GetLog(); }
    qv::app::SettingsStore& Settings() override { return m_app.Settings(); }
    void ClearResults() override { m_app.ClearResults(); }
    void AddResult(const qv::app::ScanResult& result) override { m_app.AddResult(result, false); }
    std::size_t GetResultCount() override { return m_app.GetResultCount(); }
    void SetCleanScriptLoaded() override { m_app.SetCleanScript(1); }
    void KeepThread(qv::KernelHandle thread) override { m_app.KeepThread(std::move(thread)); }

    HWND GetMainWindow() override { return m_main.GetSafeHwnd(); }
    void RestoreMainWindow() override {
        if (m_main.GetSafeHwnd()) m_main.RestoreWindow();
    }
    void PollAgain(UINT delayMs) override {
        if (m_main.GetSafeHwnd()) m_main.SetTimer(kLogAnalysisTimer, delayMs);
    }
    void ShowResults() override {
        if (m_main.GetSafeHwnd()) m_main.ShowPreviousResults();
    }

  private:
    CMainDlg& m_main;
    CVelkraneApp& m_app;
};

CMainDlg::CMainDlg(CVelkraneApp& app, qv::app::PageHost& pages)
    : CMultipartDlg(IDD_MAIN_WINDOW),
      m_app(app),
      m_pages(pages),
      m_logAnalysis(std::make_unique<LogAnalysisSide>(*this, app)) {
    SetEngineOption(m_app.GetEngine(), "StatsScanNow", 0);
    m_icon = LoadIconA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(IDI_PROGRAM));
    SetIconHandle(m_icon);
}

CMainDlg::~CMainDlg() = default;

void CMainDlg::DoDataExchange(CDataExchange* dx) {
    CMultipartDlg::DoDataExchange(dx);
    BindControl(dx, IDC_MAIN_CLOSE, m_close);
    BindControl(dx, IDC_MAIN_MINIMIZE, m_minimize);
    BindControl(dx, IDC_MAIN_HOME, m_home);
    BindControl(dx, IDC_MAIN_SCAN, m_scan);
    BindControl(dx, IDC_MAIN_QUARANTINE, m_quarantine);
    BindControl(dx, IDC_MAIN_SETTINGS, m_settings);
    BindControl(dx, IDC_MAIN_IGNORE_LIST, m_ignoreList);
    BindControl(dx, IDC_MAIN_HELP, m_help);
    BindControl(dx, IDC_MAIN_UPDATE, m_update);
    BindControl(dx, IDC_MAIN_SCAN_MENU, m_scanMenu);
    BindControl(dx, IDC_MAIN_BACK, m_back);
    BindControl(dx, IDC_MAIN_FORWARD, m_forward);
    BindControl(dx, IDC_MAIN_TITLE, m_title);
    BindControl(dx, IDC_MAIN_PROGRESS_ANIMATION, m_progressAnimation);
    BindControl(dx, IDC_MAIN_THREAT_PICTURE, m_threatPicture);
}

void CMainDlg::SetUpWindow() {
    SetPageRect(14, 113, 731, 483);
    SetBitmap(IDB_MAIN_SKIN);
    SetShaped(TRUE);
    SetTransparentColor(kKeyColor);
    SetDrag(TRUE);
    ApplyRegion();

    m_progressAnimation.ShowWindow(SW_HIDE);
    m_threatPicture.ShowWindow(SW_HIDE);
    m_update.ShowWindow(SW_HIDE);
    m_scanMenu.ShowWindow(SW_SHOW);
    m_back.ShowWindow(SW_SHOW);
    m_forward.ShowWindow(SW_SHOW);
    m_back.EnableWindow(FALSE);

    MoveControls(kPlacements);

    m_title.SetBackgroundColor(FALSE, kTitleBackground);
    m_title.SetWindowText(kTitleText);
    CHARFORMATA format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_BOLD | CFM_COLOR;
    format.dwEffects = CFE_BOLD;
    format.crTextColor = RGB(255, 255, 255);
    m_title.SetAllCharFormat(format);
    ::HideCaret(m_title.GetSafeHwnd());
    m_title.HideSelection(TRUE);

    m_home.SetSkin(IDB_TAB_HOME, IDB_TAB_HOME_DOWN, IDB_TAB_HOME_DOWN, 0, 0, 0, 0, 0);
    const SkinButtonEntry buttons[] = {
        {&m_close, 133, 134, 134, 0, 0, 0, 0, 0, "Exit the program"},
        {&m_minimize, 135, 136, 136, 0, 0, 0, 0, 0, "Minimize the program"},
        {&m_scan, 141, 142, 142, 142, 0, 0, 0, 0, "Show scan locations page"},
        {&m_quarantine, 139, 140, 140, 140, 0, 0, 0, 0, "Show quarantined list"},
        {&m_settings, 145, 146, 146, 146, 0, 0, 0, 0, "Show settings page"},
        {&m_ignoreList, 143, 144, 144, 144, 0, 0, 0, 0, "Show ignore list"},
        {&m_help, 147, 148, 148, 148, 0, 0, 0, 0, "Show help"},
        {&m_update, 284, 285, 285, 0, 0, 0, 0, 0, "Live Update"},
        {&m_scanMenu, 359, 360, 360, 0, 0, 0, 0, 0, nullptr},
        {&m_back, 362, 361, 361, 363, 0, 0, 0, 0, nullptr},
        {&m_forward, 364, 365, 365, 366, 0, 0, 0, 0, nullptr},
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    };
    ApplySkinButtonTable(buttons);
}

bool CMainDlg::SelectPage(int index, bool forced) {
    if (m_quitting || dynamic_cast<EmptyPage*>(GetPage(index))) return false;
    return CMultipartDlg::SelectPage(index, forced);
}

ScanningProcess* CMainDlg::ScanPage() const {
    return dynamic_cast<ScanningProcess*>(GetPage(qv::app::kScanPage));
}

CHomeDlg* CMainDlg::HomePage() const {
    return dynamic_cast<CHomeDlg*>(GetPage(qv::app::kHomePage));
}

void CMainDlg::ShowPreviousResults() {
    if (ScanningProcess* scan = ScanPage()) scan->SetShowPreviousResults(true);
    SelectPage(qv::app::kScanPage, false);
}

bool CMainDlg::CheckForUpdates(int mode, bool prompts) {
    return m_app.Services().CheckForUpdates(m_app.UpdateContextFor(m_hWnd), mode, prompts);
}

// --- initialisation ---

BOOL CMainDlg::OnInitDialog() {
    CLogFile* log = m_app.GetLog();
    if (log) log->EnableLogging(ReadSetting(m_app.Settings(), settings::kLogActivities) != 0);
    CMultipartDlg::OnInitDialog();
    qv::app::MarkMainWindow(m_hWnd);
    m_app.SetNotifyWindow(m_hWnd);
    m_trayIcon.Add(m_hWnd, qv::app::kTrayIconId, qv::app::kTrayIconMessage,
                   LoadIconA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(IDI_TRAY)),
                   m_app.GetProductName());
    m_app.BuildMainPages(*this);

    qv::bridge::IKYR* engine = m_app.GetEngine();
    SetEngineOption(engine, "OptStartupScan", 0);
    SetEngineOption(engine, "OptScheduleScan", 0);
    SetEngineOption(engine, "OptScanAfterRestart", 0);
    // Read off this thread; they come back with kSavedResultsReadMessage.
    m_resultChangesAtStart = m_app.ResultChanges();
    qv::KernelHandle reader;
    if (m_app.Services().LoadSavedResults(m_app.GetDataFolder(), log, m_hWnd, reader) && reader)
        m_app.KeepThread(std::move(reader));
    m_app.Services().LoadIgnoreList(engine, m_app.GetDataFolder(), log);

    bool ended = false;
    ActOnCommandLine(ended);
    if (ended) return TRUE;

    const bool startupScan = EngineOption(engine, "OptStartupScan") != 0;
    if (m_showSplash && !startupScan && qv::ui::LoadLayeringModule()) {
        ModifyStyleEx(0, WS_EX_LAYERED);
        qv::ui::SetWindowAlpha(m_hWnd, 0);
    }
    LogMessage(log, "OnitDialog...");
    if (m_showSplash && !startupScan && m_visible) {
        m_splash = std::make_unique<Splash>(IDD_SPLASH, nullptr, m_app.GetProductName());
        if (m_splash->Create(0, nullptr)) {
            m_splash->CenterWindow();
            m_splash->ShowAndFadeIn();
        } else {
            m_splash.reset();
        }
    } else {
        LogMessage(log, "Skipping splash screen.");
    }
    if (m_loadDatabase && !LoadDatabase()) return TRUE;

    SetWindowText(m_app.GetProductName().c_str());
    CenterWindow();
    SelectPage(qv::app::kHomePage, false);
    m_app.Services().PurgeOldLogs(m_app.GetDataFolder(), log);
    ArmTimers();
    return TRUE;
}

void CMainDlg::ActOnCommandLine(bool& ended) {
    CLogFile* log = m_app.GetLog();
    qv::bridge::IKYR* engine = m_app.GetEngine();
    if (m_app.GetParameters().empty()) {
        LogMessage(log, "No command line.");
        m_visible = true;
    }
    LogMessage(log, "Parsing command line:");
    m_visible = true;
    for (const std::string& parameter : m_app.GetParameters()) {
        LogMessage(log, "%s", parameter.c_str());
        if (parameter == "boot" || parameter == "hide") {
            ShowWindow(SW_HIDE);
            m_visible = false;
        } else if (parameter == "showlog") {
            if (log) log->EnableConsole(true);
        } else if (parameter == "scheduled") {
            SetEngineOption(engine, "OptScheduleScan", 1);
        } else if (parameter == "scan") {
            SetEngineOption(engine, "OptStartupScan", 1);
            m_visible = true;
        } else if (parameter == "restart") {
            SetEngineOption(engine, "OptScanAfterRestart", 1);
        } else if (parameter == "checkdb") {
            CheckForUpdates(3, true);
            EndDialog(0);
            ended = true;
            return;
        }
    }
}

int CMainDlg::UpdateModeSetting() const {
    switch (ReadSetting(m_app.Settings(), settings::kDownloadUpdates)) {
        case 2:
            return 1;
        case 3:
            return 0;
        default:  // 1, and any value only an edited registry can hold
            return 3;
    }
}

bool CMainDlg::LoadDatabase() {
    qv::bridge::IKYR* engine = m_app.GetEngine();
    if (engine && engine->EvalInt("LoadDatabase;") != 0) {
        CheckForUpdates(UpdateModeSetting(), false);
        return true;
    }
    LogMessage(m_app.GetLog(), "Database unavailable, attempting to download...");
    if (CheckForUpdates(3, true)) return true;
    EndDialog(0);
    return false;
}

void CMainDlg::ArmTimers() {
    const bool startupScan = EngineOption(m_app.GetEngine(), "OptStartupScan") != 0;
    if (startupScan) {
        SetTimer(kStartupScanTimer, 100);
    } else {
        const unsigned long long now = static_cast<unsigned long long>(std::time(nullptr));
        // The reminder time is unsigned and compared in 64 bits: it runs past 2038.
        qv::app::SettingsStore& store = m_app.Settings();
        if (ReadSetting(store, settings::kUpdated) != 0) {
            const unsigned long long due = std::min<unsigned long long>(now + kReminderPeriod, 0xFFFFFFFFull);
            WriteSetting(store, settings::kUpdateTime, static_cast<DWORD>(due));
            WriteSetting(store, settings::kUpdated, 0);
        } else if (static_cast<unsigned long long>(ReadSetting(store, settings::kUpdateTime)) < now) {
            SetTimer(kNewVersionTimer, 2500);
        }
        // A waiting clean script is read off this thread; its results come back
        // as a message (and polling starts then, when there was none to show).
        if (!m_app.Services().StartLoadingLogAnalysisResults(*m_logAnalysis, m_hWnd) &&
            !ReadSetting(store, settings::kLogId).empty()) {
            SetTimer(kLogAnalysisTimer, 5000);
        }
    }
    if (!startupScan && m_visible && m_showSplash) {
        LogMessage(m_app.GetLog(), "Setting Timer to Hide Splash");
        SetTimer(kOpaqueTimer, 10);
        SetTimer(kHideSplashTimer, 500);
    }
}

// --- timers ---

void CMainDlg::OnTimer(UINT_PTR id) {
    switch (id) {
        case kStartupScanTimer:
            KillTimer(id);
            SelectPage(qv::app::kScanPage, false);
            return;
        case kOpaqueTimer:
            KillTimer(id);
            MakeOpaque();
            return;
        case kHideSplashTimer:
            KillTimer(id);
            HideSplash();
            return;
        case kNewVersionTimer: {
            KillTimer(id);
            const std::string text = "There is a new version of " + m_app.GetProductName() +
                                     " available.\nWould you like to download it now?";
            if (qv::ui::SkinMessageBox(m_hWnd, text.c_str(), "Update Available", 52) == IDYES) {
                qv::app::OpenPageForUser(
                    m_hWnd,
                    qv::app::WebSiteAddress(m_app.GetProduct().GetWebDomain(), qv::app::kInstallPagePath),
                    "the download page", m_app.GetProductName());
            }
            return;
        }
        case kQuitTimer:
            CloseOpenDialogs();
            return;
        case kLogAnalysisTimer: {
            KillTimer(id);
            const std::string logId = ReadSetting(m_app.Settings(), settings::kLogId);
            if (!logId.empty()) {
                m_app.Services().StartLogAnalysisDownload(*m_logAnalysis, m_hWnd, logId);
            } else {
                SetTimer(kLogAnalysisTimer, 3000);
            }
            return;
        }
        default:
            CMultipartDlg::OnTimer(id);
    }
}

void CMainDlg::MakeOpaque() {
    if (GetExStyle() & WS_EX_LAYERED) qv::ui::SetWindowAlpha(m_hWnd, 255);
}

void CMainDlg::HideSplash() {
    if (!m_splash) return;
    LogMessage(m_app.GetLog(), "Hiding Splash");
    m_splash->FadeOutAndClose();
    m_splash->DestroyWindow();
    m_splash.reset();
}

// --- messages ---

LRESULT CMainDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case qv::app::kShowYourselfMessage:
            RestoreWindow();
            return 0;
        case qv::app::kTrayIconMessage:
            if (wParam == qv::app::kTrayIconId) OnTrayIcon(static_cast<UINT>(lParam));
            return 0;
        case qv::app::kStartScheduledScanMessage:
            // The dialog manager's DM_SETDEFID shares the number; the wake-up has no parameters.
            if (wParam != 0 || lParam != 0) break;
            StartScheduledScan();
            return 0;
        case qv::app::kQuitMessage:
            Quit();
            return 0;
        case qv::app::kLogAnalysisDoneMessage:
            m_app.Services().OnLogAnalysisDone(*m_logAnalysis, wParam, lParam);
            return 0;
        case qv::app::kRefreshHomeMessage:
            if (CHomeDlg* home = HomePage(); home && home->GetSafeHwnd()) home->RefreshPage();
            return 0;
        case qv::app::kResultRowsMessage:
            OnResultRows();
            return 0;
        case qv::app::kSavedResultsReadMessage:
            OnSavedResultsRead();
            return 0;
        case qv::app::kScanAnimationMessage:
            if (wParam) {
                StartProgressAnimation();
                if (ScanningProcess* scan = ScanPage()) scan->OnScanStarted();
            } else {
                StopProgressAnimation();
                if (ScanningProcess* scan = ScanPage()) scan->OnScanEnded();
            }
            return 0;
        case qv::app::kThreatPictureMessage:
            ShowThreatPicture();
            return 0;
        default:
            break;
    }
    return CMultipartDlg::WindowProc(message, wParam, lParam);
}

void CMainDlg::OnSavedResultsRead() {
    std::vector<qv::app::ScanResult> saved;
    if (!m_app.Services().TakeSavedResults(saved)) return;
    if (m_app.ResultChanges() != m_resultChangesAtStart) {
        LogMessage(m_app.GetLog(), "The saved results are not shown: newer results came first.");
        return;
    }
    m_app.ClearResults();
    for (const qv::app::ScanResult& result : saved) m_app.AddResult(result, true);
    m_resultChangesAtStart = m_app.ResultChanges();
}

void CMainDlg::OnResultRows() {
    std::vector<qv::app::LiveRow> rows = m_app.TakeLiveRows();
    if (ScanningProcess* scan = ScanPage()) scan->AddLiveRows(rows);
}

void CMainDlg::OnTrayIcon(UINT mouseMessage) {
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        RestoreWindow();
    } else if (mouseMessage == WM_RBUTTONUP) {
        ShowTrayMenu();
    }
}

void CMainDlg::RestoreWindow() {
    m_visible = true;
    if (!ScanRunning(m_app.GetEngine())) {
        // Switch pages out of sight, then show the window at once in its new state.
        const bool layered = qv::ui::LoadLayeringModule() != nullptr;
        if (layered) {
            ModifyStyleEx(0, WS_EX_LAYERED);
            qv::ui::SetWindowAlpha(m_hWnd, 0);
        }
        if (m_app.GetResultCount() > 0) ShowPreviousResults();
        if (layered) qv::ui::SetWindowAlpha(m_hWnd, 255);
    }
    ShowWindow(SW_SHOW);
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
    SetFocus();
}

void CMainDlg::StartScheduledScan() {
    qv::bridge::IKYR* engine = m_app.GetEngine();
    m_visible = true;
    MakeOpaque();  // a hidden start left the window transparent
    ShowWindow(SW_SHOW);
    LogMessage(m_app.GetLog(), "Start Scheduled Scan");
    SetEngineOption(engine, "OptScheduleScan", 1);
    SetEngineOption(engine, "OptStartupScan", 1);
    if (ScanRunning(engine)) return;
    ScanningProcess* scan = ScanPage();
    if (scan) scan->SetShowPreviousResults(false);
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
    SetFocus();
    if (scan && GetCurrentPage() == scan) {
        scan->BeginScan();
    } else {
        SelectPage(qv::app::kScanPage, false);
    }
}

void CMainDlg::ShowTrayMenu() {
    CMenu menu;
    if (!menu.LoadMenu(IDR_MAIN_MENU)) return;
    HMENU tray = GetSubMenu(menu.get(), MAIN_MENU_TRAY);
    if (!tray) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    SetForegroundWindow();
    TrackPopupMenu(tray, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
    PostMessage(WM_NULL);
}

void CMainDlg::StartProgressAnimation() {
    if (m_progressAnimation.LoadResource(IDG_SCAN_ANIMATION, RT_SKINS_NAME)) m_progressAnimation.Draw();
    m_progressAnimation.ShowWindow(SW_SHOW);
}

void CMainDlg::StopProgressAnimation() {
    m_progressAnimation.Stop();
    m_progressAnimation.ShowWindow(SW_HIDE);
}

// The picture follows the highest level of the current results, whatever the
// last result was.
void CMainDlg::ShowThreatPicture() {
    const int level = m_app.GetThreatLevel();
    m_home.SetOverlayEnabled(false);
    bool loaded = false;
    if (level >= 2) {
        loaded = m_threatPicture.LoadResource(IDG_THREAT_LEVEL_2, RT_SKINS_NAME);
    } else if (level == 1) {
        loaded = m_threatPicture.LoadResource(IDG_THREAT_LEVEL_1, RT_SKINS_NAME);
    }
    if (loaded) m_threatPicture.Draw();
    if (level > 0) {
        m_threatPicture.MoveWindow(102, 76, 14, 14);
        m_threatPicture.ShowWindow(SW_SHOW);
    } else {
        m_threatPicture.ShowWindow(SW_HIDE);
    }
}

// --- commands ---

BOOL CMainDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_MAIN_CLOSE:
                CloseByButton();
                return TRUE;
            case IDC_MAIN_MINIMIZE:
                Minimize();
                return TRUE;
            case IDC_MAIN_HELP:
                qv::app::OpenPageForUser(
                    m_hWnd,
                    qv::app::WebSiteAddress(m_app.GetProduct().GetWebDomain(), qv::app::kSupportPagePath),
                    "the support page", m_app.GetProductName());
                return TRUE;
            case IDC_MAIN_UPDATE: {
                CUpdateDlg update(nullptr, m_pages);
                update.DoModal();
                return TRUE;
            }
            case ID_TRAY_LAUNCH:
                m_visible = true;
                RestoreWindow();
                return TRUE;
            case ID_TRAY_SHUT_DOWN:
                ShutDown();
                return TRUE;
            default:
                break;
        }
    }
    return CMultipartDlg::OnCommand(wParam, lParam);
}

void CMainDlg::Minimize() {
    if (EngineOption(m_app.GetEngine(), "OptScanAfterRestart") == 0) ShowWindow(SW_MINIMIZE);
}

void CMainDlg::ShutDown() {
    if (ScanRunning(m_app.GetEngine())) {
        qv::app::PlainMessageBox(m_hWnd, "Please wait until scan is complete.", nullptr, MB_OK);
        return;
    }
    EndDialog(0);
}

void CMainDlg::Quit() {
    LogMessage(m_app.GetLog(), "Quit requested.");
    m_quitting = true;
    EndDialog(0);
    if (CloseOpenDialogs() > 0) LogMessage(m_app.GetLog(), "\tClosed the open dialogs.");
    // What the unwinding code opens next is closed too, until the window is gone.
    SetTimer(kQuitTimer, kQuitPeriodMs);
}

int CMainDlg::CloseOpenDialogs() {
    EndMenu();
    std::vector<HWND> windows;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    int closed = 0;
    // Topmost first: an inner loop ends before the loop it runs in.
    for (HWND window : windows) {
        if (window == m_hWnd || !::IsWindow(window)) continue;
        if (CWnd* object = CWnd::FromHandle(window)) {
            auto* dialog = dynamic_cast<CDialog*>(object);
            if (!dialog || !dialog->IsModal() || dialog->IsEnded()) continue;  // popup pages stay
            if (dynamic_cast<CSkinMessageDlg*>(dialog)) {
                dialog->SendMessage(WM_CLOSE);  // answers what its close button answers
            } else {
                dialog->EndDialog(IDCANCEL);  // a progress window cancels its worker and waits
            }
            ++closed;
            continue;
        }
        // The system's own dialogs (the plain message box) on this thread.
        char kind[16] = {};
        GetClassNameA(window, kind, sizeof kind);
        if (std::string(kind) == "#32770" && ::IsWindowVisible(window)) {
            ::EndDialog(window, IDCANCEL);
            ++closed;
        }
    }
    return closed;
}

void CMainDlg::CloseByButton() {
    if (EngineOption(m_app.GetEngine(), "OptScanAfterRestart") != 0) {
        EndDialog(0);
        return;
    }
    if (ReadSetting(m_app.Settings(), settings::kDontShowClosingDialog) != 0) {
        ShowWindow(SW_HIDE);
        return;
    }
    CClosingDlg notice(nullptr, m_app.GetProductName());
    const INT_PTR result = notice.DoModal();
    if (notice.DoNotShowAgain()) WriteSetting(m_app.Settings(), settings::kDontShowClosingDialog, 1);
    if (result == IDOK) ShowWindow(SW_HIDE);
}

void CMainDlg::CloseByWindow() {
    if (EngineOption(m_app.GetEngine(), "OptScanAfterRestart") != 0) {
        EndDialog(0);
        return;
    }
    if (ReadSetting(m_app.Settings(), settings::kDontShowClosingDialog) == 0) {
        CClosingDlg notice(this, m_app.GetProductName());
        const INT_PTR result = notice.DoModal();
        if (notice.DoNotShowAgain()) WriteSetting(m_app.Settings(), settings::kDontShowClosingDialog, 1);
        if (result == IDOK) Minimize();
    }
    Minimize();
    ShowWindow(SW_HIDE);
}

// --- window messages ---

BOOL CMainDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) {
        if (msg->wParam == VK_RETURN) return CWnd::PreTranslateMessage(msg);
        if (msg->wParam == VK_F9) {
            OpenDeveloperConsole();
            return TRUE;
        }
    }
    return CMultipartDlg::PreTranslateMessage(msg);
}

// A typed F9 and one another program posted look the same here: the console opens
// only in a program that runs elevated as an administrator (which a program of a
// lower integrity cannot post to), whoever pressed the key.
void CMainDlg::OpenDeveloperConsole() {
    const std::string refusal = qv::app::DeveloperConsoleRefusal(m_app.GetProductName());
    if (!refusal.empty()) {
        LogMessage(m_app.GetLog(),
                   "The developer console was not opened: the program does not run elevated as an "
                   "administrator.");
        if (m_consoleRefusalShown) return;  // one notice at a time, however many keys come
        m_consoleRefusalShown = true;
        qv::ui::SkinMessageBox(m_hWnd, refusal.c_str(), m_app.GetProductName().c_str(),
                               MB_OK | MB_ICONINFORMATION);
        m_consoleRefusalShown = false;
        return;
    }
    CLogFile* log = m_app.GetLog();
    if (log && qv::app::UsesStandardConsoleIo()) log->EnableConsole(true);
    const bool running = m_consoleThread && WaitForSingleObject(m_consoleThread.get(), 0) == WAIT_TIMEOUT;
    qv::bridge::IKYR* engine = m_app.GetEngine();
    if (!running && engine) m_consoleThread = qv::app::StartDeveloperConsole(*engine, m_app.GetProductName());
}

void CMainDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        CMultipartDlg::OnPaint();
        return;
    }
    qv::framework::PaintDC paint(m_hWnd);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.get()), 0);
    const RECT client = GetClientRect();
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(paint.get(), x, y, m_icon);
}

void CMainDlg::OnWindowPosChanging(WINDOWPOS* pos) {
    if (!m_visible) pos->flags &= ~SWP_SHOWWINDOW;
    CMultipartDlg::OnWindowPosChanging(pos);
}

void CMainDlg::OnClose() {
    CloseByWindow();
}

// Only the end of the session ends the program; a cancelled shutdown keeps it.
void CMainDlg::OnEndSession(BOOL ending) {
    if (ending) EndDialog(0);
}

void CMainDlg::OnDestroy() {
    for (UINT_PTR id :
         {kStartupScanTimer, kOpaqueTimer, kHideSplashTimer, kNewVersionTimer, kLogAnalysisTimer, kQuitTimer})
        KillTimer(id);
    if (m_splash) {
        m_splash->DestroyWindow();
        m_splash.reset();
    }
    m_trayIcon.Remove();
    qv::app::UnmarkMainWindow(m_hWnd);
    m_app.SetNotifyWindow(nullptr);
    CMultipartDlg::OnDestroy();
}
