#include "app/pages/CUpdateDlg.h"

#include "app/pages/PageHost.h"
#include "resources/ResourceIds.h"

CUpdateDlg::CUpdateDlg(CWnd* container, qv::app::PageHost& host)
    : CSubDialog(IDD_UPDATE_PAGE, container), m_host(host) {}

void CUpdateDlg::DoDataExchange(CDataExchange* dx) {
    CSubDialog::DoDataExchange(dx);
    BindControl(dx, IDC_UPDATE_ANIMATION, m_animation);
}

BOOL CUpdateDlg::OnInitDialog() {
    CSubDialog::OnInitDialog();
    SetWindowText("Checking for Updates...");
    if (!GetContainer()) {  // run on its own: it skins itself
        SetBitmap(IDB_UPDATE_SKIN);
        SetShaped(TRUE);
        SetTransparentColor(RGB(255, 0, 255));
        SetDrag(TRUE);
        ApplyRegion();
        CenterWindow();
    }
    if (m_animation.LoadResource(IDG_UPDATE_ANIMATION, RT_SKINS_NAME)) m_animation.Draw();
    return TRUE;
}

void CUpdateDlg::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (!show) return;
    CenterWindow();
    SetTimer(kCheckTimer, kCheckDelayMs);
}

void CUpdateDlg::OnTimer(UINT_PTR id) {
    if (id != kCheckTimer) {
        CSubDialog::OnTimer(id);
        return;
    }
    KillTimer(id);
    m_host.CheckForUpdates();
    Close();
}

BOOL CUpdateDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
        Close();
        return TRUE;
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void CUpdateDlg::Close() {
    KillTimer(kCheckTimer);
    if (GetContainer()) {
        ClosePage(0, -1);
    } else {
        EndDialog(0);
    }
}
