// CClosingDlg: the notice shown when the main window closes: the program keeps
// running in the notification area, and how to shut it down (with an
// illustration of the tray icon's menu). It is skinned like the program's
// message boxes. A check box stops the notice for the future; the owner reads
// it after DoModal. OK (or Enter) ends it with IDOK; Escape and closing the
// window end it with IDCANCEL and leave the check box unread.
#pragma once

#include <windows.h>

#include <string>

#include "framework/Button.h"
#include "framework/Gdi.h"
#include "ui/BitmapDialog.h"
#include "ui/SkinButton.h"

class CClosingDlg : public CBitmapDialog {
  public:
    // `productName` is named in the title and the texts.
    CClosingDlg(CWnd* parent, std::string productName);

    // The check box's state when OK was pressed; false when closed otherwise.
    bool DoNotShowAgain() const { return m_doNotShowAgain; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // The title is written in white on the skin's title band.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  protected:
    void OnClose() override;

  private:
    CButton m_checkBox;
    CxSkinButton m_ok;
    std::string m_productName;
    bool m_doNotShowAgain = false;
    qv::framework::Font m_titleFont;
};
