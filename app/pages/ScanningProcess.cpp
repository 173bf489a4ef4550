#include "app/pages/ScanningProcess.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlwapi.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/AppMessages.h"
#include "app/Settings.h"
#include "app/pages/DisplayPath.h"
#include "app/pages/PageHost.h"
#include "app/pages/PageLook.h"
#include "app/pages/QuarantineRun.h"
#include "app/pages/ScanPrompts.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/LogFile.h"
#include "common/TimeFormat.h"
#include "framework/Gdi.h"
#include "resources/ResourceIds.h"
#include "ui/LayeredWindow.h"

using qv::app::ScanResult;
namespace settings = qv::app::settings;

namespace {

constexpr COLORREF kCountColour = RGB(255, 0, 0);
constexpr char kQuarantineTip[] = "Quarantine the checked items";
constexpr LONG kCountHeight = 450;  // twips

// The statistics the poll shows, and the results count: "the five counters".
const int kCounters[] = {IDC_SCAN_OBJECTS, IDC_SCAN_INFECTED_FILES, IDC_SCAN_INFECTED_FOLDERS,
                         IDC_SCAN_INFECTED_KEYS, IDC_SCAN_RESULT_COUNT};

// Where the scan and results skins want the page's own controls (pixels):
// the current item after "Now scanning", the statistics values right-aligned
// in their rows, the bars on their tracks, the buttons along the bottom.
const ControlPlacement kLayout[] = {
    {IDC_SCAN_CURRENT_ITEM, 124, 108, 272, 20},   {IDC_SCAN_OBJECTS, 586, 196, 110, 20},
    {IDC_SCAN_INFECTED_FILES, 586, 218, 110, 20}, {IDC_SCAN_INFECTED_FOLDERS, 586, 240, 110, 20},
    {IDC_SCAN_INFECTED_KEYS, 586, 262, 110, 20},  {IDC_SCAN_ACTIVITY_BAR, 38, 340, 656, 16},
    {IDC_SCAN_PROGRESS_BAR, 38, 376, 656, 16},    {IDC_SCAN_STOP, 586, 436, 120, 30},
    {IDC_SCAN_GO_LOCATIONS, 26, 436, 160, 30},    {IDC_SCAN_GO_SETTINGS, 196, 436, 160, 30},
    {IDC_SCAN_GO_STARTUP, 366, 436, 160, 30},     {IDC_SCAN_CANCEL_GO_BACK, 26, 436, 160, 30},
    {IDC_SCAN_CHECK_ALL, 22, 388, 150, 30},       {IDC_SCAN_IGNORE_SELECTED, 182, 388, 150, 30},
    {IDC_SCAN_RESULTS_PICTURE, 568, 376, 96, 96}, {0, 0, 0, 0, 0},
};

// The controls of the scan view and the skin use each depends on (0: always).
struct ViewControl {
    int id;
    unsigned use;
};
const ViewControl kScanViewControls[] = {
    {IDC_SCAN_ACTIVITY_BAR, ScanningProcess::kUsesActivityBar},
    {IDC_SCAN_PROGRESS_BAR, ScanningProcess::kUsesProgressBar},
    {IDC_SCAN_STOP, ScanningProcess::kUsesStopButton},
    {IDC_SCAN_GO_LOCATIONS, ScanningProcess::kUsesLocationsButton},
    {IDC_SCAN_GO_SETTINGS, ScanningProcess::kUsesSettingsButton},
    {IDC_SCAN_GO_STARTUP, ScanningProcess::kUsesStartupButton},
    {IDC_SCAN_CANCEL_GO_BACK, ScanningProcess::kUsesBackButton},
    {IDC_SCAN_SPARE_BUTTON, ScanningProcess::kUsesSpareButton},
    {IDC_SCAN_CURRENT_ITEM, ScanningProcess::kUsesCurrentItem},
    {IDC_SCAN_OBJECTS, 0},
    {IDC_SCAN_INFECTED_FILES, 0},
    {IDC_SCAN_INFECTED_FOLDERS, 0},
    {IDC_SCAN_INFECTED_KEYS, 0},
    {IDC_SCAN_RESULT_COUNT, 0},
};

bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// `path` as the control can show it whole: shortened in the middle with the
// system's path ellipsis ("C:\Program Files\...\setup.exe") to the control's
// width in its font; unchanged when it fits.
std::string FitPathTo(HWND control, const std::string& path) {
    RECT client{};
    if (path.empty() || !control || !GetClientRect(control, &client)) return path;
    constexpr int kMargins = 6;  // the edit control's own left and right margins
    const int width = client.right - client.left - kMargins;
    if (width <= 0) return path;
    HFONT font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
    if (!font) font = reinterpret_cast<HFONT>(::SendMessageA(GetParent(control), WM_GETFONT, 0, 0));
    qv::framework::MemoryDC dc;
    qv::framework::SelectScope select(dc.get(), font);
    // DT_MODIFYSTRING writes the shortened text over the buffer (up to 4 more characters).
    std::vector<char> text(path.begin(), path.end());
    text.resize(path.size() + 8, '\0');
    RECT box{0, 0, width, client.bottom - client.top};
    DrawTextA(dc.get(), text.data(), static_cast<int>(path.size()), &box,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
    return text.data();
}

}  // namespace

ScanningProcess::ScanningProcess(CWnd* container, qv::app::PageHost& host)
    : CSubDialog(IDD_SCAN_PAGE, container), m_host(host) {
    m_results.SetLinkHandler([this](const std::string& address) { OnViewThreatInfo(address); });
}

ScanningProcess::~ScanningProcess() = default;

// --- set-up ---

void ScanningProcess::SetViewSkins(UINT scanView, UINT resultsView) {
    m_scanSkin = scanView;
    m_resultsSkin = resultsView;
}

void ScanningProcess::SetLiveListRect(const RECT& rect) {
    m_liveListRect = rect;
    MoveTo(m_liveList, rect);
}

void ScanningProcess::SetTreeRect(const RECT& rect) {
    m_treeRect = rect;
    MoveTo(m_results.Control(), rect);
}

void ScanningProcess::SetCountRects(const RECT& scanView, const RECT& resultsView) {
    m_scanCountRect = scanView;
    m_resultsCountRect = resultsView;
    MoveTo(GetDlgItem(IDC_SCAN_RESULT_COUNT), scanView);
}

void ScanningProcess::SetCountAlignments(WORD scanView, WORD resultsView) {
    m_scanCountAlignment = scanView;
    m_resultsCountAlignment = resultsView;
    SetCountAlignment(scanView);
}

void ScanningProcess::DoDataExchange(CDataExchange* dx) {
    CSubDialog::DoDataExchange(dx);
    BindControl(dx, IDC_SCAN_PROGRESS_LEVEL, m_progressLevel);
    BindControl(dx, IDC_SCAN_ACTIVITY_LEVEL, m_activityLevel);
    BindControl(dx, IDC_SCAN_ACTIVITY_BAR, m_activityBar);
    BindControl(dx, IDC_SCAN_PROGRESS_BAR, m_progressBar);
    BindControl(dx, IDC_SCAN_TREE, m_results.Control());
    BindControl(dx, IDC_SCAN_RESULTS_PICTURE, m_resultsPicture);
}

BOOL ScanningProcess::OnInitDialog() {
    CSubDialog::OnInitDialog();
    if (qv::ui::LoadLayeringModule()) ModifyStyleEx(0, WS_EX_LAYERED);
    SetWindowText("Scan/Results Window");
    MoveControls(kLayout);

    m_images.Create(18, 16, ILC_COLOR24 | ILC_MASK, 5, 1);
    if (HBITMAP strip = LoadBitmapA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(IDB_LIST_ICONS))) {
        m_images.AddMasked(strip, RGB(255, 255, 255));
        DeleteObject(strip);
    }
    m_results.Prepare(m_images.get());

