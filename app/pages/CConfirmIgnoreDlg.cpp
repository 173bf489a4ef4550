#include "app/pages/CConfirmIgnoreDlg.h"

#include "resources/ResourceIds.h"

CConfirmIgnoreDlg::CConfirmIgnoreDlg(CWnd* parent, std::string caption, std::size_t checked)
    : CDialog(IDD_CONFIRM_IGNORE, parent), m_caption(std::move(caption)), m_checked(checked) {}

std::string CConfirmIgnoreDlg::QuestionText(std::size_t checked) {
    if (checked == 0) return "Are you sure you want to ignore the checked items?";
    if (checked == 1) return "Are you sure you want to ignore the checked item?";
    return "Are you sure you want to ignore the " + std::to_string(checked) + " checked items?";
}

std::string CConfirmIgnoreDlg::YesText(std::size_t checked) {
    return checked == 1 ? "Yes, ignore it" : "Yes, ignore them";
}

BOOL CConfirmIgnoreDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(m_caption.c_str());
    SetDlgItemText(IDC_IGNORE_QUESTION, QuestionText(m_checked).c_str());
    SetDlgItemText(IDC_IGNORE_YES, YesText(m_checked).c_str());
    CheckRadioButton(m_hWnd, IDC_IGNORE_YES, IDC_IGNORE_NO, IDC_IGNORE_NO);
    return TRUE;
}

void CConfirmIgnoreDlg::OnOK() {
    EndDialog(IsDlgButtonChecked(m_hWnd, IDC_IGNORE_YES) == BST_CHECKED ? 1 : 0);
}
