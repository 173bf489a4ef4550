#include "app/pages/ScanningProcess.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlwapi.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/AppMessages.h"
#include "app/MainDlg.h"
#include "app/QuellivarnoApp.h"
#include "app/pages/CConfirmIgnoreDlg.h"
#include "app/pages/CThreatShow.h"
#include "app/pages/PageLook.h"
#include "app/pages/QuarantineRun.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/LogFile.h"
#include "common/StringUtil.h"
#include "common/TimeFormat.h"
#include "resources/ResourceIds.h"
#include "ui/LayeredWindow.h"
#include "ui/SkinMessageDlg.h"

using qv::app::ScanResult;

namespace {

constexpr char kSettings[] = "Settings";
constexpr COLORREF kCountColour = RGB(255, 0, 0);
constexpr LONG kCountHeight = 450;  // twips
constexpr COLORREF kSpywareColour = RGB(255, 0, 0);
constexpr int kLinkId = 0xFFFF;
constexpr DWORD kWorkerStopLimitMs = 30000;

// The scan settings the worker hands to the engine, in this order.
struct ScanOption {
    const char* key;
    const char* option;
    int defaultValue;
};
const ScanOption kScanOptions[] = {
    {"ScanActiveProcs", "OptScanActiveProcesses", 1},
    {"ScanWinReg", "OptScanRegistry", 1},
    {"ScanCookie", "OptScanCookies", 1},
    {"ScanFiles", "OptScanFiles", 1},
    {"ScanP2P", "OptScanP2P", 1},
    {"ScanDeep", "OptDeepScan", 0},
    {"AllDrives", "OptAllDrives", 0},
    {"DeepScanScheduledScans", "OptDeepScanScheduleScan", 1},
};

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

// Waits for `thread` while serving the messages other threads send to this
// one (a worker may be sending to a window of this thread). False when it
// did not end within `limitMs`.
bool WaitServingSentMessages(HANDLE thread, DWORD limitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= limitMs) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, limitMs - spent, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) return true;
        if (woken != WAIT_OBJECT_0 + 1) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// The icon of an object row: 4 registry, 2 cookie, 3 existing file, 1 anything else.
int ObjectImage(const ScanResult& result) {
    if (StartsWithNoCase(result.location, "hkey_")) return 4;
    const std::string command = result.removal.substr(0, result.removal.find(' '));
    if (StartsWithNoCase(command, "QuarantineCookie") || StartsWithNoCase(command, "QuarantineFireFoxCookie"))
        return 2;
    if (PathFileExistsA(result.location.c_str()) && !PathIsDirectoryA(result.location.c_str())) return 3;
    return 1;
}

std::string Trimmed(std::string text) {
    const char* blanks = " \t\r\n";
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

}  // namespace

// What the page and its worker share. The worker never touches the page
// object: it posts to the page's window and sends to the live list's.
struct ScanningProcess::ScanJob {
    CQuellivarnoApp* app = nullptr;
    HWND page = nullptr;
    HWND liveList = nullptr;
    LPARAM number = 0;              // tells this scan's end from an earlier one's
    std::atomic<bool> stop{false};  // the page asked for the scan to stop
};

ScanningProcess::ScanningProcess(CWnd* container) : CSubDialog(IDD_SCAN_PAGE, container) {}

ScanningProcess::~ScanningProcess() = default;