    const RECT start = m_results.Control().GetRectInParent();
    m_liveList.CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
                        start, m_hWnd, IDC_PAGE_LIST);
    m_liveList.SetExtendedStyle(m_liveList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_liveList.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    m_liveList.InsertColumn(1, "Location", LVCFMT_LEFT, 400);
    m_liveList.SetImageList(m_images.get(), LVSIL_SMALL);
    m_liveList.SetEmptyText("Nothing found so far.");

    for (int id : kCounters) SetDlgItemText(id, "0");
    qv::app::SetLabelText(GetDlgItem(IDC_SCAN_RESULT_COUNT), "0", kCountColour, kCountHeight);
    for (int id : {IDC_SCAN_CHECK_ALL, IDC_SCAN_IGNORE_SELECTED, IDC_SCAN_QUARANTINE_SELECTED})
        ShowControl(id, false);
    // The shield that starts the quarantine run says what it does (the skin labels it too).
    if (m_quarantineTip.Create(m_hWnd)) m_quarantineTip.AddTool(m_resultsPicture, kQuarantineTip);

    m_activityBar.ModifyStyleEx(0, WS_EX_TRANSPARENT);
    m_progressBar.ModifyStyleEx(0, WS_EX_TRANSPARENT);
    m_activityBar.LoadBarBitmap(IDB_BAR_ACTIVITY);
    // The upper bar shows that the scan is working, not how far it is: a block
    // that travels along it, never a fill that could read as going back.
    m_activityBar.SetMarquee(true);
    m_progressBar.LoadBarBitmap(IDB_BAR_PROGRESS);
    SetLevels(0, 0);
    return TRUE;
}

