// CClosingDlg: the notice shown when the main window closes: the program keeps
// running in the notification area, and how to shut it down (with an
// illustration of the tray icon's menu). A check box stops the notice for the
// future; the owner reads it after DoModal.
#pragma once

#include <windows.h>

#include <string>

#include "framework/Button.h"
#include "framework/Dialog.h"
#include "framework/Gdi.h"

class CClosingDlg : public CDialog {
  public:
    // `productName` is named in the title and the texts.
    CClosingDlg(CWnd* parent, std::string productName);

    // The check box's state when OK was pressed; false when closed otherwise.
    bool DoNotShowAgain() const { return m_doNotShowAgain; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Every control sits on white: one white brush for all of them.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  protected:
    void OnPaint() override;

  private:
    CButton m_checkBox;
    std::string m_productName;
    bool m_doNotShowAgain = false;
    qv::framework::Brush m_white;
    qv::framework::Font m_font;
};
