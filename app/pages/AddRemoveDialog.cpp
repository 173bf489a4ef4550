#include "app/pages/AddRemoveDialog.h"

#include "resources/ResourceIds.h"

AddRemoveDialog::AddRemoveDialog(CWnd* container) : CSubDialog(IDD_ADD_REMOVE_PAGE, container) {}

BOOL AddRemoveDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_TOOL_CANCEL && HIWORD(wParam) == BN_CLICKED && GetMultipart()) {
        ClosePage(0, -1);
        return TRUE;
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