// --- small helpers ---

void ScanningProcess::ShowControl(int id, bool show) {
    if (HWND control = GetDlgItem(id)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void ScanningProcess::MoveTo(HWND control, const RECT& rect) {
    if (control && !IsEmpty(rect))
        ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void ScanningProcess::SetLevels(int progress, int activity) {
    m_progressLevel.SetLevel(progress);
    m_activityLevel.SetLevel(activity);
    m_progressBar.SetPos(m_progressLevel.GetLevel());
    m_activityBar.SetPos(m_activityLevel.GetLevel());
    if (m_progressBar.GetSafeHwnd()) m_progressBar.Invalidate();
    if (m_activityBar.GetSafeHwnd()) m_activityBar.Invalidate();
}

int ScanningProcess::GetBarLevel(int which) const {
    return which == 0 ? m_progressLevel.GetLevel() : m_activityLevel.GetLevel();
}

void ScanningProcess::SetCount(size_t count) {
    const std::string text = std::to_string(count);
    if (GetDlgItemText(IDC_SCAN_RESULT_COUNT) != text)
        qv::app::SetLabelText(GetDlgItem(IDC_SCAN_RESULT_COUNT), text.c_str(), kCountColour, kCountHeight);
}

void ScanningProcess::SetCountAlignment(WORD alignment) {
    HWND count = GetDlgItem(IDC_SCAN_RESULT_COUNT);
    if (!count) return;
    PARAFORMAT2 format{};
    format.cbSize = sizeof format;
    format.dwMask = PFM_ALIGNMENT;
    format.wAlignment = alignment;
    ::SendMessageA(count, EM_SETSEL, 0, -1);
    ::SendMessageA(count, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
    ::SendMessageA(count, EM_SETSEL, static_cast<WPARAM>(-1), 0);
}

void ScanningProcess::SetCurrentItem(const std::string& text) {
    m_lastCurrentItem = text;
    SetDlgItemText(IDC_SCAN_CURRENT_ITEM, FitPathTo(GetDlgItem(IDC_SCAN_CURRENT_ITEM), text).c_str());
}

// --- showing and hiding ---

void ScanningProcess::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) {
        PostMessage(kStartScanMessage);
    } else {
        ShowIdleDisplay();
    }
}

void ScanningProcess::ShowIdleDisplay() {
    SetCurrentItem("");
    for (int id : kCounters) {
        if (id == IDC_SCAN_RESULT_COUNT) {
            SetCount(0);
        } else {
            SetDlgItemText(id, "0");
        }
    }
    SetLevels(0, 0);
    m_showPreviousResults = false;
}

void ScanningProcess::ShowScanView() {
    m_results.Clear();
    if (m_scanSkin) SetBitmap(m_scanSkin);
    MoveTo(m_liveList, m_liveListRect);
    MoveTo(GetDlgItem(IDC_SCAN_RESULT_COUNT), m_scanCountRect);
    SetCountAlignment(m_scanCountAlignment);
    for (int id : {IDC_SCAN_TREE, IDC_SCAN_CHECK_ALL, IDC_SCAN_IGNORE_SELECTED, IDC_SCAN_RESULTS_PICTURE,
                   IDC_PAGE_RESULTS_HEADER_PICTURE})
        ShowControl(id, false);
    if (m_liveList.GetSafeHwnd()) m_liveList.ShowWindow(IsEmpty(m_liveListRect) ? SW_HIDE : SW_SHOW);
    for (const ViewControl& control : kScanViewControls)
        ShowControl(control.id, control.use == 0 || Uses(control.use));
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void ScanningProcess::HideScanView() {
    if (m_liveList.GetSafeHwnd()) m_liveList.ShowWindow(SW_HIDE);
    for (const ViewControl& control : kScanViewControls) ShowControl(control.id, false);
}

// --- starting and stopping ---

void ScanningProcess::BeginScan() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine || !m_hWnd) return;
    if (engine->GetOptionInt("StatsScanNow") != 0 || IsWorkerRunning()) {
        qv::ui::SetWindowAlpha(m_hWnd, 255);
        return;
    }
    // A worker that ended but whose end was not handled yet: that end is dropped.
    m_run.Close();

    m_liveList.DeleteAllItems();
    SetLevels(0, 0);
    if (HWND item = GetDlgItem(IDC_SCAN_CURRENT_ITEM)) ::InvalidateRect(item, nullptr, TRUE);

    if (m_showPreviousResults) {
        ShowScanResults(false);
        qv::ui::SetWindowAlpha(m_hWnd, 255);
        return;
    }
    ShowScanView();
    m_showResultsWhenDone = true;
    ResetScanStatistics();
    if (Uses(kUsesCurrentItem)) {
        engine->SetOption("StatsCurrentItem", "Initializing Scan");
        SetCurrentItem(engine->GetOptionString("StatsCurrentItem"));
    }

    // The scan settings the worker hands to the engine, in the table's order.
    std::vector<qv::app::ScanOptionValue> options;
    for (const settings::ScanOption& option : settings::kScanOptions)
        options.emplace_back(option.engineOption, ReadSetting(m_host.Settings(), *option.setting));
    m_host.ClearResults();
    if (!m_run.Start(*engine, m_hWnd, std::move(options))) {
        LogMessage(m_host.GetLog(), "The scan could not be started (error %lu).", GetLastError());
        SetCurrentItem("");
        qv::app::TellScanNotStarted(Owner(), m_host.GetProductName());
        m_host.ShowPage(qv::app::kHomePage);
    }
    qv::ui::SetWindowAlpha(m_hWnd, 255);
}

void ScanningProcess::ResetScanStatistics() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine) return;
    for (const char* name : {"StatsProgress", "StatsTotalScanned", "StatsSpywareFound", "StatsInfectedKeys",
                             "StatsInfectedFiles", "StatsInfectedFolders"})
        engine->SetOption(name, 0);
    engine->SetOption("StatsCurrentItem", "");
}

