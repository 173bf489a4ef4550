#include "app/pages/PageLook.h"

#include <richedit.h>

namespace qv::app {

namespace {
constexpr COLORREF kKeyColor = RGB(255, 0, 255);
}

bool CreatePage(CSubDialog& page, const PageLook& look) {
    page.SetPageMode(look.mode);
    if (!page.Create()) return false;
    page.ShowWindow(SW_HIDE);
    page.SetBitmap(look.skin);
    page.SetShaped(look.shaped ? TRUE : FALSE);
    page.SetTransparentColor(kKeyColor);
    page.SetDrag(look.drag ? TRUE : FALSE);
    page.ApplyRegion();
    return true;
}

void ShowControls(CWnd& page, const int* ids, bool show) {
    for (const int* id = ids; *id != 0; ++id) {
        if (HWND control = page.GetDlgItem(*id)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    }
}

void ClosePopup(CSubDialog& page, int result) {
    if (page.GetContainer()) {
        page.ClosePage(result, -1);
    } else {
        page.ShowWindow(SW_HIDE);
    }
}

void SetLabelText(HWND label, const char* text, COLORREF color, LONG height) {
    if (!label) return;
    SetWindowTextA(label, text ? text : "");
    HideCaret(label);
    SendMessageA(label, EM_SETSEL, 0, -1);
    CHARFORMATA format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE;
    format.dwEffects = CFE_BOLD;
    format.crTextColor = color;
    format.yHeight = height;
    SendMessageA(label, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageA(label, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    SendMessageA(label, EM_HIDESELECTION, TRUE, 0);
}

}  // namespace qv::app
