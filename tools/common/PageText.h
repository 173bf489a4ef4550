// Texts of the tool pages' rich edit fields.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "framework/Window.h"
#include "ui/BitmapDialog.h"

namespace qv::tools {

// Replaces the text of the page's rich edit field `id` by `text`, shown as it is (a
// text beginning with "{\rtf" is not read as formatted text).
void SetFieldText(CWnd& page, int id, const std::string& text);

// Gives each rich edit field `ids` of the page the colour of the page's skin under it
// as background (a field paints its own background and would stay white). Without a
// skin nothing changes.
void MatchFieldsToSkin(CBitmapDialog& page, std::initializer_list<int> ids);

}  // namespace qv::tools
