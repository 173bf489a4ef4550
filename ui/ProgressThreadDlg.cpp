#include "ui/ProgressThreadDlg.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "common/DiagnosticLog.h"
#include "common/Handle.h"
#include "framework/Thread.h"
#include "resources/ResourceIds.h"
#include "ui/SkinMessageDlg.h"
#include "ui/ToolkitThreads.h"

namespace {

constexpr COLORREF kKeyColor = RGB(255, 0, 255);

struct ProgressDefaults {
    UINT skinId = 0;
    UINT barId = 0;
    RECT statusRect{8, 3, 191, 19};
    COLORREF statusColor = RGB(255, 255, 255);
    qv::ui::ButtonSkinIds cancel;
    // Below the bar, right-aligned with it, so the two never overlap.
    RECT cancelRect{358, 122, 431, 145};
};
ProgressDefaults g_defaults;
std::mutex g_starterLock;
qv::ui::ThreadStarter g_starter;  // under g_starterLock

constexpr RECT kDetailRect{74, 41, 386, 75};

void Place(CWnd& control, const RECT& r) {
    control.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

std::atomic<DWORD> g_stopLimitMs{CProgressThreadDlg::kWorkerStopLimitMs};

// What the worker thread runs: its own copy of the worker and its share of the
// report, so the dialog may go whenever it lets the worker go.
struct WorkerRun {
    ProgressWorker worker;
    std::shared_ptr<ProgressReport> report;
};

unsigned RunWorker(void* parameter) {
    std::unique_ptr<WorkerRun> run(static_cast<WorkerRun*>(parameter));
    return run->worker(run->report.get());
}

}  // namespace

namespace qv::ui {

int ProgressFillWidth(int innerWidth, int low, int high, int position) {
    if (innerWidth <= 0) return 0;
    if (high == low) return position > low ? innerWidth : 0;
    double fill = static_cast<double>(innerWidth) * (static_cast<double>(position) - low) /
                  (static_cast<double>(high) - low);
    fill = std::clamp(fill, 0.0, static_cast<double>(innerWidth));
    return static_cast<int>(fill);
}

}  // namespace qv::ui

void CProgressThreadDlg::SetDefaultSkinBitmap(UINT id) {
    g_defaults.skinId = id;
}
void CProgressThreadDlg::SetDefaultBarBitmap(UINT id) {
    g_defaults.barId = id;
}
void CProgressThreadDlg::SetDefaultStatusLabel(const RECT& rect, COLORREF color) {
    g_defaults.statusRect = rect;
    g_defaults.statusColor = color;
}
void CProgressThreadDlg::SetDefaultCancelButtonSkin(UINT normal, UINT down, UINT over, UINT disabled,
                                                    UINT mask) {
    g_defaults.cancel = {normal, down, over, disabled, mask};
}
void CProgressThreadDlg::SetDefaultCancelButtonRect(const RECT& rect) {
    g_defaults.cancelRect = rect;
}
void CProgressThreadDlg::SetDefaultWorkerStarter(qv::ui::ThreadStarter starter) {
    std::lock_guard<std::mutex> guard(g_starterLock);
    g_starter = std::move(starter);
}
void CProgressThreadDlg::SetDefaultWorkerStopLimit(DWORD limitMs) {
    g_stopLimitMs = limitMs;
}

void ProgressReport::Attach(HWND window) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_window = window;
}

void ProgressReport::Detach() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_window = nullptr;
}

ProgressReport::Pending ProgressReport::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Cleared while taking: what the worker stores from here on posts again.
    m_updatePosted = false;
    Pending pending = std::move(m_pending);
    m_pending = Pending{};
    return pending;
}

void ProgressReport::Post(UINT message, LPARAM lParam) {
    // Called with m_lock held.
    if (!m_window) return;
    if (message == WM_PROGRESS_UPDATE) {
        if (m_updatePosted) return;
        m_updatePosted = ::PostMessageA(m_window, message, 0, lParam) != FALSE;
        return;
    }
    ::PostMessageA(m_window, message, 0, lParam);
}

void ProgressReport::SetStatusText(const char* text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.status = true;
    m_pending.statusText = text ? text : "";
    Post(WM_PROGRESS_UPDATE, 0);
}

void ProgressReport::SetDetailText(const char* text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.detail = true;
    m_pending.detailText = text ? text : "";
    Post(WM_PROGRESS_UPDATE, 0);
}

