#include "ui/MyList.h"

#include "framework/Menu.h"
#include "resources/ResourceIds.h"

namespace qv::ui {

POINT SelectionMenuPoint(POINT screen, POINT caretScreen) {
    if (screen.x == -1 && screen.y == -1) return POINT{caretScreen.x + 2, caretScreen.y + 14};
    return screen;
}

}  // namespace qv::ui

POINT CMyList::GetCaretScreenPoint() const {
    POINT caret{0, 0};
    const int focused = GetNextItem(-1, LVNI_FOCUSED);
    if (focused >= 0) {
        RECT item{};
        item.left = LVIR_BOUNDS;
        if (SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&item)))
            caret = POINT{item.left, item.top};
    }
    ClientToScreen(m_hWnd, &caret);
    return caret;
}

void CMyList::SelectAll() {
    for (int i = 0, n = GetItemCount(); i < n; ++i) SetCheck(i, TRUE);
}

void CMyList::DeselectAll() {
    for (int i = 0, n = GetItemCount(); i < n; ++i) SetCheck(i, FALSE);
}

void CMyList::InverseSelection() {
    for (int i = 0, n = GetItemCount(); i < n; ++i) SetCheck(i, !GetCheck(i));
}

void CMyList::OnRButtonDown(UINT flags, POINT point) {
    // No default handling: the press must not select the item under it.
    POINT screen = point;
    ClientToScreen(m_hWnd, &screen);
    ShowSelectionMenu(screen);
}

void CMyList::OnContextMenu(HWND window, POINT screenPoint) {
    // The right-button press has shown the menu already; only the keyboard asks here.
    if (screenPoint.x == -1 && screenPoint.y == -1) ShowSelectionMenu(screenPoint);
}

void CMyList::ShowSelectionMenu(POINT screen) {
    CMenu menu;
    if (!menu.LoadMenu(IDR_LIST_SELECTION_MENU)) return;
    qv::framework::MenuView popup = menu.GetSubMenu(0);
    if (!popup) return;
    const POINT at = qv::ui::SelectionMenuPoint(screen, GetCaretScreenPoint());
    TrackPopupMenu(popup.get(), TPM_RIGHTBUTTON, at.x, at.y, m_hWnd);
}

BOOL CMyList::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case ID_LIST_SELECT_ALL:
            SelectAll();
            return TRUE;
        case ID_LIST_DESELECT_ALL:
            DeselectAll();
            return TRUE;
        case ID_LIST_INVERSE_SELECTION:
            InverseSelection();
            return TRUE;
        default:
            return CListCtrl::OnCommand(wParam, lParam);
    }
}