CQuellivarnoApp* ScanningProcess::App() const {
    return CQuellivarnoApp::Instance();
}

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
    MoveTo(m_tree, rect);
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
    BindControl(dx, IDC_SCAN_TREE, m_tree);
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
    m_tree.SetImageList(m_images.get(), TVSIL_NORMAL);
    m_tree.ShowWindow(SW_HIDE);
    m_tree.SendMessage(TVM_SETINDENT, 25);

    const RECT start = m_tree.GetRectInParent();
    m_liveList.CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
                        start, m_hWnd, IDC_PAGE_LIST);
    m_liveList.SetExtendedStyle(m_liveList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_liveList.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    m_liveList.InsertColumn(1, "Location", LVCFMT_LEFT, 400);
    m_liveList.SetImageList(m_images.get(), LVSIL_SMALL);

    for (int id : kCounters) SetDlgItemText(id, "0");
    qv::app::SetLabelText(GetDlgItem(IDC_SCAN_RESULT_COUNT), "0", kCountColour, kCountHeight);
    for (int id : {IDC_SCAN_CHECK_ALL, IDC_SCAN_IGNORE_SELECTED, IDC_SCAN_QUARANTINE_SELECTED})
        ShowControl(id, false);

    m_activityBar.ModifyStyleEx(0, WS_EX_TRANSPARENT);
    m_progressBar.ModifyStyleEx(0, WS_EX_TRANSPARENT);
    m_activityBar.LoadBarBitmap(IDB_BAR_ACTIVITY);
    m_progressBar.LoadBarBitmap(IDB_BAR_PROGRESS);
    SetLevels(0, 0);

    // "View Threat Info" links: "Ariel" at 8 points.
    HDC screen = ::GetDC(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    m_linkFont.reset(
        CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, DEFAULT_QUALITY, 0, "Ariel"));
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

void ScanningProcess::SelectHomePage() {
    if (GetMultipart()) GetMultipart()->SelectPage(0, false);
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
    SetDlgItemText(IDC_SCAN_CURRENT_ITEM, text.c_str());
}

bool ScanningProcess::IsWorkerRunning() const {
    return m_worker && WaitForSingleObject(m_worker.get(), 0) == WAIT_TIMEOUT;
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
    ClearResultTree();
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
    CQuellivarnoApp* app = App();
    qv::bridge::IKYR* engine = app ? app->GetEngine() : nullptr;
    if (!engine || !m_hWnd) return;
    if (engine->GetOptionInt("StatsScanNow") != 0 || IsWorkerRunning()) {
        qv::ui::SetWindowAlpha(m_hWnd, 255);
        return;
    }
    // A worker that ended but whose end was not handled yet: that end is dropped.
    CloseWorker();
    m_job.reset();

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
        engine->SetOption("StatsCurrentItem", "Initiliazing Scan");
        SetCurrentItem(engine->GetOptionString("StatsCurrentItem"));
    }

    static LPARAM scans = 0;
    auto job = std::make_shared<ScanJob>();
    job->app = app;
    job->page = m_hWnd;
    job->liveList = m_liveList.GetSafeHwnd();
    job->number = ++scans;
    auto* parameter = new std::shared_ptr<ScanJob>(job);
    qv::KernelHandle worker = engine->StartThread(&ScanWorker, parameter);
    if (worker) {
        m_worker = std::move(worker);
        m_job = std::move(job);
    } else {
        const DWORD error = GetLastError();
        delete parameter;
        LogMessage(app->GetLog(), "The scan could not be started (error %lu).", error);
        SetCurrentItem("");
        qv::ui::SkinMessageBox(::GetAncestor(m_hWnd, GA_ROOT), "The scan could not be started.",
                               app->GetProductName().c_str(), MB_OK);
        SelectHomePage();
    }
    qv::ui::SetWindowAlpha(m_hWnd, 255);
}

unsigned ScanningProcess::ScanWorker(void* parameter) {
    std::unique_ptr<std::shared_ptr<ScanJob>> holder(static_cast<std::shared_ptr<ScanJob>*>(parameter));
    ScanJob& job = **holder;
    if (qv::bridge::IKYR* engine = job.app->GetEngine()) {
        for (const ScanOption& option : kScanOptions)
            engine->SetOption(option.option, static_cast<int>(job.app->GetProfileInt(kSettings, option.key,
                                                                                     option.defaultValue)));
        if (job.liveList) ::SendMessageA(job.liveList, LVM_DELETEALLITEMS, 0, 0);
        job.app->ClearResults();
        engine->Eval("PreScan;");
        // The engine forgets a stop asked for before its scan began.
        if (!job.stop.load()) engine->Eval("StartScan;");
        engine->Eval("PostScan;");
    }
    ::PostMessageA(job.page, qv::app::kScanFinishedMessage, 0, job.number);
    return 0;
}

void ScanningProcess::ResetScanStatistics() {
    qv::bridge::IKYR* engine = App() ? App()->GetEngine() : nullptr;
    if (!engine) return;
    for (const char* name : {"StatsProgress", "StatsTotalScanned", "StatsSpywareFound", "StatsInfectedKeys",
                             "StatsInfectedFiles", "StatsInfectedFolders"})
        engine->SetOption(name, 0);
    engine->SetOption("StatsCurrentItem", "");
}

