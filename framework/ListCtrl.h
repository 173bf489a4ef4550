// CListCtrl: "SysListView32". One method per message; the check state is the
// item's state image (1 unchecked, 2 checked) as with LVS_EX_CHECKBOXES.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "framework/Window.h"

class CListCtrl : public CWnd {
  public:
    // LVM_GETITEMCOUNT / LVM_DELETEITEM / LVM_DELETEALLITEMS
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    BOOL DeleteItem(int item) {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // LVM_INSERTITEMA (text and image); returns the new index or -1.
    int InsertItem(int item, const char* text, int image = -1) {
        LVITEMA row{};
        row.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
        row.iItem = item;
        row.pszText = const_cast<char*>(text);
        row.iImage = image;
        return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row)));
    }
    // LVM_SETITEMTEXTA / LVM_GETITEMTEXTA
    BOOL SetItemText(int item, int subItem, const char* text) {
        LVITEMA row{};
        row.iSubItem = subItem;
        row.pszText = const_cast<char*>(text);
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)));
    }
    std::string GetItemText(int item, int subItem) const {
        std::vector<char> text(1024, '\0');
        LVITEMA row{};
        row.iSubItem = subItem;
        row.pszText = text.data();
        row.cchTextMax = static_cast<int>(text.size());
        LRESULT length =
            SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
        if (length <= 0) return std::string();
        return std::string(text.data(), strnlen(text.data(), text.size()));
    }
    // LVM_SETITEMTEXTW / LVM_GETITEMTEXTW: the text in UTF-16, for names the
    // code page cannot carry (the A forms show those characters as "?").
    BOOL SetItemText(int item, int subItem, const wchar_t* text) {
        LVITEMW row{};
        row.iSubItem = subItem;
        row.pszText = const_cast<wchar_t*>(text);
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)));
    }
    std::wstring GetItemTextW(int item, int subItem) const {
        std::vector<wchar_t> text(1024, L'\0');
        LVITEMW row{};
        row.iSubItem = subItem;
        row.pszText = text.data();
        row.cchTextMax = static_cast<int>(text.size());
        LRESULT length =
            SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
        if (length <= 0) return std::wstring();
        return std::wstring(text.data(), wcsnlen(text.data(), text.size()));
    }
    // LVM_SETITEMA / LVM_GETITEMA for the item data
    BOOL SetItemData(int item, LPARAM data) {
        LVITEMA row{};
        row.mask = LVIF_PARAM;
        row.iItem = item;
        row.lParam = data;
        return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&row)));
    }
    LPARAM GetItemData(int item) const {
        LVITEMA row{};
        row.mask = LVIF_PARAM;
        row.iItem = item;
        SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&row));
        return row.lParam;
    }
    // LVM_SETITEMSTATE / LVM_GETITEMSTATE
    BOOL SetItemState(int item, UINT state, UINT mask) {
        LVITEMA row{};
        row.state = state;
        row.stateMask = mask;
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)));
    }
    UINT GetItemState(int item, UINT mask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
    }
    // The check box (state image).
    BOOL GetCheck(int item) const { return ((GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
    BOOL SetCheck(int item, BOOL check = TRUE) {
        return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
    }
    // LVM_GETNEXTITEM
    int GetNextItem(int start, UINT flags) const {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
    }
    // LVM_INSERTCOLUMNA / LVM_SETCOLUMNWIDTH / LVM_DELETECOLUMN
    int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
        col.fmt = format;
        col.cx = width;
        col.pszText = const_cast<char*>(heading);
        return static_cast<int>(
            SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col)));
    }
    BOOL SetColumnWidth(int column, int width) {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), width));
    }
    BOOL DeleteColumn(int column) {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column)));
    }
    // LVM_SETEXTENDEDLISTVIEWSTYLE / LVM_GETEXTENDEDLISTVIEWSTYLE
    DWORD SetExtendedStyle(DWORD style) {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // LVM_SETIMAGELIST (LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE); returns the previous list.
    HIMAGELIST SetImageList(HIMAGELIST list, int which) {
        return reinterpret_cast<HIMAGELIST>(
            SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list)));
    }
    // LVM_ENSUREVISIBLE
    BOOL EnsureVisible(int item, BOOL partialOk) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOk));
    }
    // LVM_GETSELECTEDCOUNT
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    // LVM_SETBKCOLOR / LVM_SETTEXTBKCOLOR / LVM_SETTEXTCOLOR
    BOOL SetBkColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, color)); }
    BOOL SetTextBkColor(COLORREF color) {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, color));
    }
    BOOL SetTextColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, color)); }
};
