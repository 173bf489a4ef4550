// A plain window to put controls on in the toolkit's window tests: white, no
// frame, topmost at a place of its own; it records the commands and
// notifications its controls send.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/Gdi.h"
#include "framework/ImageList.h"
#include "framework/Window.h"
#include "framework/testing/WindowHarness.h"

namespace qv::testing {

class ControlTestHost : public CWnd {
  public:
    struct Notice {
        WPARAM wParam;
        NMHDR header;
        std::vector<unsigned char> block;  // the whole notification block, `blockLength` bytes
    };

    // The host at (x, y) on the screen, `width` x `height`, shown.
    bool Create(int x, int y, int width, int height, const char* title = "Controls") {
        RECT rect{x, y, x + width, y + height};
        if (!CreateEx(WS_EX_TOPMOST, DefaultClassName(), title, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, rect,
                      nullptr, 0))
            return false;
        UpdateWindow();
        return true;
    }

    // How many bytes of each notification block to keep.
    size_t blockLength = sizeof(NMHDR);
    std::vector<WPARAM> commands;
    std::vector<Notice> notices;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(wParam);
        return TRUE;
    }
    // Statics lie on the host's white, as on a skin.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override {
        if (type != CTLCOLOR_STATIC) return CWnd::OnCtlColor(dc, control, type);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return GetSysColorBrush(COLOR_WINDOW);
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        const auto* bytes = reinterpret_cast<const unsigned char*>(lParam);
        notices.push_back(Notice{wParam, *header, std::vector<unsigned char>(bytes, bytes + blockLength)});
        *result = 0;
        return TRUE;
    }
};

// The colour at a point of a control, as the screen shows it.
inline COLORREF PixelOf(HWND control, int x, int y) {
    Capture shot = CaptureWindow(control);
    return shot.At(x, y);
}

// Pixels of the capture that have exactly `color`.
inline int CountColor(const Capture& shot, COLORREF color) {
    int count = 0;
    for (COLORREF pixel : shot.pixels) count += pixel == color ? 1 : 0;
    return count;
}

// The program's list icons (finding, folder, cookie, file, registry), 18 x 16.
inline CImageList LoadListIcons(UINT stripId) {
    CImageList icons;
    if (!icons.Create(18, 16, ILC_COLOR24 | ILC_MASK, 5, 0)) return icons;
    qv::framework::Bitmap strip(static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(stripId), IMAGE_BITMAP, 0, 0, 0)));
    icons.AddMasked(strip.get(), RGB(255, 255, 255));
    return icons;
}

// True when every pixel of the capture has one colour: nothing was painted.
inline bool IsFlat(const Capture& shot) {
    return shot.pixels.empty() ||
           CountColor(shot, shot.pixels.front()) == static_cast<int>(shot.pixels.size());
}

}  // namespace qv::testing
