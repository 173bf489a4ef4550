// CProgressThreadDlg: the modal, skinned progress window of a worker.
//
// The owner gives it a worker; when the dialog is shown it starts the worker on
// a thread of its own (apartment-threaded COM). The worker reports through its
// ProgressReport (status line, detail text, bar), polls IsCancelled, and ends
// the dialog exactly once with Finish; the owner's DoModal returns that value,
// or -1 when the window could not be made or the worker could not be started:
//
//   DWORD Download(ProgressReport* progress) {
//       progress->SetStatusText("Downloading");
//       for (int i = 0; i <= 100 && !progress->IsCancelled(); ++i) progress->SetPos(i);
//       progress->Finish(progress->IsCancelled() ? 0 : 1);
//       return 0;
//   }
//   CProgressThreadDlg progress(Download, address, mainWindow, ConfirmStop);
//   INT_PTR result = progress.DoModal();
//
// Cancel only sets the cancelled flag (after the confirm callback agrees); the
// dialog stays open until the worker finishes. Escape does nothing.
//
// The dialog owns its worker's thread. Every way out of DoModal (Finish, an
// EndDialog from elsewhere, a WM_QUIT that ends the loop early) sets the
// cancelled flag and waits for the worker to end, serving the messages other
// threads send meanwhile, for at most the stop limit (kWorkerStopLimitMs). A
// worker that outlives the limit is logged and let go: the dialog and the
// worker share the ProgressReport, which each holds, so the worker reports
// into it harmlessly (nothing is shown or posted once its dialog has let it
// go) and never into the dialog, which may be gone. WorkerOutlivedItsStop
// tells the owner so, whose data the worker may still use: what a worker
// reads and writes is to be held by the worker itself (a shared object its
// function holds), not borrowed from the owner's stack.
//
// Threads. The worker is started by the host's starter (SetDefaultWorkerStarter:
// the program's starts it through its engine client, so it evaluates engine
// commands in an interpreter, or over a pipe, of its own and never borrows the
// interface thread's). A host without one (the toolkit's own tests) has it
// started by the toolkit's own thread start (ui/ToolkitThreads.h).
// The worker-side operations never touch a window: they store what is to be
// shown and post one update message to the dialog, whose thread changes the
// labels, the bar and the Cancel button. Calls made close together are shown
// together; what is shown is always the newest of each.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/Handle.h"
#include "framework/Gdi.h"
#include "framework/ProgressCtrl.h"
#include "framework/Static.h"
#include "ui/BitmapDialog.h"
#include "ui/RichLabel.h"
#include "ui/SkinButton.h"
#include "ui/ToolkitThreads.h"

class CProgressThreadDlg;
class ProgressReport;

// The work: runs on the worker thread; returns the thread's exit code.
using ProgressWorker = std::function<DWORD(ProgressReport* progress)>;
// Asked when the user presses Cancel: true means cancel really.
using CancelConfirm = std::function<bool(CProgressThreadDlg* dialog)>;

// Posted by Finish: lParam is the result.
constexpr UINT WM_PROGRESS_FINISH = 0x0A10;
// Posted by the worker-side operations: show what they stored.
constexpr UINT WM_PROGRESS_UPDATE = 0x0A11;

namespace qv::ui {

// The width of the bar's fill: innerWidth x (position - low) / (high - low),
// limited to [0, innerWidth] and truncated. An empty range fills everything
// for a position above low and nothing otherwise.
int ProgressFillWidth(int innerWidth, int low, int high, int position);

}  // namespace qv::ui

// What a progress dialog and its worker share, one per run of a worker: the
// worker's operations store here and post to the dialog's window while the
// dialog holds it. Any thread; nothing here waits for the interface thread.
class ProgressReport {
  public:
    explicit ProgressReport(void* userData) : m_userData(userData) {}
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    void SetStatusText(const char* text);
    void SetDetailText(const char* text);
    // Stores the range (the bar takes it with the next SetPos).
    void SetRange(int low, int high);
    // Moves the bar's fill to `position` in the range.
    void SetPos(int position);
    bool IsCancelled() const { return m_cancelled.load(); }
    void* GetUserData() const { return m_userData; }
    void EnableCancel(BOOL enable);
    // Ends the dialog with `result` (posted); call exactly once, last.
    void Finish(int result);
    // The range and position as the worker last set them.
    int GetRangeLow() const { return m_low.load(); }
    int GetRangeHigh() const { return m_high.load(); }
    int GetPos() const { return m_low.load() + m_offset.load(); }

