#include "app/pages/BhoDialog.h"

#include "resources/ResourceIds.h"

BhoDialog::BhoDialog(CWnd* container) : CSubDialog(IDD_BHO_PAGE, container) {}

BOOL BhoDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_TOOL_CANCEL && HIWORD(wParam) == BN_CLICKED && GetMultipart()) {
        ClosePage(0, -1);
        return TRUE;
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
