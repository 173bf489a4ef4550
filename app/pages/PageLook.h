// How a page of the main window is made: its mode (child page inside the
// main window, or popup window above it), its skin and whether the skin
// shapes it and drags it. Every page is made the same way, by the main
// window's page set-up, once the main window exists.
#pragma once

#include <windows.h>

#include "ui/BitmapDialog.h"
#include "ui/SubDialog.h"

namespace qv::app {

struct PageLook {
    int mode;   // kPageChild or kPagePopup
    UINT skin;  // bitmap resource
    bool shaped;
    bool drag;
};

// Creates the page's window (hidden) and gives it its skin; shaped skins use
// the key colour 0xFF00FF. False when the window cannot be made.
bool CreatePage(CSubDialog& page, const PageLook& look);

// Shows or hides the page's controls `ids` (up to 0); unknown ids are skipped.
void ShowControls(CWnd& page, const int* ids, bool show);

// Closes a popup page: through its container when it has one (it hides and
// its dialog ends with `result`), else it only hides.
void ClosePopup(CSubDialog& page, int result);

// Gives a rich edit control `text` in bold `color`, `height` twips high, with
// neither caret nor selection showing.
void SetLabelText(HWND label, const char* text, COLORREF color, LONG height);

}  // namespace qv::app
