// Rich edit fields on a skinned dialog.
//
// Plain text: WM_SETTEXT lets a rich edit read a text that begins with "{\rtf"
// as formatted text; the program's texts come from scripts and are shown
// exactly as they are.
//
// Background: a rich edit paints its own background and never asks its parent
// for a brush, so a field on a skin takes the skin's colour under it.
#pragma once

#include <windows.h>

#include <string>

#include "framework/RichEditCtrl.h"

namespace qv::ui {

// Replaces the control's whole text by `text` (EM_STREAMIN with SF_TEXT).
void SetPlainText(CRichEditCtrl& control, const std::string& text);

// Gives the control the colour of `skin` at the middle of the control's left
// edge (its rectangle `place` in the skin's coordinates) as background. Without
// a skin, or outside it, nothing changes.
void MatchSkinBackground(CRichEditCtrl& control, HBITMAP skin, const RECT& place);

}  // namespace qv::ui
