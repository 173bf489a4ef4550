// CRichEditCtrl: a rich edit control ("RichEdit20A" or "RICHEDIT"). One method
// per message. Templates that use it need qv::framework::InitRichEdit first.
#pragma once

#include <windows.h>

#include <richedit.h>

#include "framework/Window.h"

class CRichEditCtrl : public CWnd {
  public:
    // EM_SETCHARFORMAT with SCF_DEFAULT / SCF_SELECTION / SCF_ALL
    BOOL SetDefaultCharFormat(CHARFORMATA& format) { return SetCharFormat(SCF_DEFAULT, format); }
    BOOL SetSelectionCharFormat(CHARFORMATA& format) { return SetCharFormat(SCF_SELECTION, format); }
    BOOL SetAllCharFormat(CHARFORMATA& format) { return SetCharFormat(SCF_ALL, format); }
    // EM_GETCHARFORMAT with SCF_DEFAULT
    DWORD GetDefaultCharFormat(CHARFORMATA& format) const {
        format.cbSize = sizeof format;
        return static_cast<DWORD>(
            SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format)));
    }
    // EM_HIDESELECTION
    void HideSelection(BOOL hide, BOOL permanent = FALSE) { SendMessage(EM_HIDESELECTION, hide, permanent); }
    // EM_SETSEL / EM_EXGETSEL
    void SetSel(long start, long end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    CHARRANGE GetSel() const {
        CHARRANGE range{};
        SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        return range;
    }
    // EM_REPLACESEL
    void ReplaceSel(const char* text, BOOL canUndo = FALSE) {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    // EM_SETBKGNDCOLOR (system colour when useSystem)
    COLORREF SetBackgroundColor(BOOL useSystem, COLORREF color) {
        return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, useSystem, color));
    }
    // EM_SETREADONLY
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly));
    }
    // EM_SETEVENTMASK / EM_GETEVENTMASK
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, mask)); }
    DWORD GetEventMask() const { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
    // EM_EXLIMITTEXT
    void LimitText(long limit) { SendMessage(EM_EXLIMITTEXT, 0, limit); }
    // EM_GETLINECOUNT
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }

  private:
    BOOL SetCharFormat(WPARAM which, CHARFORMATA& format) {
        format.cbSize = sizeof format;
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, which, reinterpret_cast<LPARAM>(&format)));
    }
};
