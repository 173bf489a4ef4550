#include "app/pages/StartupManagerDialog.h"

#include "resources/ResourceIds.h"

StartupManagerDialog::StartupManagerDialog(CWnd* container) : CSubDialog(IDD_STARTUP_PAGE, container) {}

BOOL StartupManagerDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_TOOL_CANCEL && HIWORD(wParam) == BN_CLICKED && GetMultipart()) {
        ClosePage(0, -1);
        return TRUE;
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
