// CUpdateDlg: the update page (page 12), a popup page that shows a waiting
// animation while the program looks for updates.
// This version carries the window's template and skin; its content is still
// to come. Its close buttons hide it.
#pragma once

#include "ui/SubDialog.h"

class CUpdateDlg : public CSubDialog {
  public:
    explicit CUpdateDlg(CWnd* container);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
