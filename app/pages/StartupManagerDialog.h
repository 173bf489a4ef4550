// StartupManagerDialog: the startup-program manager (page 6): lists the programs that
// start with Windows, switches checked ones off and back on, runs one.
// This version carries the page's template and skin; the page's list and
// actions are still to come. Its Cancel button goes back to the home page.
#pragma once

#include "ui/SubDialog.h"

class StartupManagerDialog : public CSubDialog {
  public:
    explicit StartupManagerDialog(CWnd* container);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
