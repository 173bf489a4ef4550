// CComboBox: a combo box. One method per message.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/Window.h"

class CComboBox : public CWnd {
  public:
    // CB_ADDSTRING / CB_INSERTSTRING / CB_DELETESTRING / CB_RESETCONTENT
    int AddString(const char* text) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int InsertString(int index, const char* text) {
        return static_cast<int>(
            SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(int index) {
        return static_cast<int>(SendMessage(CB_DELETESTRING, static_cast<WPARAM>(index)));
    }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // CB_GETCOUNT / CB_GETCURSEL / CB_SETCURSEL
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) {
        return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
    }
    // CB_GETLBTEXTLEN + CB_GETLBTEXT
    std::string GetLBText(int index) const {
        LRESULT length = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
        if (length == CB_ERR || length < 0) return std::string();
        std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
        LRESULT copied =
            SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        if (copied == CB_ERR || copied < 0) return std::string();
        return std::string(text.data(), static_cast<size_t>(copied > length ? length : copied));
    }
    // CB_FINDSTRINGEXACT
    int FindStringExact(int start, const char* text) const {
        return static_cast<int>(
            SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
    }
    // CB_GETITEMDATA / CB_SETITEMDATA
    LRESULT GetItemData(int index) const { return SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)); }
    int SetItemData(int index, LPARAM data) {
        return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), data));
    }
};
