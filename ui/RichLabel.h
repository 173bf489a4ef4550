// "RICHLABEL": a static-text label of the program's own, with its own text
// and background colours, its own copy of a font, an optional transparent
// background taken from the parent (WS_EX_TRANSPARENT: the parent's answer to
// WM_CTLCOLORSTATIC fills the label), and click notifications (SS_NOTIFY).
//
// The class is registered once during start-up by an explicit call, whose
// failure the caller reports, and unregistered at exit:
//
//   if (DWORD error = qv::ui::RegisterRichLabelClass()) log("... %lu", error);
//   ...
//   qv::ui::UnregisterRichLabelClass();
//
// Dialog templates name the class directly; `RichLabelCtrl` is the framework
// wrapper of one label.
#pragma once

#include <windows.h>

#include <string>

#include "framework/Window.h"

// Messages of a label window.
constexpr UINT RLM_GETTEXTCOLOR = 1025;  // -> the text colour
constexpr UINT RLM_SETTEXTCOLOR = 1026;  // wParam colour; lParam low word nonzero: redraw now
constexpr UINT RLM_GETBKCOLOR = 1027;    // -> the background colour
constexpr UINT RLM_SETBKCOLOR = 1028;    // wParam colour; lParam low word nonzero: redraw now

namespace qv::ui {

constexpr const char kRichLabelClassName[] = "RICHLABEL";

// Registers the "RICHLABEL" class for `instance` (null: the executable).
// Returns 0, or the Win32 error code of the failure (also logged). Calling it
// again while the class is registered does nothing and returns 0; a class of
// that name with another window procedure gives ERROR_CLASS_ALREADY_EXISTS.
DWORD RegisterRichLabelClass(HINSTANCE instance = nullptr);
// Unregisters the class when RegisterRichLabelClass registered it.
void UnregisterRichLabelClass();

// The DrawTextA format of a label of window style `style`.
UINT RichLabelTextFormat(DWORD style);

}  // namespace qv::ui

// The window procedure of the class. Exceptions never leave it: a label whose
// state cannot be made fails WM_CREATE with -1.
LRESULT CALLBACK RichLabelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The wrapper of one label window.
class RichLabelCtrl : public CWnd {
  public:
    // Creates a "RICHLABEL" child window with the control id `id`, then gives it
    // the dialog font as PreSubclassWindow does. True when the window exists.
    virtual bool Create(const char* text, DWORD style, const RECT& rect, HWND parent, UINT id);
    // A label made by a dialog template: gives it DEFAULT_GUI_FONT (ANSI_VAR_FONT
    // when that stock font is missing); the label keeps a copy.
    void PreSubclassWindow() override;
    // WM_GETFONT: the label's own font.
    HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

    // The label messages.
    COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(RLM_GETTEXTCOLOR)); }
    void SetTextColor(COLORREF color, BOOL redraw = TRUE) { SendMessage(RLM_SETTEXTCOLOR, color, redraw); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(RLM_GETBKCOLOR)); }
    void SetBkColor(COLORREF color, BOOL redraw = TRUE) { SendMessage(RLM_SETBKCOLOR, color, redraw); }
};