bool ScanningProcess::ConfirmStopScan(int showResultsWhenDone) {
    if (!qv::app::AskToStopScan(Owner(), m_host.GetProductName())) return false;
    KillTimer(kProgressTimer);
    Sleep(kProgressPeriodMs);
    m_showResultsWhenDone = showResultsWhenDone != 0;
    m_run.RequestStop();
    // The engine keeps a stop asked while no scan runs for the next scan it begins:
    // only a worker that runs has a scan to stop.
    if (qv::bridge::IKYR* engine = m_host.GetEngine(); engine && IsWorkerRunning()) engine->Eval("StopScan");
    m_host.EndScanActivity();
    return true;
}

void ScanningProcess::StopWorker() {
    if (IsWorkerRunning()) {
        m_run.RequestStop();
        if (qv::bridge::IKYR* engine = m_host.GetEngine()) engine->Eval("StopScan");
        if (!m_run.Wait(qv::app::ScanRun::kStopLimitMs))
            LogMessage(m_host.GetLog(), "The scan worker did not end in time.");
    }
    m_run.Close();
}

void ScanningProcess::OnDestroy() {
    if (m_quarantineTip.GetSafeHwnd()) m_quarantineTip.DestroyWindow();
    KillTimer(kProgressTimer);
    StopWorker();
    CSubDialog::OnDestroy();
}

