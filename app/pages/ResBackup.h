// ResBackup: the full registry backup page (page 8): makes a backup of the
// whole registry or restores one.
// This version carries the page's template and skin; the page's list and
// actions are still to come. Its Cancel button goes back to the home page.
#pragma once

#include "ui/SubDialog.h"

class ResBackup : public CSubDialog {
  public:
    explicit ResBackup(CWnd* container);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
