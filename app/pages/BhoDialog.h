// BhoDialog: the browser-helper-object manager (page 5): lists the browser
// helper objects of the machine and the user, switches checked ones off and
// back on.
// This version carries the page's template and skin; the page's list and
// actions are still to come. Its Cancel button goes back to the home page.
#pragma once

#include "ui/SubDialog.h"

class BhoDialog : public CSubDialog {
  public:
    explicit BhoDialog(CWnd* container);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