  private:
    friend class CProgressThreadDlg;

    // What the worker asked to show, waiting for the interface thread.
    struct Pending {
        bool status = false;
        std::string statusText;
        bool detail = false;
        std::string detailText;
        bool position = false;
        bool range = false;
        int fillLow = 0, fillHigh = 100, fillPosition = 0;
        bool cancel = false;
        BOOL cancelEnabled = TRUE;
    };

    // The dialog's window that is shown what is stored; null: none (any more).
    void Attach(HWND window);
    void Detach();
    void Cancel() { m_cancelled = true; }
    Pending Take();
    // Posts `message` to the attached window (under the lock, so never to a
    // window the dialog has let go of); the update message once until taken.
    void Post(UINT message, LPARAM lParam);

    void* const m_userData;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_low{0};
    std::atomic<int> m_high{100};
    std::atomic<int> m_offset{0};  // position - low
    std::mutex m_lock;
    HWND m_window = nullptr;
    Pending m_pending;
    bool m_updatePosted = false;
};

class CProgressThreadDlg : public CBitmapDialog {
  public:
    CProgressThreadDlg(ProgressWorker worker, void* userData, HWND parent, CancelConfirm confirm = nullptr);
    ~CProgressThreadDlg() override;

    // How long a way out of DoModal waits for the cancelled worker.
    static constexpr DWORD kWorkerStopLimitMs = 30000;
    // The stop limit of the dialogs made from here on (kWorkerStopLimitMs
    // unless set; the tests shorten it).
    static void SetDefaultWorkerStopLimit(DWORD limitMs);

    // Runs the dialog and its worker; the worker has ended when this returns
    // unless it outlived the stop limit (logged; WorkerOutlivedItsStop).
    INT_PTR DoModal() override;
    // True when the last worker was let go still running.
    bool WorkerOutlivedItsStop() const { return m_workerOutlived; }

    // Shared defaults (set at start-up).
    static void SetDefaultSkinBitmap(UINT id);
    static void SetDefaultBarBitmap(UINT id);
    static void SetDefaultStatusLabel(const RECT& rect, COLORREF color);
    // The Cancel button's pictures (as CxSkinButton::SetSkin takes them) and place.
    static void SetDefaultCancelButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultCancelButtonRect(const RECT& rect);
    // What starts every dialog's worker (the host's engine client, whose
    // threads evaluate engine commands); empty: the toolkit's own thread start.
    // The host clears it before what it uses goes.
    static void SetDefaultWorkerStarter(qv::ui::ThreadStarter starter);

    // The run's state as the worker last set it (interface thread).
    bool IsCancelled() const { return m_report && m_report->IsCancelled(); }
    void* GetUserData() const { return m_userData; }
    int GetRangeLow() const { return m_report ? m_report->GetRangeLow() : 0; }
    int GetRangeHigh() const { return m_report ? m_report->GetRangeHigh() : 100; }
    int GetPos() const { return m_report ? m_report->GetPos() : 0; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    LRESULT OnFinishMessage(WPARAM wParam, LPARAM lParam);
    // Shows what the worker stored (interface thread).
    void OnUpdateMessage();
    // After the worker's range or position was shown (interface thread).
    virtual void OnProgressShown() {}
    // The dialog's own reports, shown as the worker's are (interface thread,
    // from OnInitDialog on).
    void SetStatusText(const char* text);
    void SetDetailText(const char* text);
    void SetPos(int position);
    // The worker of the runs from here on (before DoModal, or in OnInitDialog).
    void SetWorker(ProgressWorker worker) { m_worker = std::move(worker); }

    RichLabelCtrl m_statusLabel;
    RichLabelCtrl m_detailLabel;
    CProgressCtrl m_barFrame;
    CStatic m_barFill;
    CxSkinButton m_cancelButton;

  private:
    void StartWorker();
    // Cancels a worker that still runs and waits for it (bounded, serving sent
    // messages); the thread's handle and the report go either way.
    void StopWorker();

    qv::framework::Bitmap m_barBitmap;
    void* m_userData;
    ProgressWorker m_worker;
    CancelConfirm m_confirm;
    DWORD m_stopLimitMs;
    bool m_workerStarted = false;
    bool m_workerOutlived = false;
    qv::KernelHandle m_workerThread;
    std::shared_ptr<ProgressReport> m_report;
};
