// CConfirmIgnoreDlg: the question before checked results go to the ignore
// list, naming how many ("Are you sure you want to ignore the 3 checked
// items?"). "No" is chosen when it opens; OK ends it with 1 only when "Yes,
// ignore them" is chosen, and with 0 otherwise. Closing it (Escape, Alt+F4)
// ends it with IDCANCEL. It is skinned as the program's message boxes are: the
// product's name on the title band, the warning sign, a skinned OK.
#pragma once

#include <cstddef>
#include <string>

#include "framework/Gdi.h"
#include "ui/BitmapDialog.h"
#include "ui/SkinButton.h"

class CConfirmIgnoreDlg : public CBitmapDialog {
  public:
    // The caption is the product's name; `checked`: how many items would be ignored.
    CConfirmIgnoreDlg(CWnd* parent, std::string caption, std::size_t checked);
    // The question and the "Yes" choice for `checked` items.
    static std::string QuestionText(std::size_t checked);
    static std::string YesText(std::size_t checked);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    // The title is written in white on the skin's title band.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  private:
    CxSkinButton m_ok;
    qv::framework::Font m_titleFont;
    std::string m_caption;
    std::size_t m_checked;
};
