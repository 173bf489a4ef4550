#include "app/pages/HomePageManagerDialog.h"

#include "app/pages/PageLook.h"
#include "resources/ResourceIds.h"

HomePageManagerDialog::HomePageManagerDialog(CWnd* container)
    : CSubDialog(IDD_HOME_PAGE_MANAGER, container) {}

BOOL HomePageManagerDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_HOME_PAGE_CLOSE_BOX:
            case IDC_HOME_PAGE_CANCEL:
                qv::app::ClosePopup(*this, IDCANCEL);
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void HomePageManagerDialog::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) CenterWindow();
}
