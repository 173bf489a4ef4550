// CButton: a push button, check box or radio button. One method per message.
#pragma once

#include <windows.h>

#include "framework/Window.h"

class CButton : public CWnd {
  public:
    // BM_GETCHECK / BM_SETCHECK
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int state) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
    // BM_GETSTATE / BM_SETSTATE (pushed look)
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, pushed); }
    // BM_SETSTYLE
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    UINT GetButtonStyle() const { return GetStyle() & 0xFF; }
    // BM_SETIMAGE / BM_GETIMAGE with IMAGE_BITMAP
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP)); }
    // BM_CLICK
    void Click() { SendMessage(BM_CLICK); }
};
