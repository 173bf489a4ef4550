// CProgressThreadDlg: the modal, skinned progress window of a worker.
//
// The owner gives it a worker; when the dialog is shown it starts the worker on
// a thread of its own (apartment-threaded COM). The worker reports through the
// dialog (status line, detail text, bar), polls IsCancelled, and ends the
// dialog exactly once with Finish; the owner's DoModal returns that value, or
// -1 when the window could not be made or the worker could not be started:
//
//   DWORD Download(CProgressThreadDlg* dialog) {
//       dialog->SetStatusText("Downloading");
//       for (int i = 0; i <= 100 && !dialog->IsCancelled(); ++i) dialog->SetPos(i);
//       dialog->Finish(dialog->IsCancelled() ? 0 : 1);
//       return 0;   // the dialog must not be touched after Finish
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
// threads send meanwhile, for at most kWorkerStopLimitMs; so the worker never
// reports into a dialog that is gone. A worker that outlives the limit is
// logged and waited for once more when the dialog is destroyed.
//
// Threads. The worker is started through the engine client's StartThread
// (SetDefaultEngine, set by the program when it has made its engine client), so
// it evaluates engine commands in an interpreter, or over a pipe, of its own and
// never borrows the interface thread's. Only a host without an engine client
// (the toolkit's own tests) starts it through the bridge's plain thread start.
// The worker-side operations never touch a window: they store what is to be
// shown and post one update message to the dialog, whose thread changes the
// labels, the bar and the Cancel button. Calls made close together are shown
// together; what is shown is always the newest of each.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "common/Handle.h"
#include "framework/Gdi.h"
#include "framework/ProgressCtrl.h"
#include "framework/Static.h"
#include "ui/BitmapDialog.h"
#include "ui/RichLabel.h"
#include "ui/SkinButton.h"

namespace qv::bridge {
class IKYR;
}

class CProgressThreadDlg;

// The work: runs on the worker thread; returns the thread's exit code.
using ProgressWorker = std::function<DWORD(CProgressThreadDlg* dialog)>;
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

class CProgressThreadDlg : public CBitmapDialog {
  public:
    CProgressThreadDlg(ProgressWorker worker, void* userData, HWND parent, CancelConfirm confirm = nullptr);
    ~CProgressThreadDlg() override;

    // How long a way out of DoModal waits for the cancelled worker.
    static constexpr DWORD kWorkerStopLimitMs = 30000;

    // Runs the dialog and its worker; the worker has ended when this returns
    // (unless it outlived kWorkerStopLimitMs, which is logged).
    INT_PTR DoModal() override;

    // Shared defaults (set at start-up).
    static void SetDefaultSkinBitmap(UINT id);
    static void SetDefaultBarBitmap(UINT id);
    static void SetDefaultStatusLabel(const RECT& rect, COLORREF color);
    // The Cancel button's pictures (as CxSkinButton::SetSkin takes them) and place.
    static void SetDefaultCancelButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultCancelButtonRect(const RECT& rect);
    // The engine client whose StartThread starts every dialog's worker; null
    // when the host has none. Not owned: the host clears it before the client goes.
    static void SetDefaultEngine(qv::bridge::IKYR* engine);

    // --- worker side (any thread; nothing here waits for the interface thread) ---
    void SetStatusText(const char* text);
    void SetDetailText(const char* text);
    // Stores the range (it takes effect with the next SetPos).
    virtual void SetRange(int low, int high);
    // Moves the bar's fill to `position` in the range.
    virtual void SetPos(int position);
    bool IsCancelled() const { return m_cancelled.load(); }
    void* GetUserData() const { return m_userData; }
    void EnableCancel(BOOL enable);
    // Ends the dialog with `result` (posted); call exactly once, last.
    void Finish(int result);
    // The range and position as the worker last set them.
    int GetRangeLow() const { return m_low.load(); }
    int GetRangeHigh() const { return m_high.load(); }
    int GetPos() const { return m_low.load() + m_offset.load(); }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    LRESULT OnFinishMessage(WPARAM wParam, LPARAM lParam);
    // Shows what the worker stored (interface thread).
    void OnUpdateMessage();

    RichLabelCtrl m_statusLabel;
    RichLabelCtrl m_detailLabel;
    CProgressCtrl m_barFrame;
    CStatic m_barFill;
    CxSkinButton m_cancelButton;

  private:
    void StartWorker();
    // Cancels a worker that still runs and waits for it (bounded, serving sent
    // messages); the thread's handle goes once the thread has ended.
    void StopWorker();
    void PostUpdate();

    // What the worker asked to show, waiting for the interface thread.
    struct Pending {
        bool status = false;
        std::string statusText;
        bool detail = false;
        std::string detailText;
        bool position = false;
        int fillLow = 0, fillHigh = 100, fillPosition = 0;
        bool cancel = false;
        BOOL cancelEnabled = TRUE;
    };

    qv::framework::Bitmap m_barBitmap;
    void* m_userData;
    std::atomic<bool> m_cancelled{false};
    ProgressWorker m_worker;
    CancelConfirm m_confirm;
    std::atomic<int> m_low{0};
    std::atomic<int> m_high{100};
    std::atomic<int> m_offset{0};  // position - low
    bool m_workerStarted = false;
    qv::KernelHandle m_workerThread;
    std::mutex m_pendingLock;
    Pending m_pending;
    std::atomic<bool> m_updatePosted{false};
};
