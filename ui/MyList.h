// CMyList: a list view with check boxes and a selection menu: a right-button
// press (or the keyboard's context-menu key) opens the menu "Select All",
// "Deselect All", "Inverse Selection", which changes the check boxes of every
// item. The press does not change the selected items.
//
// Nothing it shows is cut off unseen: FitColumns widens the columns to their
// headings and usual content (the last one fills the list), a cell whose text
// still does not fit shows the whole text in a tooltip under the mouse, and an
// empty list says so (SetEmptyText) instead of showing blank rows.
//
//   CMyList* list = new CMyList;
//   list->CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
//                  rect, m_hWnd, 340);
//   list->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/ListCtrl.h"
#include "framework/ToolTipCtrl.h"

namespace qv::ui {

// Where the selection menu opens for a request at `screen`: there, unless the
// request came from the keyboard (-1, -1), which opens it at `caretScreen`
// moved by (2, 14). Other negative points are places on a desktop that
// reaches left of or above the primary monitor.
POINT SelectionMenuPoint(POINT screen, POINT caretScreen);

// The widths of a list's columns: each at least its given width and its
// heading, and its longest content up to `contentLimit`; the last one takes
// what is left of `clientWidth` (never less than its own minimum).
struct ColumnNeed {
    int given;    // the width the page asked for
    int heading;  // the heading's width with its margins
    int content;  // the longest cell's width with its margins (0 without rows)
};
std::vector<int> FitColumnWidths(const std::vector<ColumnNeed>& columns, int clientWidth, int contentLimit);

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

    // Sizes the columns (FitColumnWidths): call after the rows changed.
    void FitColumns();
    // The whole text of the cell when the column is too narrow for it, else "".
    // Cells may hold wide text (names the code page cannot carry): the W forms
    // give it whole, the others with such characters as "?".
    std::string ClippedCellText(int item, int subItem) const;
    std::wstring ClippedCellTextW(int item, int subItem) const;
    // What an empty list shows in the middle of its rows ("" shows nothing).
    void SetEmptyText(const std::string& text);
    const std::string& GetEmptyText() const { return m_emptyText; }
    // The tooltip text of the cell under `point` (client coordinates) as the
    // mouse there would set it.
    std::string TipTextAt(POINT point);
    std::wstring TipTextAtW(POINT point);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnPaint() override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnDestroy() override;
    void OnRButtonDown(UINT flags, POINT point) override;
    void OnContextMenu(HWND window, POINT screenPoint) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    void ShowSelectionMenu(POINT screen);
    int TextWidth(const std::string& text) const;
    int TextWidth(const std::wstring& text) const;
    // What the first column's cells hold besides their text (check box, icon).
    int FirstColumnExtra() const;

    std::string m_emptyText;
    std::vector<int>
        m_givenWidths;  // the widths the columns were made with (since the last change of columns)
    CToolTipCtrl m_tip;
    int m_tipItem = -1;
    int m_tipSubItem = -1;
    std::wstring m_tipText;
};
