// CWarningDlg: a small modal skinned dialog whose skin carries the message and
// which shows one number (such as a count of threats) with OK and Cancel.
//
//   CWarningDlg warning(mainWindow);
//   warning.SetCount(found);
//   if (warning.DoModal() == 1) ...   // OK; Cancel and close give 0
//
// The skin, the button pictures and places and the number's place are defaults
// shared by all warnings, set once at start-up with the static setters.
#pragma once

#include <windows.h>

#include "framework/RichEditCtrl.h"
#include "ui/BitmapDialog.h"
#include "ui/SkinButton.h"
#include "ui/SkinMessageDlg.h"

class CWarningDlg : public CBitmapDialog {
  public:
    explicit CWarningDlg(HWND parent = nullptr);

    static void SetDefaultSkinBitmap(UINT id);
    static void SetDefaultOkButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultOkButtonRect(const RECT& rect);
    static void SetDefaultCancelButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultCancelButtonRect(const RECT& rect);
    static void SetDefaultCloseButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultCloseButtonRect(const RECT& rect);
    static void SetDefaultCountPos(int x, int y);

    void SetCount(int count) { m_count = count; }
    int GetCount() const { return m_count; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnClose() override;

  private:
    CxSkinButton m_ok, m_cancel, m_close;
    CRichEditCtrl m_countText;
    int m_count = 0;
};
