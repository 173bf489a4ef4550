// CMyList: a list view with check boxes and a selection menu: a right-button
// press (or the keyboard's context-menu key) opens the menu "Select All",
// "Deselect All", "Inverse Selection", which changes the check boxes of every
// item. The press does not change the selected items.
//
//   CMyList* list = new CMyList;
//   list->CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
//                  rect, m_hWnd, 340);
//   list->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
#pragma once

#include <windows.h>

#include "framework/ListCtrl.h"

namespace qv::ui {

// Where the selection menu opens for a request at `screen`: there, unless the
// request came from the keyboard (-1, -1), which opens it at `caretScreen`
// moved by (2, 14). Other negative points are places on a desktop that
// reaches left of or above the primary monitor.
POINT SelectionMenuPoint(POINT screen, POINT caretScreen);

}  // namespace qv::ui

class CMyList : public CListCtrl {
  public:
    // The screen point of the list's caret: the focused item's top-left corner
    // (the client area's without one).
    POINT GetCaretScreenPoint() const;
    // Checks, unchecks or inverts every item.
    void SelectAll();
    void DeselectAll();
    void InverseSelection();

  protected:
    void OnRButtonDown(UINT flags, POINT point) override;
    void OnContextMenu(HWND window, POINT screenPoint) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    void ShowSelectionMenu(POINT screen);
};
