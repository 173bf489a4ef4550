#include "tools/common/PageText.h"

#include "framework/RichEditCtrl.h"
#include "ui/SkinText.h"

namespace qv::tools {

void SetFieldText(CWnd& page, int id, const std::string& text) {
    HWND field = page.GetDlgItem(id);
    if (!field) return;
    CRichEditCtrl control;
    control.Attach(field);
    qv::ui::SetPlainText(control, text);
    control.Detach();
}

}  // namespace qv::tools

namespace qv::tools {

void MatchFieldsToSkin(CBitmapDialog& page, std::initializer_list<int> ids) {
    HBITMAP skin = page.GetBitmap();
    if (!skin) return;
    for (int id : ids) {
        HWND field = page.GetDlgItem(id);
        if (!field) continue;
        RECT place{};
        GetWindowRect(field, &place);
        MapWindowPoints(nullptr, page.GetSafeHwnd(), reinterpret_cast<POINT*>(&place), 2);
        CRichEditCtrl control;
        control.Attach(field);
        qv::ui::MatchSkinBackground(control, skin, place);
        control.Detach();
    }
}

}  // namespace qv::tools
