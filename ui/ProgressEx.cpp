#include "ui/ProgressEx.h"

#include <algorithm>

namespace qv::ui {

int ClampProgress(int position, int upper) {
    if (position < 0) position = 0;
    if (position > upper) position = upper;
    return position;
}

RECT ProgressDoneRect(const RECT& client, int position, int upper, int direction) {
    RECT done = client;
    const double fraction = upper > 0 ? static_cast<double>(ClampProgress(position, upper)) / upper : 0.0;
    const int width = client.right - client.left, height = client.bottom - client.top;
    switch (direction) {
        case kFillFromBottom:
            done.top = done.bottom - static_cast<int>(fraction * height);
            break;
        case kFillFromRight:
            done.left = done.right - static_cast<int>(fraction * width);
            break;
        case kFillFromTop:
            done.bottom = done.top + static_cast<int>(fraction * height);
            break;
        default:
            done.right = done.left + static_cast<int>(fraction * width);
            break;
    }
    return done;
}

RECT MarqueeBlockRect(const RECT& client, int position, int upper) {
    RECT block = client;
    const int width = client.right - client.left;
    if (upper <= 0 || width <= 0) return RECT{client.left, client.top, client.left, client.bottom};
    const int length = std::max(1, width / 4);
    const double fraction = static_cast<double>(ClampProgress(position, upper)) / upper;
    // From wholly left of the bar (its right edge on the left edge) to wholly right of it.
    const int right = client.left + static_cast<int>(fraction * (width + length));
    block.left = std::max<int>(client.left, right - length);
    block.right = std::min<int>(client.right, right);
    if (block.right < block.left) block.right = block.left;
    return block;
}

}  // namespace qv::ui

BOOL CProgressEx::LoadBarBitmap(UINT id) {
    m_bar.reset(static_cast<HBITMAP>(
        LoadImageA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0)));
    return m_bar ? TRUE : FALSE;
}

BOOL CProgressEx::OnEraseBkgnd(HDC dc) {
    CStatic::OnEraseBkgnd(dc);
    if (GetExStyle() & WS_EX_TRANSPARENT) {
        m_backgroundCopy.reset();
        TakeBackground();
    }
    Paint(dc);
    return TRUE;
}

void CProgressEx::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    Paint(paint.get());
}

void CProgressEx::TakeBackground() {
    // What the parent draws under its statics (a skinned dialog: its skin
    // there). The screen at the control's place is no source: it holds the
    // bar's own earlier length whenever only the bar repaints.
    const RECT client = GetClientRect();
    qv::framework::ClientDC screen(m_hWnd);
    qv::framework::Bitmap copy(CreateCompatibleBitmap(screen.get(), client.right, client.bottom));
    if (!copy) return;
    qv::framework::MemoryDC memory(screen.get());
    {
        qv::framework::SelectScope select(memory.get(), copy.get());
        HWND parent = GetParent();
        auto brush = parent ? reinterpret_cast<HBRUSH>(::SendMessageA(parent, WM_CTLCOLORSTATIC,
                                                                      reinterpret_cast<WPARAM>(memory.get()),
                                                                      reinterpret_cast<LPARAM>(m_hWnd)))
                            : nullptr;
        FillRect(memory.get(), &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    }
    m_backgroundCopy = std::move(copy);
}

void CProgressEx::Paint(HDC dc) {
    const RECT client = GetClientRect();
    if (GetExStyle() & WS_EX_TRANSPARENT) {
        if (!m_backgroundCopy) TakeBackground();
        qv::framework::MemoryDC memory(dc);
        qv::framework::SelectScope select(memory.get(), m_backgroundCopy.get());
        BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    } else {
        qv::framework::Brush brush(CreateSolidBrush(m_background));
        FillRect(dc, &client, brush.get());
    }

    m_position = qv::ui::ClampProgress(m_position, m_upper);
    m_painted = RECT{};
    const SIZE tile = qv::framework::BitmapSize(m_bar.get());
    if (m_upper <= 0 || tile.cx <= 0 || tile.cy <= 0) return;
    const RECT done = m_marquee ? qv::ui::MarqueeBlockRect(client, m_position, m_upper)
                                : qv::ui::ProgressDoneRect(client, m_position, m_upper, m_direction);
    m_painted = done;
    qv::framework::MemoryDC memory(dc);
    qv::framework::SelectScope select(memory.get(), m_bar.get());
    for (int y = done.top; y < done.bottom; y += tile.cy) {
        for (int x = done.left; x < done.right; x += tile.cx) {
            BitBlt(dc, x, y, std::min<int>(tile.cx, done.right - x), std::min<int>(tile.cy, done.bottom - y),
                   memory.get(), 0, 0, SRCCOPY);
        }
    }
}
