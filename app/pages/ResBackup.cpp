#include "app/pages/ResBackup.h"

#include "resources/ResourceIds.h"

ResBackup::ResBackup(CWnd* container) : CSubDialog(IDD_REGISTRY_BACKUP_PAGE, container) {}

BOOL ResBackup::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_BACKUP_CANCEL && HIWORD(wParam) == BN_CLICKED && GetMultipart()) {
        ClosePage(0, -1);
        return TRUE;
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
