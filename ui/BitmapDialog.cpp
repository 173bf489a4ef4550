#include "ui/BitmapDialog.h"

#include <cstring>

#include "common/SystemInfo.h"
#include "ui/RegionScan.h"

using qv::framework::Brush;
using qv::framework::ClientDC;
using qv::framework::MemoryDC;
using qv::framework::SelectScope;

namespace qv::ui {

std::optional<std::vector<RECT>> SkinRegionRects(const RegionInput& input) {
    if (!input.shaped) return std::vector<RECT>{RECT{0, 0, input.window.cx, input.window.cy}};
    if (!input.hasSkin) return std::nullopt;
    int width = std::min(input.skin.cx, input.client.cx);
    int height = std::min(input.skin.cy, input.client.cy);
    if (width <= 0 || height <= 0) return std::vector<RECT>{};
    return ScanRuns(width, height, [&](int x, int y) { return input.pixel(x, y) != input.key; });
}

}  // namespace qv::ui

namespace {

HBITMAP LoadSkinBitmap(const char* name) {
    return static_cast<HBITMAP>(LoadImageA(qv::framework::ResourceModule(), name, IMAGE_BITMAP, 0, 0, 0));
}

}  // namespace

CBitmapDialog::CBitmapDialog(UINT templateId, CWnd* parent, SkinSource skin) : CDialog(templateId, parent) {
    if (skin.name) {
        if (HBITMAP loaded = LoadSkinBitmap(skin.name)) ReplaceSkin(loaded, true);
    } else if (skin.id) {
        if (HBITMAP loaded = LoadSkinBitmap(MAKEINTRESOURCEA(skin.id))) ReplaceSkin(loaded, true);
    } else if (skin.bitmap) {
        ReplaceSkin(skin.bitmap, false);
    }
}

CBitmapDialog::~CBitmapDialog() {
    ReplaceSkin(nullptr, false);
}

void CBitmapDialog::ReplaceSkin(HBITMAP bitmap, bool owned) {
    if (m_skinOwned && m_skin && m_skin != bitmap) DeleteObject(m_skin);
    m_skin = bitmap;
    m_skinOwned = bitmap && owned;
    m_skinPresent = bitmap != nullptr;
}

void CBitmapDialog::SizeToSkin() {
    if (!m_hWnd || !m_skinPresent) return;
    SIZE size = qv::framework::BitmapSize(m_skin);
    SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CBitmapDialog::SetBitmap(UINT id) {
    ReplaceSkin(nullptr, false);
    HBITMAP loaded = LoadSkinBitmap(MAKEINTRESOURCEA(id));
    if (!loaded) return false;
    ReplaceSkin(loaded, true);
    SizeToSkin();
    return true;
}

void CBitmapDialog::AttachBitmap(HBITMAP bitmap) {
    ReplaceSkin(bitmap, false);
    SizeToSkin();
}

void CBitmapDialog::ApplyRegion() {
    if (!m_hWnd) return;
    RECT window = GetWindowRect();
    RECT client = GetClientRect();
    qv::ui::RegionInput input;
    input.shaped = m_shaped != FALSE;
    input.window = SIZE{window.right - window.left, window.bottom - window.top};
    input.client = SIZE{client.right, client.bottom};
    input.hasSkin = m_skinPresent;
    input.key = m_transparent;
    qv::ui::BitmapPixels pixels;
    if (input.shaped && m_skinPresent) {
        pixels = qv::ui::PixelsOf(m_skin);
        input.skin = SIZE{pixels.width, pixels.height};
        input.pixel = [&pixels](int x, int y) { return pixels.At(x, y); };
    }
    std::optional<std::vector<RECT>> rects = qv::ui::SkinRegionRects(input);
    if (!rects) {
        SetWindowRgn(nullptr, TRUE);
        return;
    }
    SetWindowRgn(qv::ui::RegionFromRects(*rects), TRUE);  // the system owns the region now
}

void CBitmapDialog::MoveControls(const ControlPlacement* table) {
    if (!table || !m_hWnd) return;
    for (const ControlPlacement* p = table; p->id != 0; ++p) {
        HWND control = GetDlgItem(p->id);
        if (!control) continue;
        ::MoveWindow(control, p->x, p->y, p->width, p->height, TRUE);
    }
}

void CBitmapDialog::PaintSkin(HDC dc) {
    RECT client = GetClientRect();
    MemoryDC memory(dc);
    SelectScope select(memory.get(), m_skin);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
}

BOOL CBitmapDialog::OnEraseBkgnd(HDC dc) {
    if (!m_skinPresent) return CDialog::OnEraseBkgnd(dc);
    PaintSkin(dc);
    return TRUE;
}

void CBitmapDialog::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    if (m_skinPresent) PaintSkin(paint.get());
}

void CBitmapDialog::OnLButtonDown(UINT flags, POINT point) {
    CDialog::OnLButtonDown(flags, point);
    if (!m_drag) return;
    // The system's own move loop takes over, as for a press on a caption.
    ClientToScreen(m_hWnd, &point);
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CBitmapDialog::OnShowWindow(BOOL show, UINT status) {
    CDialog::OnShowWindow(show, status);
    if (show && m_skinPresent) {
        ClientDC dc(m_hWnd);
        PaintSkin(dc.get());
    }
}

void CBitmapDialog::OnWindowPosChanged(WINDOWPOS* pos) {
    CDialog::OnWindowPosChanged(pos);
    if (m_lastPosition && m_lastPosition->x == pos->x && m_lastPosition->y == pos->y) Invalidate(TRUE);
    m_lastPosition = POINT{pos->x, pos->y};
}

HBRUSH CBitmapDialog::MakeControlBrush(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    MemoryDC skinDC;
    SelectScope selectSkin(skinDC.get(), m_skin);
    if (IsWin9x()) {
        int x = r.left, y = r.top;
        char className[32] = {};
        GetClassNameA(control, className, sizeof className);
        if (lstrcmpiA(className, "msctls_trackbar32") == 0) {
            x += 4;
            y += 4;
        }
        return CreateSolidBrush(GetPixel(skinDC.get(), x, y));
    }
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return nullptr;
    ClientDC screen(nullptr);
    qv::framework::Bitmap area(CreateCompatibleBitmap(screen.get(), width, height));
    if (!area) return nullptr;
    {
        MemoryDC areaDC;
        SelectScope selectArea(areaDC.get(), area.get());
        BitBlt(areaDC.get(), 0, 0, width, height, skinDC.get(), r.left, r.top, SRCCOPY);
    }
    return CreatePatternBrush(area.get());  // the brush keeps its own copy
}

HBRUSH CBitmapDialog::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH framework = CDialog::OnCtlColor(dc, control, type);
    if ((type != CTLCOLOR_STATIC && type != CTLCOLOR_BTN) || !m_skinPresent || !control) return framework;
    m_brushes.erase(control);
    HBRUSH brush = MakeControlBrush(control);
    if (!brush) return framework;
    if (type == CTLCOLOR_STATIC) SetBkMode(dc, TRANSPARENT);  // the skin shows around the letters
    m_brushes[control] = Brush(brush);
    return brush;
}

BOOL CBitmapDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        TranslateMessage(msg);
        DispatchMessageA(msg);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

BOOL CBitmapDialog::OnInitDialog() {
    SetIcon(m_icon, TRUE);
    SetIcon(m_icon, FALSE);
    return CDialog::OnInitDialog();
}
