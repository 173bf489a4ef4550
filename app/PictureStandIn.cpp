#include "app/PictureStandIn.h"

#include <cstring>

#include "framework/Gdi.h"
#include "framework/Window.h"

CPictureStandIn::~CPictureStandIn() {
    UnLoad();
}

bool CPictureStandIn::LoadResource(UINT id, const char* type) {
    UnLoad();
    HINSTANCE module = qv::framework::ResourceModule();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found) return false;
    const DWORD size = SizeofResource(module, found);
    const void* data = LockResource(::LoadResource(module, found));
    if (!data || size == 0) return false;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) return false;
    void* target = GlobalLock(copy);
    if (!target) {
        GlobalFree(copy);
        return false;
    }
    std::memcpy(target, data, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        GlobalFree(copy);
        return false;
    }
    const HRESULT loaded = OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                          reinterpret_cast<void**>(&m_picture));
    stream->Release();  // frees the copy
    if (FAILED(loaded) || !m_picture) {
        m_picture = nullptr;
        return false;
    }
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    m_picture->get_Width(&width);
    m_picture->get_Height(&height);
    qv::framework::ClientDC screen(nullptr);
    m_size.cx = MulDiv(width, GetDeviceCaps(screen.get(), LOGPIXELSX), 2540);
    m_size.cy = MulDiv(height, GetDeviceCaps(screen.get(), LOGPIXELSY), 2540);
    if (m_hWnd) SetWindowPos(nullptr, 0, 0, m_size.cx, m_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool CPictureStandIn::Draw() {
    if (!m_picture) return false;
    m_drawn = true;
    if (m_hWnd) Invalidate(FALSE);
    return true;
}

void CPictureStandIn::Stop() {
    m_drawn = false;
}

void CPictureStandIn::UnLoad() {
    m_drawn = false;
    if (m_picture) {
        m_picture->Release();
        m_picture = nullptr;
    }
    m_size = SIZE{0, 0};
}

void CPictureStandIn::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    const RECT client = GetClientRect();
    if (!m_picture || !m_drawn) {
        // The parent's background, as a static control would show it.
        HBRUSH brush = reinterpret_cast<HBRUSH>(::SendMessageA(GetParent(), WM_CTLCOLORSTATIC,
                                                               reinterpret_cast<WPARAM>(paint.get()),
                                                               reinterpret_cast<LPARAM>(m_hWnd)));
        FillRect(paint.get(), &client, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
        return;
    }
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    m_picture->get_Width(&width);
    m_picture->get_Height(&height);
    // HIMETRIC runs upwards: start at the bottom edge and draw with a negative height.
    m_picture->Render(paint.get(), 0, 0, m_size.cx, m_size.cy, 0, height, width, -height, nullptr);
}