void ProgressReport::SetRange(int low, int high) {
    m_low = low;
    m_high = high;
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.range = true;
    Post(WM_PROGRESS_UPDATE, 0);
}

void ProgressReport::SetPos(int position) {
    const int low = m_low.load();
    m_offset = position - low;
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.position = true;
    m_pending.fillLow = low;
    m_pending.fillHigh = m_high.load();
    m_pending.fillPosition = position;
    Post(WM_PROGRESS_UPDATE, 0);
}

void ProgressReport::EnableCancel(BOOL enable) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.cancel = true;
    m_pending.cancelEnabled = enable;
    Post(WM_PROGRESS_UPDATE, 0);
}

void ProgressReport::Finish(int result) {
    std::lock_guard<std::mutex> guard(m_lock);
    Post(WM_PROGRESS_FINISH, static_cast<LPARAM>(result));
}

CProgressThreadDlg::CProgressThreadDlg(ProgressWorker worker, void* userData, HWND parent,
                                       CancelConfirm confirm)
    : CBitmapDialog(IDD_PROGRESS_THREAD),
      m_userData(userData),
      m_worker(std::move(worker)),
      m_confirm(std::move(confirm)),
      m_stopLimitMs(g_stopLimitMs.load()) {
    SetParentWindow(parent);
}

CProgressThreadDlg::~CProgressThreadDlg() {
    StopWorker();
}

INT_PTR CProgressThreadDlg::DoModal() {
    struct StopOnReturn {
        CProgressThreadDlg* dialog;
        ~StopOnReturn() { dialog->StopWorker(); }
    } stop{this};
    return CBitmapDialog::DoModal();
}

void CProgressThreadDlg::StopWorker() {
    if (!m_workerThread) return;
    if (WaitForSingleObject(m_workerThread.get(), 0) != WAIT_OBJECT_0) {
        m_report->Cancel();
        if (!qv::framework::WaitServingSentMessages(m_workerThread.get(), m_stopLimitMs)) {
            qv::diag::Log(
                "Progress dialog: the worker did not end within %lu ms of its cancel; it is let go and "
                "reports to nothing from here on.",
                m_stopLimitMs);
            m_workerOutlived = true;
        }
    }
    // The worker keeps its share of the report; this dialog shows nothing more of it.
    m_report->Detach();
    m_workerThread.reset();
}

void CProgressThreadDlg::DoDataExchange(CDataExchange* dx) {
    CBitmapDialog::DoDataExchange(dx);
    BindControl(dx, IDC_STATUS_LABEL, m_statusLabel);
    BindControl(dx, IDC_DETAIL_LABEL, m_detailLabel);
    BindControl(dx, IDC_BAR_FRAME, m_barFrame);
    BindControl(dx, IDC_BAR_FILL, m_barFill);
    BindControl(dx, IDCANCEL, m_cancelButton);
}

