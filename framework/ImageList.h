// CImageList: owner of an image list (ImageList_Destroy when it ends; move-only).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/Handle.h"

namespace qv::framework {
struct ImageListTraits {
    using handle_type = HIMAGELIST;
    static HIMAGELIST Invalid() { return nullptr; }
    static bool IsValid(HIMAGELIST h) { return h != nullptr; }
    static void Close(HIMAGELIST h) { ImageList_Destroy(h); }
};
}  // namespace qv::framework

class CImageList : public qv::framework::Owned<qv::framework::ImageListTraits> {
  public:
    CImageList() = default;
    // ImageList_Create
    bool Create(int cx, int cy, UINT flags, int initial, int grow) {
        reset(ImageList_Create(cx, cy, flags, initial, grow));
        return static_cast<bool>(*this);
    }
    // ImageList_Add / ImageList_AddMasked / ImageList_ReplaceIcon(-1) / ImageList_Remove
    int Add(HBITMAP image, HBITMAP mask = nullptr) { return ImageList_Add(get(), image, mask); }
    int AddMasked(HBITMAP image, COLORREF key) { return ImageList_AddMasked(get(), image, key); }
    int AddIcon(HICON icon) { return ImageList_ReplaceIcon(get(), -1, icon); }
    BOOL Remove(int index) { return ImageList_Remove(get(), index); }
    int GetImageCount() const { return ImageList_GetImageCount(get()); }
    COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(get(), color); }
    BOOL Draw(int index, HDC dc, int x, int y, UINT style) const {
        return ImageList_Draw(get(), index, dc, x, y, style);
    }
    BOOL GetIconSize(int& cx, int& cy) const { return ImageList_GetIconSize(get(), &cx, &cy); }
};
