#include "app/pages/SettingsDialog.h"

#include "resources/ResourceIds.h"

SettingsDialog::SettingsDialog(CWnd* container) : CSubDialog(IDD_SETTINGS_PAGE, container) {}

BOOL SettingsDialog::OnInitDialog() {
    CSubDialog::OnInitDialog();
    if (HWND p2p = GetDlgItem(IDC_SETTINGS_P2P)) ::ShowWindow(p2p, SW_HIDE);
    return TRUE;
}
