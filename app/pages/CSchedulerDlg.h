// CSchedulerDlg: the scan scheduler (page 11), a popup page: sets up, changes
// and removes the scheduled scan.
// This version carries the window's template and skin; its content is still
// to come. Its close buttons hide it.
#pragma once

#include "ui/SubDialog.h"

class CSchedulerDlg : public CSubDialog {
  public:
    explicit CSchedulerDlg(CWnd* container);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    // It opens centred over the main window.
    void OnShowWindow(BOOL show, UINT status) override;
};
