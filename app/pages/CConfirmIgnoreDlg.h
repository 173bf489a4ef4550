// CConfirmIgnoreDlg: the question before checked results go to the ignore
// list. "No" is chosen when it opens; OK ends it with 1 only when "Yes, Ignore
// these item(s)" is chosen, and with 0 otherwise. Closing it ends it with IDCANCEL.
#pragma once

#include <string>

#include "framework/Dialog.h"

class CConfirmIgnoreDlg : public CDialog {
  public:
    // The caption is the product's name.
    CConfirmIgnoreDlg(CWnd* parent, std::string caption);

    BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    std::string m_caption;
};
