// CConfirmIgnoreDlg: the question before checked results go to the ignore
// list, naming how many ("Are you sure you want to ignore the 3 checked
// items?"). "No" is chosen when it opens; OK ends it with 1 only when "Yes,
// ignore them" is chosen, and with 0 otherwise. Closing it ends it with IDCANCEL.
#pragma once

#include <cstddef>
#include <string>

#include "framework/Dialog.h"

class CConfirmIgnoreDlg : public CDialog {
  public:
    // The caption is the product's name; `checked`: how many items would be ignored.
    CConfirmIgnoreDlg(CWnd* parent, std::string caption, std::size_t checked);
    // The question and the "Yes" choice for `checked` items.
    static std::string QuestionText(std::size_t checked);
    static std::string YesText(std::size_t checked);

    BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    std::string m_caption;
    std::size_t m_checked;
};
