#include "ui/SkinButton.h"

#include <algorithm>
#include <string>

#include "ui/RegionScan.h"

using qv::framework::Bitmap;
using qv::framework::MemoryDC;
using qv::framework::SaveDCScope;
using qv::framework::SelectScope;

namespace {

Bitmap LoadPicture(UINT id) {
    if (id == 0) return Bitmap();
    return Bitmap(static_cast<HBITMAP>(
        LoadImageA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0)));
}

// Copies `picture` to `rect` of `target` by `rop`, stretched (mode 1) or at its size.
void Put(HDC target, const RECT& rect, HBITMAP picture, short mode, DWORD rop) {
    SIZE size = qv::framework::BitmapSize(picture);
    MemoryDC source(target);
    SelectScope select(source.get(), picture);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (mode == 1) {
        StretchBlt(target, rect.left, rect.top, width, height, source.get(), 0, 0, size.cx, size.cy, rop);
    } else {
        BitBlt(target, rect.left, rect.top, std::min<int>(size.cx, width), std::min<int>(size.cy, height),
               source.get(), 0, 0, rop);
    }
}

}  // namespace

HRGN BuildRegionFromMask(HBITMAP mask) {
    qv::ui::BitmapPixels pixels = qv::ui::PixelsOf(mask);
    std::vector<RECT> runs = qv::ui::ScanRuns(
        pixels.width, pixels.height, [&](int x, int y) { return (pixels.At(x, y) & 0xFFFFFF) != 0xFFFFFF; });
    return qv::ui::RegionFromRects(runs);
}

CxSkinButton::CxSkinButton()
    : m_hand(LoadCursorA(nullptr, IDC_HAND)), m_textColor(GetSysColor(COLOR_BTNTEXT)) {
    EnableHoverTracking(true);
}

void CxSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask, short drawMode,
                           short border, short focusMargin) {
    m_normal = LoadPicture(normal);
    m_down = LoadPicture(down);
    m_over = LoadPicture(over);
    m_disabled = LoadPicture(disabled ? disabled : normal);
    m_mask = LoadPicture(mask);
    if (m_hWnd && m_normal) {
        SIZE size = qv::framework::BitmapSize(m_normal.get());
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_drawMode = drawMode > 2 ? 2 : (drawMode < 0 ? 0 : drawMode);
    m_border = border;
    m_focusMargin = focusMargin < 0 ? 0 : focusMargin;
    if (m_hWnd) {
        // The previous mask's region goes; a new mask cuts the window again (the
        // system owns the region from then on).
        SetWindowRgn(m_mask ? BuildRegionFromMask(m_mask.get()) : nullptr, TRUE);
    }
}

void CxSkinButton::SetOwnerDraw(bool ownerDraw) {
    DWORD style = GetStyle();
    bool has = (style & BS_TYPEMASK) == BS_OWNERDRAW;
    if (has == ownerDraw) return;
    SetButtonStyle(ownerDraw ? BS_OWNERDRAW : BS_PUSHBUTTON, TRUE);
}

void CxSkinButton::SetToolTipText(const char* text) {
    if (!m_hWnd || !text) return;
    if (!m_tooltip.GetSafeHwnd()) {
        if (!m_tooltip.Create(m_hWnd)) return;
        m_tooltip.AddTool(m_hWnd, text);
        m_tooltip.Activate(TRUE);
        return;
    }
    m_tooltip.UpdateTipText(text, m_hWnd);
}

void CxSkinButton::Relay(UINT message, UINT flags, POINT point) {
    if (!m_tooltip.GetSafeHwnd()) return;
    MSG msg{};
    msg.hwnd = m_hWnd;
    msg.message = message;
    msg.wParam = flags;
    msg.lParam = MAKELPARAM(point.x, point.y);
    msg.time = 0;
    msg.pt = point;
    m_tooltip.RelayEvent(&msg);
}

void CxSkinButton::OnLButtonDown(UINT flags, POINT point) {
    Relay(WM_LBUTTONDOWN, flags, point);
    // A press made by BM_CLICK is not tracked against the cursor: it must not be
    // undone because the cursor is elsewhere.
    m_tracking = !m_inClick;
    CButton::OnLButtonDown(flags, point);
}

LRESULT CxSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != BM_CLICK) return CButton::WindowProc(message, wParam, lParam);
    m_inClick = true;  // the button presses and releases itself now
    LRESULT result = CButton::WindowProc(message, wParam, lParam);
    m_inClick = false;
    return result;
}

void CxSkinButton::OnLButtonUp(UINT flags, POINT point) {
    Relay(WM_LBUTTONUP, flags, point);
    m_tracking = false;
    CButton::OnLButtonUp(flags, point);
}

void CxSkinButton::OnMouseMove(UINT flags, POINT point) {
    Relay(WM_MOUSEMOVE, flags, point);
    if (m_tracking && GetCapture() == m_hWnd) {
        POINT screen = point;
        ClientToScreen(m_hWnd, &screen);
        bool over = WindowFromPoint(screen) == m_hWnd;
        bool pushed = (GetState() & BST_PUSHED) != 0;
        if (over != pushed) {
            SetState(over);
            Invalidate(FALSE);
        }
    }
    CButton::OnMouseMove(flags, point);
}

