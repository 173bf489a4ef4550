// CSchedulerDlg: the scan scheduler (page 11), a popup page that shows and
// edits the scheduled scan's one trigger (app/ScanTask.h): off, every N days,
// or weekly on chosen days, from a start date at a time of day. It reads the
// job when it is made (once per start of the program) and writes it on OK.
//
// OK keeps an every-N-days interval that no label names when no label was
// chosen, refuses a weekly scan without a day, and reports a job it could not
// write; only a job written (or removed) closes the page.
#pragma once

#include "app/ScanTask.h"
#include "framework/ComboBox.h"
#include "framework/DateTimeCtrl.h"
#include "ui/SubDialog.h"

namespace qv::app {
class PageHost;
}

class CSchedulerDlg : public CSubDialog {
  public:
    // The interval labels and the number of days each names.
    struct IntervalLabel {
        const char* text;
        WORD days;
    };
    static const IntervalLabel kIntervals[29];

    CSchedulerDlg(CWnd* container, qv::app::PageHost& host);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Reads the job into the controls (the state without a job when there is
    // none or it cannot be read).
    void LoadJob();
    // OK: writes, changes or removes the job as the controls say; true when the
    // page closed.
    bool Apply();

  protected:
    // It opens centred over the main window.
    void OnShowWindow(BOOL show, UINT status) override;

  private:
    void SelectWeekly(bool weekly);
    void ShowNoJob();
    WORD DayMask() const;
    void SetDayMask(WORD mask);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    // A message over the page; `style` names its sign (a failure: MB_ICONHAND).
    void Report(const char* text, UINT style = MB_OK);

    qv::app::PageHost& m_host;
    CComboBox m_interval;
    CDateTimeCtrl m_date;
    CDateTimeCtrl m_time;
    // The every-N-days interval of the loaded job (kept when no label is chosen).
    WORD m_loadedInterval = 0;
};
