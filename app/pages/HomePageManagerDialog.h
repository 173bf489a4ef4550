// HomePageManagerDialog: the home page manager (page 10), a popup page: shows and
// changes the start page of the user's browser.
// This version carries the window's template and skin; its content is still
// to come. Its close buttons hide it.
#pragma once

#include "ui/SubDialog.h"

class HomePageManagerDialog : public CSubDialog {
  public:
    explicit HomePageManagerDialog(CWnd* container);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    // It opens centred over the main window.
    void OnShowWindow(BOOL show, UINT status) override;
};
