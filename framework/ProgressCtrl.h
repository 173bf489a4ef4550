// CProgressCtrl: "msctls_progress32". One method per message.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/Window.h"

class CProgressCtrl : public CWnd {
  public:
    // PBM_SETRANGE32 / PBM_GETRANGE
    void SetRange32(int low, int high) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
    void GetRange(int& low, int& high) const {
        PBRANGE range{};
        SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        low = range.iLow;
        high = range.iHigh;
    }
    // PBM_SETPOS / PBM_GETPOS / PBM_DELTAPOS / PBM_STEPIT / PBM_SETSTEP
    int SetPos(int position) {
        return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int OffsetPos(int delta) {
        return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
    }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    // PBM_SETBARCOLOR / PBM_SETBKCOLOR
    COLORREF SetBarColor(COLORREF color) {
        return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, color));
    }
    COLORREF SetBkColor(COLORREF color) {
        return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, color));
    }
};
