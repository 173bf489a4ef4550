// AddRemoveDialog: the Add/Remove Programs editor (page 9): hides checked entries of
// the Add/Remove Programs list and restores them.
// This version carries the page's template and skin; the page's list and
// actions are still to come. Its Cancel button goes back to the home page.
#pragma once

#include "ui/SubDialog.h"

class AddRemoveDialog : public CSubDialog {
  public:
    explicit AddRemoveDialog(CWnd* container);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
