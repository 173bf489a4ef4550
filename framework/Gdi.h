// GDI object owners and device-context scopes.
//
// Every drawing object (bitmap, brush, font, region), cursor and memory device
// context has a move-only owner here (icons and menus: common/Handle.h); a
// `SelectScope` selects an
// object into a device context and puts the previous one back when it ends,
// so an owner never deletes an object that is still selected:
//
//   qv::framework::MemoryDC mem(screen);
//   {
//       qv::framework::SelectScope keep(mem.get(), skin.get());
//       BitBlt(target, 0, 0, w, h, mem.get(), 0, 0, SRCCOPY);
//   }  // the memory context has its own bitmap back; `skin` may be deleted now
#pragma once

#include <windows.h>

#include "framework/Handle.h"

namespace qv::framework {

template <typename H>
struct GdiTraits {
    using handle_type = H;
    static H Invalid() { return nullptr; }
    static bool IsValid(H h) { return h != nullptr; }
    static void Close(H h) { DeleteObject(h); }
};
struct CursorTraits {
    using handle_type = HCURSOR;
    static HCURSOR Invalid() { return nullptr; }
    static bool IsValid(HCURSOR h) { return h != nullptr; }
    static void Close(HCURSOR h) { DestroyCursor(h); }
};
struct MemoryDCTraits {
    using handle_type = HDC;
    static HDC Invalid() { return nullptr; }
    static bool IsValid(HDC h) { return h != nullptr; }
    static void Close(HDC h) { DeleteDC(h); }
};

using Bitmap = Owned<GdiTraits<HBITMAP>>;
using BitmapView = Borrowed<GdiTraits<HBITMAP>>;
using Brush = Owned<GdiTraits<HBRUSH>>;
using BrushView = Borrowed<GdiTraits<HBRUSH>>;
using Font = Owned<GdiTraits<HFONT>>;
using FontView = Borrowed<GdiTraits<HFONT>>;
using Region = Owned<GdiTraits<HRGN>>;
using Icon = qv::Icon;
using Cursor = Owned<CursorTraits>;

// A memory device context compatible with `reference` (null: the screen).
class MemoryDC : public Owned<MemoryDCTraits> {
  public:
    explicit MemoryDC(HDC reference = nullptr) : Owned(CreateCompatibleDC(reference)) {}
};

// Selects `object` into `dc` and selects the previous object back on destruction.
class SelectScope {
  public:
    SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
    SelectScope(const SelectScope&) = delete;
    SelectScope& operator=(const SelectScope&) = delete;
    ~SelectScope() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Saves the whole state of a device context (selections, colours, modes,
// clipping) and restores it on destruction.
class SaveDCScope {
  public:
    explicit SaveDCScope(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    SaveDCScope(const SaveDCScope&) = delete;
    SaveDCScope& operator=(const SaveDCScope&) = delete;
    ~SaveDCScope() {
        if (saved_) RestoreDC(dc_, saved_);
    }

  private:
    HDC dc_;
    int saved_;
};

// BeginPaint/EndPaint of a window's WM_PAINT.
class PaintDC {
  public:
    explicit PaintDC(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    ~PaintDC() { EndPaint(window_, &paint_); }
    HDC get() const { return dc_; }
    const PAINTSTRUCT& paint() const { return paint_; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// GetDC/ReleaseDC of a window's client area (null: the screen).
class ClientDC {
  public:
    explicit ClientDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ClientDC(const ClientDC&) = delete;
    ClientDC& operator=(const ClientDC&) = delete;
    ~ClientDC() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    HDC get() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// GetWindowDC/ReleaseDC: the whole window including its frame.
class WindowDC {
  public:
    explicit WindowDC(HWND window) : window_(window), dc_(GetWindowDC(window)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    HDC get() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// The width and height of a bitmap (0, 0 for none).
inline SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

}  // namespace qv::framework
