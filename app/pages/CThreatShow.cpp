#include "app/pages/CThreatShow.h"

#include "resources/ResourceIds.h"

CThreatShow::CThreatShow(CWnd* container) : CSubDialog(IDD_THREAT_WINDOW, container) {}

BOOL CThreatShow::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_THREAT_CLOSE && HIWORD(wParam) == BN_CLICKED) {
        ShowWindow(SW_HIDE);
        return TRUE;
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
