#include "app/pages/CSchedulerDlg.h"

#include "app/pages/PageLook.h"
#include "resources/ResourceIds.h"

CSchedulerDlg::CSchedulerDlg(CWnd* container) : CSubDialog(IDD_SCHEDULER_PAGE, container) {}

BOOL CSchedulerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDCANCEL:
                qv::app::ClosePopup(*this, IDCANCEL);
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void CSchedulerDlg::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) CenterWindow();
}
