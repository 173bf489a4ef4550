#include "ui/MyList.h"

#include <commctrl.h>

#include <algorithm>

#include "common/AnsiText.h"
#include "framework/Gdi.h"
#include "framework/Menu.h"
#include "resources/ResourceIds.h"

namespace {

// The room a list view keeps around a cell's text, and a heading's.
constexpr int kCellMargin = 14;
constexpr int kHeadingMargin = 16;
// The space above the empty-list text, below the headings.
constexpr int kEmptyTextTop = 14;
// A tooltip wraps a long path at this width.
constexpr int kTipWidth = 600;

}  // namespace

namespace qv::ui {

POINT SelectionMenuPoint(POINT screen, POINT caretScreen) {
    if (screen.x == -1 && screen.y == -1) return POINT{caretScreen.x + 2, caretScreen.y + 14};
    return screen;
}

std::vector<int> FitColumnWidths(const std::vector<ColumnNeed>& columns, int clientWidth, int contentLimit) {
    std::vector<int> widths;
    int used = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnNeed& column = columns[i];
        int width = std::max(column.given, column.heading);
        if (i + 1 < columns.size()) {
            width = std::max(width, std::min(column.content, contentLimit));
            used += width;
        } else {
            width = std::max(column.heading, clientWidth - used);
        }
        widths.push_back(width);
    }
    return widths;
}

}  // namespace qv::ui

int CMyList::TextWidth(const std::string& text) const {
    return static_cast<int>(SendMessage(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int CMyList::TextWidth(const std::wstring& text) const {
    return static_cast<int>(SendMessage(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void CMyList::FitColumns() {
    HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
    const int count = header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    if (count <= 0) return;
    std::vector<qv::ui::ColumnNeed> needs;
    const int rows = GetItemCount();
    const int firstColumnExtra = FirstColumnExtra();
    for (int column = 0; column < count; ++column) {
        char heading[256] = {};
        LVCOLUMNA info{};
        info.mask = LVCF_TEXT | LVCF_WIDTH;
        info.pszText = heading;
        info.cchTextMax = sizeof heading;
        SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
        if (static_cast<int>(m_givenWidths.size()) <= column) m_givenWidths.push_back(info.cx);
        qv::ui::ColumnNeed need{m_givenWidths[column], TextWidth(heading) + kHeadingMargin, 0};
        for (int row = 0; row < rows; ++row) {
            const std::wstring text = GetItemTextW(row, column);
            if (!text.empty())
                need.content = std::max(need.content,
                                        TextWidth(text) + kCellMargin + (column == 0 ? firstColumnExtra : 0));
        }
        needs.push_back(need);
    }
    const int client = static_cast<int>(GetClientRect().right);
    const std::vector<int> widths = qv::ui::FitColumnWidths(needs, client, client * 2 / 5);
    for (int column = 0; column < count; ++column) SetColumnWidth(column, widths[column]);
}

int CMyList::FirstColumnExtra() const {
    // The first column's cells also hold the check box and the row's icon.
    int extra = 0;
    for (const int kind : {LVSIL_STATE, LVSIL_SMALL}) {
        int cx = 0, cy = 0;
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, kind));
        if (images && ImageList_GetIconSize(images, &cx, &cy)) extra += cx + 2;
    }
    return extra;
}

std::wstring CMyList::ClippedCellTextW(int item, int subItem) const {
    if (item < 0 || subItem < 0) return std::wstring();
    std::wstring text = GetItemTextW(item, subItem);
    if (text.empty()) return text;
    const int column = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(subItem)));
    const int extra = subItem == 0 ? FirstColumnExtra() : 0;
    return TextWidth(text) + kCellMargin + extra > column ? text : std::wstring();
}

std::string CMyList::ClippedCellText(int item, int subItem) const {
    return qv::AnsiFromWide(ClippedCellTextW(item, subItem));
}

void CMyList::SetEmptyText(const std::string& text) {
    if (text == m_emptyText) return;
    m_emptyText = text;
    if (m_hWnd) Invalidate(TRUE);
}

std::wstring CMyList::TipTextAtW(POINT point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    if (SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0 || hit.iItem < 0)
        return std::wstring();
    return ClippedCellTextW(hit.iItem, hit.iSubItem);
}

std::string CMyList::TipTextAt(POINT point) {
    return qv::AnsiFromWide(TipTextAtW(point));
}

void CMyList::OnMouseMove(UINT flags, POINT point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.iItem != m_tipItem || hit.iSubItem != m_tipSubItem) {
        m_tipItem = hit.iItem;
        m_tipSubItem = hit.iSubItem;
        const std::wstring text = TipTextAtW(point);
        if (!m_tip.GetSafeHwnd() && !text.empty() && m_tip.Create(m_hWnd)) {
            m_tip.AddTool(m_hWnd, "");
            m_tip.SetMaxTipWidth(kTipWidth);
        }
        if (m_tip.GetSafeHwnd() && text != m_tipText) {
            m_tip.SendMessage(TTM_POP);
            m_tip.UpdateTipText(text.c_str(), m_hWnd);
        }
        m_tipText = text;
    }
    CListCtrl::OnMouseMove(flags, point);
}

void CMyList::OnPaint() {
    CListCtrl::OnPaint();
    if (m_emptyText.empty() || GetItemCount() != 0) return;
    // Below the headings, in the middle: the list says that it has nothing.
    RECT area = GetClientRect();
    if (HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
        header && ::IsWindowVisible(header)) {
        RECT headerRect{};
        ::GetWindowRect(header, &headerRect);
        area.top += headerRect.bottom - headerRect.top;
    }
    area.top += kEmptyTextTop;
    InflateRect(&area, -8, 0);
    qv::framework::ClientDC dc(m_hWnd);
    qv::framework::SelectScope font(dc.get(), reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
    RECT text = area;
    DrawTextA(dc.get(), m_emptyText.c_str(), -1, &text, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    const int width = text.right - text.left;
    text.left = area.left + ((area.right - area.left) - width) / 2;
    text.right = text.left + width;
    RECT blank = text;
    InflateRect(&blank, 6, 3);
    const COLORREF background = static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR));
    qv::framework::Brush fill(
        CreateSolidBrush(background == CLR_NONE ? GetSysColor(COLOR_WINDOW) : background));
    FillRect(dc.get(), &blank, fill.get());
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc.get(), m_emptyText.c_str(), -1, &text, DT_CENTER | DT_WORDBREAK);
}

LRESULT CMyList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Columns made or taken away: the next FitColumns reads the widths they were made with.
    if (message == LVM_INSERTCOLUMNA || message == LVM_INSERTCOLUMNW || message == LVM_DELETECOLUMN)
        m_givenWidths.clear();
    return CListCtrl::WindowProc(message, wParam, lParam);
}

void CMyList::OnDestroy() {
    if (m_tip.GetSafeHwnd()) m_tip.DestroyWindow();
    CListCtrl::OnDestroy();
}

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
