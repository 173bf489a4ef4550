// CDateTimeCtrl: "SysDateTimePick32". One method per message.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/Window.h"

class CDateTimeCtrl : public CWnd {
  public:
    // DTM_GETSYSTEMTIME: GDT_VALID, GDT_NONE or GDT_ERROR.
    DWORD GetTime(SYSTEMTIME& time) const {
        return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)));
    }
    // DTM_SETSYSTEMTIME with GDT_VALID
    BOOL SetTime(const SYSTEMTIME& time) {
        return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time)));
    }
    // DTM_SETFORMATA
    BOOL SetFormat(const char* format) {
        return static_cast<BOOL>(SendMessage(DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(format)));
    }
};