bool ScanningProcess::ConfirmStopScan(int showResultsWhenDone) {
    CQuellivarnoApp* app = App();
    if (!app) return false;
    const std::string caption = app->GetProductName() + ": Warning";
    if (qv::ui::SkinMessageBox(::GetAncestor(m_hWnd, GA_ROOT),
                               "This operation will stop scanning.\n Do you want to continue?",
                               caption.c_str(), MB_YESNO) != IDYES)
        return false;
    KillTimer(kProgressTimer);
    Sleep(kProgressPeriodMs);
    m_showResultsWhenDone = showResultsWhenDone != 0;
    if (m_job) m_job->stop.store(true);
    if (app->GetEngine()) app->GetEngine()->Eval("StopScan");
    if (app->GetMainWindow()) app->GetMainWindow()->StopProgressAnimation();
    return true;
}

void ScanningProcess::CloseWorker() {
    m_worker.reset();
}

void ScanningProcess::StopWorker() {
    if (!m_worker) return;
    if (IsWorkerRunning()) {
        if (m_job) m_job->stop.store(true);
        CQuellivarnoApp* app = App();
        if (app && app->GetEngine()) app->GetEngine()->Eval("StopScan");
        if (!WaitServingSentMessages(m_worker.get(), kWorkerStopLimitMs) && app)
            LogMessage(app->GetLog(), "The scan worker did not end in time.");
    }
    CloseWorker();
    m_job.reset();
}

void ScanningProcess::OnDestroy() {
    KillTimer(kProgressTimer);
    StopWorker();
    CSubDialog::OnDestroy();
}

void ScanningProcess::OnClose() {
    CQuellivarnoApp* app = App();
    qv::bridge::IKYR* engine = app ? app->GetEngine() : nullptr;
    const bool startupScan = engine && engine->GetOptionInt("OptStartupScan") != 0;
    if (engine && engine->GetOptionInt("StatsScanNow") != 0) {
        if (!startupScan) ShowWindow(SW_HIDE);
        return;
    }
    if (!startupScan) {
        KillTimer(kProgressTimer);
        Sleep(kProgressPeriodMs);
    }
    SelectHomePage();
}

// --- while the scan runs ---

