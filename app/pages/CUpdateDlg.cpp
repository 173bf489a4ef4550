#include "app/pages/CUpdateDlg.h"

#include "resources/ResourceIds.h"

CUpdateDlg::CUpdateDlg(CWnd* container) : CSubDialog(IDD_UPDATE_PAGE, container) {}

BOOL CUpdateDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDCANCEL:
                if (GetMultipart()) {
                    ClosePage(IDCANCEL, -1);
                } else {
                    ShowWindow(SW_HIDE);
                }
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