void CxSkinButton::OnLButtonDblClk(UINT flags, POINT point) {
    // A double click acts as a second press, so it makes a second click.
    SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CxSkinButton::OnMouseEnter() {
    Invalidate(FALSE);
}

void CxSkinButton::OnMouseLeave() {
    Invalidate(FALSE);
}

void CxSkinButton::OnKillFocus(HWND next) {
    if (GetCapture() == m_hWnd) {
        ReleaseCapture();
        m_tracking = false;
    }
    CButton::OnKillFocus(next);
}

BOOL CxSkinButton::OnSetCursor(HWND window, UINT hitTest, UINT message) {
    if (hitTest == HTCLIENT && m_hand) {
        SetCursor(m_hand);
        return TRUE;
    }
    return CButton::OnSetCursor(window, hitTest, message);
}

void CxSkinButton::DrawPicture(HDC dc, const RECT& rect, HBITMAP picture) {
    if (!picture) {
        FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return;
    if (m_drawMode == 2) {
        SIZE size = qv::framework::BitmapSize(picture);
        if (size.cx <= 0 || size.cy <= 0) return;
        MemoryDC source(dc);
        SelectScope select(source.get(), picture);
        for (int y = rect.top; y < rect.bottom; y += size.cy) {
            for (int x = rect.left; x < rect.right; x += size.cx) {
                BitBlt(dc, x, y, std::min<int>(size.cx, rect.right - x),
                       std::min<int>(size.cy, rect.bottom - y), source.get(), 0, 0, SRCCOPY);
            }
        }
        return;
    }
    if (!m_mask) {
        Put(dc, rect, picture, m_drawMode, SRCCOPY);
        return;
    }
    // Where the mask is white the background stays, where it is black the picture shows.
    Bitmap scratch(CreateCompatibleBitmap(dc, width, height));
    if (!scratch) return;
    MemoryDC work(dc);
    SelectScope select(work.get(), scratch.get());
    BitBlt(work.get(), 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
    RECT local{0, 0, width, height};
    Put(work.get(), local, picture, m_drawMode, SRCINVERT);
    Put(work.get(), local, m_mask.get(), m_drawMode, SRCAND);
    Put(work.get(), local, picture, m_drawMode, SRCINVERT);
    BitBlt(dc, rect.left, rect.top, width, height, work.get(), 0, 0, SRCCOPY);
}

void CxSkinButton::DrawItem(DRAWITEMSTRUCT* item) {
    HDC dc = item->hDC;
    const RECT rect = item->rcItem;
    const UINT state = item->itemState;
    SaveDCScope keep(dc);

    std::string text = GetWindowText();
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    // Centred by the text's measured size.
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &extent);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int x = rect.left + (width - extent.cx) / 2;
    const int y = rect.top + (height - extent.cy) / 2;
    auto drawText = [&](int atX, int atY, COLORREF color) {
        if (text.empty()) return;
        ::SetTextColor(dc, color);
        ExtTextOutA(dc, atX, atY, ETO_CLIPPED, &rect, text.data(), static_cast<UINT>(text.size()), nullptr);
    };
    RECT edge = rect;

    if (state & ODS_DISABLED) {
        DrawPicture(dc, rect, m_disabled.get());
        if (m_border) DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
        drawText(x + 1, y + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        drawText(x, y, GetSysColor(COLOR_GRAYTEXT));
        return;
    }
    if (state & ODS_SELECTED) {
        DrawPicture(dc, rect, m_down.get());
        if (m_border) DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    } else {
        DrawPicture(dc, rect, IsHovering() && m_over ? m_over.get() : m_normal.get());
        if (m_border) DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    }
    if ((state & ODS_FOCUS) && m_focusMargin > 0) {
        RECT focus = rect;
        InflateRect(&focus, -m_focusMargin, -m_focusMargin);
        DrawFocusRect(dc, &focus);
    }
    drawText(x, y, m_textColor);
}

void ApplySkinButtonTable(const SkinButtonEntry* table) {
    if (!table) return;
    for (const SkinButtonEntry* e = table; e->button; ++e) {
        e->button->SetSkin(e->normal, e->down, e->over, e->disabled, e->mask, e->drawMode, e->border,
                           e->focusMargin);
        e->button->SetToolTipText(e->tooltip);
    }
}

void InnerAnim::SetLevel(int level) {
    m_level = level < 0 ? 0 : (level > 100 ? 100 : level);
}

void InnerAnim::StopTimer() {
    if (m_hWnd) KillTimer(m_timerId);
}

void InnerAnim::OnTimer(UINT_PTR id) {
    if (id != m_timerId) {
        CxSkinButton::OnTimer(id);
        return;
    }
    m_level = m_level >= 100 ? 0 : m_level + 1;
}

void InnerAnim::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    SelectScope brush(paint.get(), GetStockObject(BLACK_BRUSH));
    Rectangle(paint.get(), 2, 2, m_level + 2, 15);
}
