#include "ui/SkinText.h"

#include <algorithm>
#include <cstring>

#include "framework/Gdi.h"

namespace {

struct Source {
    const std::string* text;
    size_t offset;
};

DWORD CALLBACK ReadSource(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* read) {
    auto* source = reinterpret_cast<Source*>(cookie);
    size_t left = source->text->size() - source->offset;
    size_t n = std::min(left, static_cast<size_t>(count > 0 ? count : 0));
    std::memcpy(buffer, source->text->data() + source->offset, n);
    source->offset += n;
    *read = static_cast<LONG>(n);
    return 0;
}

}  // namespace

namespace qv::ui {

void SetPlainText(CRichEditCtrl& control, const std::string& text) {
    Source source{&text, 0};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.pfnCallback = ReadSource;
    control.SendMessage(EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
}

void MatchSkinBackground(CRichEditCtrl& control, HBITMAP skin, const RECT& place) {
    SIZE size = qv::framework::BitmapSize(skin);
    int x = place.left + 1;
    int y = (place.top + place.bottom) / 2;
    if (x < 0 || y < 0 || x >= size.cx || y >= size.cy) return;
    qv::framework::MemoryDC dc;
    qv::framework::SelectScope select(dc.get(), skin);
    COLORREF color = GetPixel(dc.get(), x, y);
    if (color != CLR_INVALID) control.SetBackgroundColor(FALSE, color);
}

}  // namespace qv::ui
