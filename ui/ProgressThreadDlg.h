// CProgressThreadDlg: the modal, skinned progress window of a worker.
//
// The owner gives it a worker; when the dialog is shown it starts the worker on
// a thread of its own (apartment-threaded COM, through the bridge's thread
// start). The worker reports through the dialog (status line, detail text,
// bar), polls IsCancelled, and ends the dialog exactly once with Finish; the
// owner's DoModal returns that value:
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
// Threads: the worker-side operations act on the dialog's windows, which
// belong to the interface thread: texts through window-text calls, the status
// colour and the finish posted, never sent.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "framework/Button.h"
#include "framework/Gdi.h"
#include "framework/ProgressCtrl.h"
#include "framework/Static.h"
#include "ui/BitmapDialog.h"
#include "ui/RichLabel.h"

class CProgressThreadDlg;

// The work: runs on the worker thread; returns the thread's exit code.
using ProgressWorker = std::function<DWORD(CProgressThreadDlg* dialog)>;
// Asked when the user presses Cancel: true means cancel really.
using CancelConfirm = std::function<bool(CProgressThreadDlg* dialog)>;

// Posted by Finish: lParam is the result.
constexpr UINT WM_PROGRESS_FINISH = 0x0A10;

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

    // Shared defaults (set at start-up).
    static void SetDefaultSkinBitmap(UINT id);
    static void SetDefaultBarBitmap(UINT id);
    static void SetDefaultStatusLabel(const RECT& rect, COLORREF color);

    // --- worker side ---
    void SetStatusText(const char* text);
    void SetDetailText(const char* text);
    // Stores the range; nothing is redrawn.
    virtual void SetRange(int low, int high);
    // Resizes the bar's fill for `position`.
    virtual void SetPos(int position);
    bool IsCancelled() const { return m_cancelled.load(); }
    void* GetUserData() const { return m_userData; }
    void EnableCancel(BOOL enable);
    // Ends the dialog with `result` (posted); call exactly once, last.
    void Finish(int result);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    LRESULT OnFinishMessage(WPARAM wParam, LPARAM lParam);

    RichLabelCtrl m_statusLabel;
    RichLabelCtrl m_detailLabel;
    CProgressCtrl m_barFrame;
    CStatic m_barFill;
    CButton m_cancelButton;

  private:
    void StartWorker();

    qv::framework::Bitmap m_barBitmap;
    void* m_userData;
    std::atomic<bool> m_cancelled{false};
    ProgressWorker m_worker;
    CancelConfirm m_confirm;
    int m_low = 0;
    int m_high = 100;
    int m_offset = 0;  // position - low
    bool m_workerStarted = false;
};