void ScanningProcess::OnClose() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    const bool startupScan = engine && engine->GetOptionInt("OptStartupScan") != 0;
    if (engine && engine->GetOptionInt("StatsScanNow") != 0) {
        if (!startupScan) ShowWindow(SW_HIDE);
        return;
    }
    if (!startupScan) {
        KillTimer(kProgressTimer);
        Sleep(kProgressPeriodMs);
    }
    m_host.ShowPage(qv::app::kHomePage);
}

// --- while the scan runs ---

void ScanningProcess::AddLiveRows(const std::vector<qv::app::LiveRow>& rows) {
    if (!m_liveList.GetSafeHwnd() || rows.empty()) return;
    m_liveList.SendMessage(WM_SETREDRAW, FALSE);
    for (const qv::app::LiveRow& row : rows) {
        const int at = row.atTop ? 0 : m_liveList.GetItemCount();
        const int item = m_liveList.InsertItem(at, row.name.c_str(), row.image);
        if (item >= 0) m_liveList.SetItemText(item, 1, qv::app::DisplayPath(row.location).c_str());
    }
    m_liveList.SendMessage(WM_SETREDRAW, TRUE);
    m_liveList.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void ScanningProcess::OnScanStarted() {
    if (!m_hWnd) return;
    if (m_liveList.GetSafeHwnd())
        m_liveList.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    SetTimer(kProgressTimer, kProgressPeriodMs);
}

void ScanningProcess::OnScanEnded() {
    SetLevels(100, 100);
}

void ScanningProcess::OnTimer(UINT_PTR id) {
    if (id != kProgressTimer) {
        CSubDialog::OnTimer(id);
        return;
    }
    PollProgress();
}

// One tick of the progress poll. "GetStatus;" answers the words: scanning,
// current item, infected files, folders, keys, objects scanned, progress and
// its range.
void ScanningProcess::PollProgress() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine || engine->Eval("GetStatus;") != TCL_OK) return;
    const std::string status = engine->GetResult();
    if (status.empty()) return;
    int count = 0;
    const char** words = nullptr;
    if (engine->SplitList(status.c_str(), &count, &words) != TCL_OK || !words) return;
    struct FreeWords {
        qv::bridge::IKYR* engine;
        const char** words;
        ~FreeWords() { engine->FreeList(words); }
    } release{engine, words};
    if (count < 8 || std::atoi(words[0]) == 0) return;

    if (m_lastCurrentItem != words[1]) SetCurrentItem(words[1]);
    const std::pair<int, const char*> counters[] = {
        {IDC_SCAN_INFECTED_FILES, words[2]},
        {IDC_SCAN_INFECTED_FOLDERS, words[3]},
        {IDC_SCAN_INFECTED_KEYS, words[4]},
        {IDC_SCAN_OBJECTS, words[5]},
    };
    for (const auto& [id, text] : counters)
        if (GetDlgItemText(id) != text) SetDlgItemText(id, text);
    SetCount(m_host.GetResultCount());

    // Within a scan the bar only moves forward: the engine's range grows while
    // the scan finds more to do (the deep scan counts its files as it goes), so
    // a smaller share keeps the level reached. The bar also keeps its level when
    // the engine names no range; a progress past its range fills the bar and no
    // more. A new scan starts again from 0 (BeginScan).
    const int scale = engine->GetOptionInt("OptDeepScan") != 0 ? 75 : 100;
    const long long progress = std::atoll(words[6]);
    const long long range = std::atoll(words[7]);
    int level = m_progressLevel.GetLevel();
    if (range > 0) {
        const double share = std::trunc(static_cast<double>(progress) / static_cast<double>(range) * scale);
        const int shown = share < 0 ? 0 : share > scale ? scale : static_cast<int>(share);
        if (shown > level) level = shown;
    }
    int activity = m_activityLevel.GetLevel() + 5;
    if (activity >= 100) activity = 0;
    SetLevels(level, activity);
}

