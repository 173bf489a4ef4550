// CToolTipCtrl: "tooltips_class32". One method per message.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/Window.h"

class CToolTipCtrl : public CWnd {
  public:
    // Creates the tooltip window owned by `parent` (TTS_ALWAYSTIP by default).
    bool Create(HWND parent, DWORD style = TTS_ALWAYSTIP) {
        RECT none{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
        if (!CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, none, parent, 0))
            return false;
        return true;
    }
    // TTM_ADDTOOLA for a whole window (TTF_IDISHWND | TTF_SUBCLASS).
    BOOL AddTool(HWND tool, const char* text) {
        TOOLINFOA info = ToolInfo(tool, text);
        return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // TTM_DELTOOLA
    void DelTool(HWND tool) {
        TOOLINFOA info = ToolInfo(tool, nullptr);
        SendMessage(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
    }
    // TTM_UPDATETIPTEXTA
    void UpdateTipText(const char* text, HWND tool) {
        TOOLINFOA info = ToolInfo(tool, text);
        SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
    }
    // TTM_UPDATETIPTEXTW: the text in UTF-16.
    void UpdateTipText(const wchar_t* text, HWND tool) {
        TOOLINFOW info{};
        info.cbSize = TTTOOLINFOW_V1_SIZE;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = ::GetParent(tool) ? ::GetParent(tool) : tool;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = const_cast<wchar_t*>(text);
        SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    }
    // TTM_GETTOOLCOUNT
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    // TTM_ACTIVATE
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
    // TTM_RELAYEVENT
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    // TTM_SETMAXTIPWIDTH
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }

  private:
    TOOLINFOA ToolInfo(HWND tool, const char* text) const {
        TOOLINFOA info{};
        info.cbSize = TTTOOLINFOA_V1_SIZE;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = ::GetParent(tool) ? ::GetParent(tool) : tool;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = const_cast<char*>(text);
        return info;
    }
};
