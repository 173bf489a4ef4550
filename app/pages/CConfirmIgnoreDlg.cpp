#include "app/pages/CConfirmIgnoreDlg.h"

#include "resources/ResourceIds.h"

CConfirmIgnoreDlg::CConfirmIgnoreDlg(CWnd* parent, std::string caption)
    : CDialog(IDD_CONFIRM_IGNORE, parent), m_caption(std::move(caption)) {}

BOOL CConfirmIgnoreDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(m_caption.c_str());
    CheckRadioButton(m_hWnd, IDC_IGNORE_YES, IDC_IGNORE_NO, IDC_IGNORE_NO);
    return TRUE;
}

void CConfirmIgnoreDlg::OnOK() {
    EndDialog(IsDlgButtonChecked(m_hWnd, IDC_IGNORE_YES) == BST_CHECKED ? 1 : 0);
}