// --- the end of the scan ---

LRESULT ScanningProcess::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kStartScanMessage:
            BeginScan();
            return 0;
        case qv::app::kScanFinishedMessage:
            if (m_run.IsFinishOf(lParam)) OnScanFinished();
            return 0;
        default:
            return CSubDialog::WindowProc(message, wParam, lParam);
    }
}

void ScanningProcess::OnScanFinished() {
    // The worker posted its end as its last act; it is gone in a moment.
    if (!m_run.Wait(qv::app::ScanRun::kStopLimitMs))
        LogMessage(m_host.GetLog(), "The scan worker did not end in time.");
    m_run.Close();
    KillTimer(kProgressTimer);
    if (!m_showResultsWhenDone) return;
    ShowScanResults(true);
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (engine && engine->GetOptionInt("OptScanAfterRestart") != 0)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ScanningProcess::ShowScanResults(bool finishedScan) {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine) return;
    const std::vector<ScanResult> results = m_host.CopyResults();

    ShowControl(IDC_PAGE_HEADER_PICTURE, false);
    if (Uses(kUsesResultsHeader)) ShowControl(IDC_PAGE_RESULTS_HEADER_PICTURE, true);
    SetCount(results.size());

    m_host.EndScanActivity();
    m_progressLevel.StopTimer();
    m_activityLevel.StopTimer();
    SetLevels(100, 100);
    KillTimer(kProgressTimer);
    Sleep(kProgressPeriodMs);

    const bool startupScan = engine->GetOptionInt("OptStartupScan") != 0;
    if (results.empty()) {
        if (!startupScan)
            qv::app::TellNothingFound(Owner(), m_host.GetProductName(), qv::app::ScanWasDeep(*engine));
        if (startupScan || engine->GetOptionInt("OptScanAfterRestart") != 0) {
            m_host.ShowPage(qv::app::kHomePage);
            return;
        }
    }
    if (finishedScan) RecordFinishedScan();

    // Without results the saved results of an earlier scan go.
    m_host.SaveScanResults();
    if (results.empty()) {
        m_host.ShowPage(qv::app::kHomePage);
    } else {
        ShowResultsView(results);
    }
    qv::app::OfferAutomaticUpdates(*engine, m_host.Settings(), Owner());
}

// The statistics count the scan and its day.
void ScanningProcess::RecordFinishedScan() {
    qv::app::SettingsStore& store = m_host.Settings();
    qv::app::AddToSetting(store, settings::kNumberOfScans, 1);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    CalendarTime when;
    when.year = local.wYear;
    when.month = local.wMonth;
    when.day = local.wDay;
    when.dayOfWeek = local.wDayOfWeek;
    WriteSetting(store, settings::kLastScanTime, FormatTimeC("%B %d, %Y", when));
}