BOOL CProgressThreadDlg::OnInitDialog() {
    m_workerStarted = false;  // one worker per showing of a new window
    // A report of its own for every window: a worker let go earlier keeps its own.
    if (m_report) m_report->Detach();
    m_report = std::make_shared<ProgressReport>(m_userData);
    m_report->Attach(m_hWnd);
    m_workerOutlived = false;
    CBitmapDialog::OnInitDialog();  // icon and the controls' binding
    if (g_defaults.skinId) SetBitmap(g_defaults.skinId);
    SetShaped(TRUE);
    SetTransparentColor(kKeyColor);
    ApplyRegion();
    CenterWindow(GetParentWindow());

    m_barBitmap.reset();
    if (g_defaults.barId) {
        m_barBitmap.reset(static_cast<HBITMAP>(LoadImageA(
            qv::framework::ResourceModule(), MAKEINTRESOURCEA(g_defaults.barId), IMAGE_BITMAP, 0, 0, 0)));
    }
    m_barFill.SetBitmap(m_barBitmap.get());

    // The frame is centred in the skin (or the client area without one); the fill
    // starts empty inside the frame's border.
    SIZE skin = qv::framework::BitmapSize(GetBitmap());
    int areaWidth = skin.cx > 0 ? skin.cx : GetClientRect().right;
    RECT frame = m_barFrame.GetRectInParent();
    int frameHeight = frame.bottom - frame.top;
    m_barFrame.MoveWindow(frame.left, frame.top, std::max(0, static_cast<int>(areaWidth - 2 * frame.left)),
                          frameHeight);
    m_barFill.MoveWindow(frame.left + 1, frame.top + 1, 0, std::max(0, frameHeight - 2));

    if (skin.cx > 0)
        SetWindowPos(nullptr, 0, 0, skin.cx, skin.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    Place(m_statusLabel, g_defaults.statusRect);
    m_statusLabel.SetTextColor(g_defaults.statusColor, FALSE);  // on the skin's title band
    Place(m_detailLabel, kDetailRect);
    const qv::ui::ButtonSkinIds& cancel = g_defaults.cancel;
    if (cancel.normal) {
        m_cancelButton.SetOwnerDraw(true);
        m_cancelButton.SetSkin(cancel.normal, cancel.down, cancel.over, cancel.disabled, cancel.mask, 0, 0,
                               0);
        m_cancelButton.SetWindowText("");  // the pictures carry the label
    }
    Place(m_cancelButton, g_defaults.cancelRect);
    m_cancelButton.SetFocus();
    m_barFrame.ShowWindow(SW_SHOW);
    return FALSE;  // the focus is set
}

void CProgressThreadDlg::OnShowWindow(BOOL show, UINT status) {
    if (show && !m_workerStarted) {
        m_workerStarted = true;
        m_cancelButton.EnableWindow(TRUE);
        StartWorker();
    }
    CBitmapDialog::OnShowWindow(show, status);
}

void CProgressThreadDlg::StartWorker() {
    auto* run = m_worker ? new (std::nothrow) WorkerRun{m_worker, m_report} : nullptr;
    if (run) {
        // The thread owns the run from here on; the dialog owns the thread.
        qv::ui::ThreadStarter starter;
        {
            std::lock_guard<std::mutex> guard(g_starterLock);
            starter = g_starter;
        }
        qv::KernelHandle thread(starter ? starter(&RunWorker, run)
                                        : qv::ui::StartToolkitThread(&RunWorker, run));
        if (thread) {
            m_workerThread = std::move(thread);
            return;
        }
    }
    qv::diag::Log("Progress dialog: the worker cannot be started (error %lu)", GetLastError());
    m_report->Detach();
    delete run;
    EndDialog(-1);
}

void CProgressThreadDlg::SetStatusText(const char* text) {
    if (m_report) m_report->SetStatusText(text);
}
void CProgressThreadDlg::SetDetailText(const char* text) {
    if (m_report) m_report->SetDetailText(text);
}
void CProgressThreadDlg::SetPos(int position) {
    if (m_report) m_report->SetPos(position);
}

void CProgressThreadDlg::OnUpdateMessage() {
    if (!m_report) return;
    const ProgressReport::Pending pending = m_report->Take();
    if (pending.status) {
        m_statusLabel.SetWindowText(pending.statusText.c_str());
        m_statusLabel.SetTextColor(g_defaults.statusColor, TRUE);
    }
    if (pending.detail) m_detailLabel.SetWindowText(pending.detailText.c_str());
    if (pending.position) {
        RECT frame = m_barFrame.GetRectInParent();
        int inner = (frame.right - frame.left) - 2;
        int fill = qv::ui::ProgressFillWidth(inner, pending.fillLow, pending.fillHigh, pending.fillPosition);
        m_barFill.MoveWindow(frame.left + 1, frame.top + 1, fill,
                             std::max(0, static_cast<int>(frame.bottom - frame.top) - 2));
        m_barFill.Invalidate(FALSE);
    }
    if (pending.cancel) m_cancelButton.EnableWindow(pending.cancelEnabled);
    if (pending.position || pending.range) OnProgressShown();
}

void CProgressThreadDlg::OnCancel() {
    if (!m_report) return;
    if (m_confirm ? m_confirm(this) : true) m_report->Cancel();
}

LRESULT CProgressThreadDlg::OnFinishMessage(WPARAM, LPARAM lParam) {
    EndDialog(static_cast<int>(lParam));
    return 0;
}

LRESULT CProgressThreadDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PROGRESS_FINISH) return OnFinishMessage(wParam, lParam);
    if (message == WM_NCDESTROY && m_report) m_report->Detach();  // never posts to a later window
    if (message == WM_PROGRESS_UPDATE) {
        OnUpdateMessage();
        return 0;
    }
    return CBitmapDialog::WindowProc(message, wParam, lParam);
}