void ScanningProcess::AddLiveRows(const std::vector<qv::app::LiveRow>& rows) {
    if (!m_liveList.GetSafeHwnd() || rows.empty()) return;
    m_liveList.SendMessage(WM_SETREDRAW, FALSE);
    for (const qv::app::LiveRow& row : rows) {
        const int at = row.atTop ? 0 : m_liveList.GetItemCount();
        const int item = m_liveList.InsertItem(at, row.name.c_str(), row.image);
        if (item >= 0) m_liveList.SetItemText(item, 1, row.location.c_str());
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
    CQuellivarnoApp* app = App();
    qv::bridge::IKYR* engine = app ? app->GetEngine() : nullptr;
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
    SetCount(app->GetResultCount());

    // The bar keeps its level when the engine names no range; a progress past
    // its range fills the bar and no more.
    const int scale = engine->GetOptionInt("OptDeepScan") != 0 ? 75 : 100;
    const long long progress = std::atoll(words[6]);
    const long long range = std::atoll(words[7]);
    int level = m_progressLevel.GetLevel();
    if (range > 0) {
        const double share = std::trunc(static_cast<double>(progress) / static_cast<double>(range) * scale);
        level = share < 0 ? 0 : share > scale ? scale : static_cast<int>(share);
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
            if (m_job && m_job->number == lParam) OnScanFinished();
            return 0;
        default:
            return CSubDialog::WindowProc(message, wParam, lParam);
    }
}

void ScanningProcess::OnScanFinished() {
    // The worker posted its end as its last act; it is gone in a moment.
    if (m_worker && !WaitServingSentMessages(m_worker.get(), kWorkerStopLimitMs) && App())
        LogMessage(App()->GetLog(), "The scan worker did not end in time.");
    CloseWorker();
    m_job.reset();
    KillTimer(kProgressTimer);
    if (!m_showResultsWhenDone) return;
    ShowScanResults(true);
    CQuellivarnoApp* app = App();
    if (app && app->GetEngine() && app->GetEngine()->GetOptionInt("OptScanAfterRestart") != 0)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ScanningProcess::ShowScanResults(bool finishedScan) {
    CQuellivarnoApp* app = App();
    qv::bridge::IKYR* engine = app ? app->GetEngine() : nullptr;
    if (!engine) return;
    CMainDlg* main = app->GetMainWindow();
    const std::vector<ScanResult> results = app->CopyResults();

    ShowControl(IDC_PAGE_HEADER_PICTURE, false);
    if (Uses(kUsesResultsHeader)) ShowControl(IDC_PAGE_RESULTS_HEADER_PICTURE, true);
    SetCount(results.size());

    if (main) main->StopProgressAnimation();
    m_progressLevel.StopTimer();
    m_activityLevel.StopTimer();
    SetLevels(100, 100);
    KillTimer(kProgressTimer);
    Sleep(kProgressPeriodMs);
    if (main) main->HomeButton().EnableWindow(TRUE);

    const bool startupScan = engine->GetOptionInt("OptStartupScan") != 0;
    if (results.empty()) {
        if (!startupScan)
            qv::ui::SkinMessageBox(::GetAncestor(m_hWnd, GA_ROOT), "No spyware found.",
                                   app->GetProductName().c_str(), MB_OK);
        if (startupScan || engine->GetOptionInt("OptScanAfterRestart") != 0) {
            SelectHomePage();
            return;
        }
    }
    if (finishedScan) {
        app->WriteProfileInt(kSettings, "NumberOfScans",
                             static_cast<int>(app->GetProfileInt(kSettings, "NumberOfScans", 0)) + 1);
        SYSTEMTIME local{};
        GetLocalTime(&local);
        CalendarTime when;
        when.year = local.wYear;
        when.month = local.wMonth;
        when.day = local.wDay;
        when.dayOfWeek = local.wDayOfWeek;
        app->WriteProfileString(kSettings, "LastScanTime", FormatTimeC("%B %d, %Y", when).c_str());
    }

    if (results.empty()) {
        DeleteFileA((app->GetDataFolder() + "\\Settings\\ScanResults.kyr").c_str());
        SelectHomePage();
    } else {
        SendMessage(WM_SETREDRAW, FALSE);
        app->Services().SaveScanResults(*app);
        HideScanView();
        if (main) main->StopProgressAnimation();
        MoveTo(m_tree, m_treeRect);
        m_tree.ShowWindow(IsEmpty(m_treeRect) ? SW_HIDE : SW_SHOW);
        HWND count = GetDlgItem(IDC_SCAN_RESULT_COUNT);
        MoveTo(count, m_resultsCountRect);
        if (count) ::ShowWindow(count, IsEmpty(m_resultsCountRect) ? SW_HIDE : SW_SHOW);
        ClearResultTree();
        SetCountAlignment(m_resultsCountAlignment);
        ShowControl(IDC_SCAN_CHECK_ALL, Uses(kUsesCheckAll));
        ShowControl(IDC_SCAN_IGNORE_SELECTED, true);
        LogMessage(app->GetLog(), "Building result tree.");
        std::vector<std::string> categories;
        for (const ScanResult& result : results) {
            bool seen = false;
            for (const std::string& category : categories) seen = seen || category == result.category;
            if (!seen) categories.push_back(result.category);
        }
        for (const std::string& category : categories) BuildResultTree(category, results);
        // Every object starts checked, so the first "Check/Uncheck All" unchecks.
        m_checkToggle = false;
        if (m_resultsSkin) SetBitmap(m_resultsSkin);
        SendMessage(WM_SETREDRAW, TRUE);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ShowControl(IDC_SCAN_RESULTS_PICTURE, true);
    }
    OfferAutomaticUpdates();
}

void ScanningProcess::BuildResultTree(const std::string& category, const std::vector<ScanResult>& results) {
    HTREEITEM categoryItem = nullptr;
    for (size_t index = 0; index < results.size(); ++index) {
        const ScanResult& result = results[index];
        if (result.category != category) continue;
        if (!categoryItem) {
            categoryItem = m_tree.InsertItem(category.c_str(), 0, 0, TVI_ROOT, TVI_LAST);
            m_tree.SetItemBold(categoryItem);
            m_groups.push_back(ResultCategoryGroup{categoryItem, {}});
        }
        HTREEITEM nameItem = m_tree.GetChildItem(categoryItem);
        while (nameItem && m_tree.GetItemText(nameItem) != result.threatName)
            nameItem = m_tree.GetNextSiblingItem(nameItem);
        if (!nameItem) {
            nameItem = m_tree.InsertItem(result.threatName.c_str(), 0, 0, categoryItem, TVI_LAST);
            if (m_threatWindow) {
                auto link = std::make_unique<CHyperLink>();
                if (link->CreateEx(0, "STATIC", "View Threat Info", WS_CHILD | SS_NOTIFY, RECT{0, 0, 100, 15},
                                   m_tree, kLinkId)) {
                    link->SetURL(std::to_string(index).c_str());
                    link->SetLinkFont(m_linkFont.get());
                    link->ModifyLinkStyle(
                        0, CHyperLink::kUnderline | CHyperLink::kHoverColour | CHyperLink::kFitToText);
                    link->SetClickCallback([this](const std::string& address) { OnViewThreatInfo(address); },
                                           FALSE);
                    m_tree.AttachItemWindow(nameItem, link.release(), TRUE);
                }
            }
        }
        const int image = ObjectImage(result);
        HTREEITEM objectItem = m_tree.InsertItem(result.location.c_str(), image, image, nameItem, TVI_LAST);
        if (EqualsNoCase(result.category, "spyware")) m_tree.SetItemTextColor(nameItem, kSpywareColour);
        m_tree.SetItemData(objectItem, index);
        m_groups.back().entries.push_back(ResultTreeEntry{nameItem, objectItem, static_cast<int>(index)});
        m_tree.Expand(nameItem, TVE_EXPAND);
        m_tree.Expand(objectItem, TVE_EXPAND);
    }
    if (categoryItem) {
        m_tree.Expand(categoryItem, TVE_EXPAND);
        m_tree.SetCheckRecursive(categoryItem, TRUE);
    }
}

void ScanningProcess::ClearResultTree() {
    m_groups.clear();
    if (m_tree.GetSafeHwnd()) m_tree.DeleteAllItems();
}

// The Automatic Updates question after a scheduled scan: asked only when the
// engine could read the level and it is "0" (off). The check box is kept
// whatever the answer.
void ScanningProcess::OfferAutomaticUpdates() {
    CQuellivarnoApp* app = App();
    qv::bridge::IKYR* engine = app ? app->GetEngine() : nullptr;
    if (!engine || engine->GetOptionInt("OptScheduleScan") == 0) return;
    HMODULE kernel = GetModuleHandleA("kernel32");
    using Verify = BOOL(WINAPI*)(LPOSVERSIONINFOEXA, DWORD, DWORDLONG);
    using Condition = ULONGLONG(WINAPI*)(ULONGLONG, DWORD, BYTE);
    const auto verify =
        reinterpret_cast<Verify>(reinterpret_cast<void*>(GetProcAddress(kernel, "VerifyVersionInfoA")));
    const auto condition =
        reinterpret_cast<Condition>(reinterpret_cast<void*>(GetProcAddress(kernel, "VerSetConditionMask")));
    if (!verify || !condition) return;
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 5;
    version.dwMinorVersion = 0;
    version.wServicePackMajor = 3;
    ULONGLONG mask = condition(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = condition(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = condition(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    if (!verify(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask)) return;
    if (app->GetProfileInt(kSettings, "WindowsUpdate", 0) != 0) return;
    if (engine->Eval("GetAutoUpdateLevel") != TCL_OK || Trimmed(engine->GetResult()) != "0") return;
    int doNotAsk = 0;
    const int answer = qv::ui::SkinMessageBoxWithCheck(
        ::GetAncestor(m_hWnd, GA_ROOT),
        "Windows Automatic Update is currently disabled.\nThis makes your system vulnerable to malicious "
        "software.\nWould you like to enable it?",
        "Enable Automatic Update", MB_YESNO, "Do not show this again.", &doNotAsk);
    if (answer == IDYES) engine->Eval("SetAutoUpdateLevel 1");
    app->WriteProfileInt(kSettings, "WindowsUpdate", doNotAsk ? 1 : 0);
}

// --- the results view's commands ---

BOOL ScanningProcess::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_SCAN_STOP:
                ConfirmStopScan(1);
                return TRUE;
            case IDC_SCAN_CHECK_ALL:
                ToggleAllChecks();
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

void ScanningProcess::ToggleAllChecks() {
    for (const ResultCategoryGroup& group : m_groups)
        m_tree.SetCheckRecursive(group.categoryItem, m_checkToggle ? TRUE : FALSE);
    m_checkToggle = !m_checkToggle;
}

void ScanningProcess::OnViewThreatInfo(const std::string& address) {
    CQuellivarnoApp* app = App();
    if (!app || !m_threatWindow) return;
    if (address.empty() || address.find_first_not_of("0123456789") != std::string::npos) return;
    errno = 0;
    const unsigned long index = std::strtoul(address.c_str(), nullptr, 10);
    if (errno == ERANGE) return;
    const std::vector<ScanResult> results = app->CopyResults();
    if (index >= results.size()) return;
    const ScanResult& result = results[index];
    if (result.threatLevel == 0) return;
    m_threatWindow->ShowThreat(result.threatName, result.category, result.threatLevel, result.definitionId);
}

void ScanningProcess::OnIgnoreSelected() {
    CQuellivarnoApp* app = App();
    qv::bridge::IKYR* engine = app ? app->GetEngine() : nullptr;
    if (!engine) return;
    CConfirmIgnoreDlg question(app->GetMainWindow(), app->GetProductName());
    if (question.DoModal() != 1) return;

    LogMessage(app->GetLog(), "Ignoring items: ");
    // The rows show the result's category, threat name and location; those are
    // taken from the result itself, whatever their length.
    const std::vector<ScanResult> results = app->CopyResults();
    for (const ResultCategoryGroup& group : m_groups) {
        for (const ResultTreeEntry& entry : group.entries) {
            if (!entry.objectItem || !m_tree.GetCheck(entry.objectItem)) continue;
            if (entry.resultIndex < 0 || static_cast<size_t>(entry.resultIndex) >= results.size()) continue;
            const ScanResult& result = results[static_cast<size_t>(entry.resultIndex)];
            const std::string& object = result.location;
            const std::string item = result.category + "|" + result.threatName + "|" + object;
            engine->Eval(("IgnoreItem \"" + qv::bridge::TclEscape(item) + "\";").c_str());
            if (PathIsDirectoryA(object.c_str()))
                engine->Eval(("IgnoreItem \"" + qv::bridge::TclEscape(item + "\\*") + "\";").c_str());
        }
    }
    RemoveCheckedTreeItems();
    app->Services().SaveIgnoreList(*app);
    SelectHomePage();
    if (engine->GetOptionInt("OptScanAfterRestart") != 0 && engine->GetOptionInt("OptScheduleScan") == 0 &&
        app->GetMainWindow())
        app->GetMainWindow()->EndDialog(0);
}

void ScanningProcess::RemoveCheckedTreeItems() {
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        for (auto entry = group->entries.begin(); entry != group->entries.end();) {
            if (entry->objectItem && m_tree.GetCheck(entry->objectItem)) {
                m_tree.DeleteItem(entry->objectItem);
                if (!m_tree.GetChildItem(entry->nameItem)) m_tree.DeleteItem(entry->nameItem);
                entry = group->entries.erase(entry);
            } else {
                ++entry;
            }
        }
        if (!m_tree.GetChildItem(group->categoryItem)) {
            m_tree.DeleteItem(group->categoryItem);
            group = m_groups.erase(group);
        } else {
            ++group;
        }
    }
    m_tree.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// The quarantine run of the checked objects. What is checked is read here, on
// the page's thread, before the run's worker starts: the worker sees only this
// snapshot and never the tree.
void ScanningProcess::OnQuarantineSelected() {
    CQuellivarnoApp* app = App();
    if (!app) return;
    const std::vector<ScanResult> results = app->CopyResults();
    std::vector<qv::app::CheckedFinding> checked;
    for (const ResultCategoryGroup& group : m_groups) {
        for (const ResultTreeEntry& entry : group.entries) {
            if (!entry.objectItem || m_tree.GetCheck(entry.objectItem) != 1) continue;
            if (entry.resultIndex < 0 || static_cast<size_t>(entry.resultIndex) >= results.size()) continue;
            checked.push_back({entry.resultIndex, results[static_cast<size_t>(entry.resultIndex)].removal});
        }
    }
    m_restartPending = false;
    QuarantineRun run(*app);
    run.SetClearFindings([this] {
        ClearResultTree();
        ResetScanStatistics();
    });
    m_restartPending = run.Run(std::move(checked)).restartPending;
}