// The page turns from the scan view to the tree of `results`.
void ScanningProcess::ShowResultsView(const std::vector<ScanResult>& results) {
    SendMessage(WM_SETREDRAW, FALSE);
    HideScanView();
    VividTree& tree = m_results.Control();
    MoveTo(tree, m_treeRect);
    tree.ShowWindow(IsEmpty(m_treeRect) ? SW_HIDE : SW_SHOW);
    HWND count = GetDlgItem(IDC_SCAN_RESULT_COUNT);
    MoveTo(count, m_resultsCountRect);
    if (count) ::ShowWindow(count, IsEmpty(m_resultsCountRect) ? SW_HIDE : SW_SHOW);
    SetCountAlignment(m_resultsCountAlignment);
    ShowControl(IDC_SCAN_CHECK_ALL, Uses(kUsesCheckAll));
    ShowControl(IDC_SCAN_IGNORE_SELECTED, true);
    LogMessage(m_host.GetLog(), "Building result tree.");
    m_results.Build(results);
    if (m_resultsSkin) SetBitmap(m_resultsSkin);
    SendMessage(WM_SETREDRAW, TRUE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ShowControl(IDC_SCAN_RESULTS_PICTURE, true);
}

// --- the results view's commands ---

BOOL ScanningProcess::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_SCAN_STOP:
                ConfirmStopScan(1);
                return TRUE;
            case IDC_SCAN_CHECK_ALL:
                m_results.ToggleAllChecks();
                return TRUE;
            case IDC_SCAN_IGNORE_SELECTED:
                OnIgnoreSelected();
                return TRUE;
            case IDC_SCAN_QUARANTINE_SELECTED:
            case IDC_SCAN_RESULTS_PICTURE:
                OnQuarantineSelected();
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void ScanningProcess::OnViewThreatInfo(const std::string& address) {
    if (address.empty() || address.find_first_not_of("0123456789") != std::string::npos) return;
    errno = 0;
    const unsigned long index = std::strtoul(address.c_str(), nullptr, 10);
    if (errno == ERANGE) return;
    const std::vector<ScanResult> results = m_host.CopyResults();
    if (index >= results.size()) return;
    const ScanResult& result = results[index];
    if (result.threatLevel == 0) return;
    m_host.ShowThreat(result);
}

void ScanningProcess::OnIgnoreSelected() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine) return;
    const std::vector<ScanResult> results = m_host.CopyResults();
    const std::vector<ResultTreeEntry> checked = m_results.CheckedEntries(results.size());
    if (!qv::app::ConfirmIgnore(m_host.GetOwnerWindow(), m_host.GetProductName(), checked.size())) return;

    LogMessage(m_host.GetLog(), "Ignoring items: ");
    // The rows show the result's category, threat name and location; those are
    // taken from the result itself, whatever their length.
    for (const ResultTreeEntry& entry : checked) {
        const ScanResult& result = results[static_cast<size_t>(entry.resultIndex)];
        const std::string& object = result.location;
        const std::string item = result.category + "|" + result.threatName + "|" + object;
        engine->Eval(qv::bridge::BuildQuotedCommand({"IgnoreItem", item}).c_str());
        if (PathIsDirectoryA(object.c_str()))
            engine->Eval(qv::bridge::BuildQuotedCommand({"IgnoreItem", item + "\\*"}).c_str());
    }
    m_results.RemoveChecked();
    m_host.SaveIgnoreList();
    m_host.ShowPage(qv::app::kHomePage);
    if (engine->GetOptionInt("OptScanAfterRestart") != 0 && engine->GetOptionInt("OptScheduleScan") == 0)
        m_host.EndProgram();
}

// The quarantine run of the checked objects. What is checked is read here, on
// the page's thread, before the run's worker starts: the worker sees only this
// snapshot and never the tree.
void ScanningProcess::OnQuarantineSelected() {
    const std::vector<ScanResult> results = m_host.CopyResults();
    std::vector<qv::app::CheckedFinding> checked;
    for (const ResultTreeEntry& entry : m_results.CheckedEntries(results.size()))
        checked.push_back({entry.resultIndex, results[static_cast<size_t>(entry.resultIndex)].removal});
    if (!qv::app::ConfirmQuarantine(Owner(), m_host.GetProductName(), checked.size())) return;
    QuarantineRun run(m_host);
    run.SetClearFindings([this] {
        m_results.Clear();
        ResetScanStatistics();
    });
    run.Run(std::move(checked));
}
