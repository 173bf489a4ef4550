#include "ui/PictureEx.h"

#include <cstring>

#include "common/DiagnosticLog.h"
#include "common/Handle.h"
#include "ui/SkinButton.h"
#include "ui/ToolkitThreads.h"
#include "ui/gif/GifReader.h"

namespace {

std::atomic<int> g_runningPlayers{0};

// Pixels of the screen for a length in HIMETRIC units (0.01 mm).
int HimetricToPixels(OLE_XSIZE_HIMETRIC length, int pixelsPerInch) {
    return MulDiv(length, pixelsPerInch, 2540);
}

// Loads a picture from a stream over `block`; the stream frees the block when
// `streamOwnsBlock` (also when the picture cannot be read).
IPicture* OpenPicture(HGLOBAL block, DWORD size, bool streamOwnsBlock) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, streamOwnsBlock, &stream))) {
        if (streamOwnsBlock) qv::GlobalMemory unused(block);  // nobody took it: it goes here
        return nullptr;
    }
    IPicture* picture = nullptr;
    HRESULT hr = OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                reinterpret_cast<void**>(&picture));
    stream->Release();
    return SUCCEEDED(hr) ? picture : nullptr;
}

// Unlocks a global block when it ends.
class GlobalLockScope {
  public:
    explicit GlobalLockScope(HGLOBAL block) : block_(block), data_(GlobalLock(block)) {}
    GlobalLockScope(const GlobalLockScope&) = delete;
    GlobalLockScope& operator=(const GlobalLockScope&) = delete;
    ~GlobalLockScope() { Unlock(); }
    const unsigned char* data() const { return static_cast<const unsigned char*>(data_); }
    void Unlock() {
        if (data_) GlobalUnlock(block_);
        data_ = nullptr;
    }

  private:
    HGLOBAL block_;
    void* data_;
};

}  // namespace

CPictureEx::CPictureEx()
    : m_hand(LoadCursorA(nullptr, IDC_HAND)),
      m_background(RGB(255, 255, 255)),
      m_stopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    EnableHoverTracking(true);
}

CPictureEx::~CPictureEx() {
    UnLoad();
}

int CPictureEx::RunningPlayers() {
    return g_runningPlayers.load();
}

BOOL CPictureEx::LoadResource(UINT id, const char* type) {
    return LoadResource(MAKEINTRESOURCEA(id), type);
}

BOOL CPictureEx::LoadResource(const char* name, const char* type) {
    HMODULE module = qv::framework::ResourceModule();
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return FALSE;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL resource = ::LoadResource(module, found);
    const void* bytes = resource ? LockResource(resource) : nullptr;
    if (!bytes || size == 0) return FALSE;
    const qv::GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!block) return FALSE;
    void* copy = GlobalLock(block.get());
    if (!copy) return FALSE;
    std::memcpy(copy, bytes, size);
    GlobalUnlock(block.get());
    return Load(block.get(), size);
}

BOOL CPictureEx::Load(HGLOBAL block, DWORD size) {
    UnLoad();
    if (!block || size == 0 || !m_hWnd) return FALSE;
    const SIZE_T held = GlobalSize(block);
    if (held < size) size = static_cast<DWORD>(held);
    GlobalLockScope locked(block);
    if (!locked.data()) return FALSE;

    const qv::ui::gif::Layout layout = qv::ui::gif::ReadGif(locked.data(), size);
    if (layout.kind == qv::ui::gif::FileKind::Invalid) return FALSE;
    if (layout.kind == qv::ui::gif::FileKind::Gif) {
        if (layout.frames.empty()) return FALSE;
        m_isGif = true;
        if (layout.frames.size() > 1) {
            m_size = SIZE{static_cast<LONG>(layout.width), static_cast<LONG>(layout.height)};
            for (const qv::ui::gif::Frame& cut : layout.frames) {
                const std::vector<unsigned char> file =
                    qv::ui::gif::FrameFile(locked.data(), size, layout, cut);
                HGLOBAL own = file.empty() ? nullptr : GlobalAlloc(GMEM_FIXED, file.size());
                if (!own) continue;
                std::memcpy(own, file.data(), file.size());
                Picture picture(OpenPicture(own, static_cast<DWORD>(file.size()), true));
                if (!picture) continue;
                Frame frame;
                frame.picture = std::move(picture);
                frame.width = static_cast<int>(cut.width);
                frame.height = static_cast<int>(cut.height);
                frame.left = static_cast<int>(cut.left);
                frame.top = static_cast<int>(cut.top);
                frame.delay = cut.delay;
                frame.disposal = cut.disposal;
                m_frames.push_back(std::move(frame));
            }
            locked.Unlock();
            if (m_frames.empty() || !PrepareSurface()) {
                UnLoad();
                return FALSE;
            }
            return TRUE;
        }
    }
    locked.Unlock();
    if (!LoadStill(block, size) || !PrepareSurface()) {
        UnLoad();
        return FALSE;
    }
    return TRUE;
}

bool CPictureEx::LoadStill(HGLOBAL block, DWORD size) {
    m_still.reset(OpenPicture(block, size, false));
    if (!m_still) return false;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    m_still->get_Width(&width);
    m_still->get_Height(&height);
    qv::framework::ClientDC screen(nullptr);
    m_size.cx = HimetricToPixels(width, GetDeviceCaps(screen.get(), LOGPIXELSX));
    m_size.cy = HimetricToPixels(height, GetDeviceCaps(screen.get(), LOGPIXELSY));
    return m_size.cx > 0 && m_size.cy > 0;
}

bool CPictureEx::PrepareSurface() {
    if (m_size.cx <= 0 || m_size.cy <= 0) return false;
    SetWindowPos(nullptr, 0, 0, m_size.cx, m_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    qv::framework::ClientDC window(m_hWnd);
    if (!window.get()) return false;
    std::lock_guard<std::mutex> lock(m_drawing);
    m_surfaceDC.reset(CreateCompatibleDC(window.get()));
    m_surface.reset(CreateCompatibleBitmap(window.get(), m_size.cx, m_size.cy));
    if (!m_surfaceDC || !m_surface) return false;
    m_surfacePrevious = SelectObject(m_surfaceDC.get(), m_surface.get());
    RECT all{0, 0, m_size.cx, m_size.cy};
    FillRect(m_surfaceDC.get(), &all, GetSysColorBrush(COLOR_MENU));
    m_background = GetSysColor(COLOR_BTNFACE);
    m_prepared = true;
    return true;
}

void CPictureEx::DeleteSurfaces() {
    std::lock_guard<std::mutex> lock(m_drawing);
    if (m_savedDC && m_savedPrevious) SelectObject(m_savedDC.get(), m_savedPrevious);
    m_savedPrevious = nullptr;
    m_saved.reset();
    m_savedDC.reset();
    if (m_surfaceDC && m_surfacePrevious) SelectObject(m_surfaceDC.get(), m_surfacePrevious);
    m_surfacePrevious = nullptr;
    m_surface.reset();
    m_surfaceDC.reset();
    m_prepared = false;
}

BOOL CPictureEx::Draw() {
    if (!m_prepared) return FALSE;
    if (m_frames.size() > 1) {
        if (m_player) return FALSE;  // playing already
        m_stopping = false;
        ResetEvent(m_stopEvent.get());
        m_player = qv::ui::StartToolkitThread(PlayerEntry, this, true);
        if (!m_player) {
            qv::diag::Log("CPictureEx: the player thread did not start (error %lu)", GetLastError());
            return FALSE;
        }
        ResumeThread(m_player.get());
        return FALSE;
    }
    bool drawn = false;
    {
        std::lock_guard<std::mutex> lock(m_drawing);
        if (m_still) {
            drawn = RenderInto(m_still.get(), 0, 0, m_size.cx, m_size.cy);
        } else if (m_frames.size() == 1) {  // the only frame of an animation that loaded
            const Frame& only = m_frames.front();
            drawn = RenderInto(only.picture.get(), only.left, only.top, only.width, only.height);
        }
    }
    if (drawn) Invalidate(FALSE);
    return drawn ? TRUE : FALSE;
}

void CPictureEx::Stop() {
    if (!m_player) return;
    m_stopping = true;
    SetEvent(m_stopEvent.get());
    // The player checks the event and the flag around every wait; until it has
    // ended it may still be rendering, so the wait has no limit.
    WaitForSingleObject(m_player.get(), INFINITE);
    m_player.reset();
    ResetEvent(m_stopEvent.get());
    m_stopping = false;
}

void CPictureEx::UnLoad() {
    Stop();
    m_still.reset();
    m_frames.clear();
    DeleteSurfaces();
    m_size = SIZE{0, 0};
    m_background = RGB(255, 255, 255);
    m_currentFrame = 0;
    m_isGif = false;
}

bool CPictureEx::RenderInto(IPicture* picture, int left, int top, int width, int height) {
    if (!picture || !m_surfaceDC) return false;
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    picture->get_Width(&hmWidth);
    picture->get_Height(&hmHeight);
    // The source runs from the bottom edge up, so the picture comes out upright.
    return SUCCEEDED(picture->Render(m_surfaceDC.get(), left, top, width, height, 0, hmHeight, hmWidth,
                                     -hmHeight, nullptr));
}

void CPictureEx::FillBackground(const RECT& rect) {
    qv::framework::Brush brush(CreateSolidBrush(m_background));
    FillRect(m_surfaceDC.get(), &rect, brush.get());
}

void CPictureEx::ApplyDisposal(const Frame& frame) {
    RECT rect{frame.left, frame.top, frame.left + frame.width, frame.top + frame.height};
    if (frame.disposal == 2) {
        FillBackground(rect);
    } else if (frame.disposal == 3 && m_saved) {
        BitBlt(m_surfaceDC.get(), m_savedRect.left, m_savedRect.top, m_savedRect.right - m_savedRect.left,
               m_savedRect.bottom - m_savedRect.top, m_savedDC.get(), 0, 0, SRCCOPY);
        SelectObject(m_savedDC.get(), m_savedPrevious);
        m_savedPrevious = nullptr;
        m_saved.reset();
        m_savedDC.reset();
    }
}

void CPictureEx::SaveBackground(const Frame& frame) {
    if (m_savedDC && m_savedPrevious) SelectObject(m_savedDC.get(), m_savedPrevious);
    m_savedPrevious = nullptr;
    m_saved.reset();
    m_savedDC.reset(CreateCompatibleDC(m_surfaceDC.get()));
    m_saved.reset(CreateCompatibleBitmap(m_surfaceDC.get(), frame.width, frame.height));
    if (!m_savedDC || !m_saved) {
        m_saved.reset();
        m_savedDC.reset();
        return;
    }
    m_savedPrevious = SelectObject(m_savedDC.get(), m_saved.get());
    m_savedRect = RECT{frame.left, frame.top, frame.left + frame.width, frame.top + frame.height};
    BitBlt(m_savedDC.get(), 0, 0, frame.width, frame.height, m_surfaceDC.get(), frame.left, frame.top,
           SRCCOPY);
}

unsigned CPictureEx::PlayerEntry(void* self) {
    static_cast<CPictureEx*>(self)->Play();
    return 0;
}

void CPictureEx::Play() {
    ++g_runningPlayers;
    struct Count {
        ~Count() { --g_runningPlayers; }
    } count;
    const size_t frames = m_frames.size();
    {
        std::lock_guard<std::mutex> lock(m_drawing);
        ApplyDisposal(m_frames[m_currentFrame % frames]);
    }
    while (!m_stopping) {
        const Frame& frame = m_frames[m_currentFrame % frames];
        {
            std::lock_guard<std::mutex> lock(m_drawing);
            if (frame.disposal == 3) SaveBackground(frame);
            if (RenderInto(frame.picture.get(), frame.left, frame.top, frame.width, frame.height))
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        if (m_stopping) break;
        if (WaitForSingleObject(m_stopEvent.get(), qv::ui::gif::FrameDelayMs(frame.delay)) != WAIT_TIMEOUT ||
            m_stopping)
            break;
        std::lock_guard<std::mutex> lock(m_drawing);
        ApplyDisposal(frame);
        unsigned next = m_currentFrame + 1;
        if (next >= frames) {
            next = 0;
            FillBackground(RECT{0, 0, m_size.cx, m_size.cy});
        }
        m_currentFrame = next;
    }
}

void CPictureEx::OnPaint() {
    if (!m_prepared) {
        CStatic::OnPaint();
        return;
    }
    qv::framework::PaintDC paint(m_hWnd);
    std::lock_guard<std::mutex> lock(m_drawing);
    BitBlt(paint.get(), 0, 0, m_size.cx, m_size.cy, m_surfaceDC.get(), 0, 0, SRCCOPY);
}

BOOL CPictureEx::OnEraseBkgnd(HDC dc) {
    return m_prepared ? TRUE : CStatic::OnEraseBkgnd(dc);  // the surface covers the whole control
}

void CPictureEx::OnDestroy() {
    Stop();
    CStatic::OnDestroy();
}

void CPictureEx::OnMouseEnter() {
    m_previousCursor = SetCursor(m_hand);
}

void CPictureEx::OnMouseLeave() {
    if (m_previousCursor) SetCursor(m_previousCursor);
    m_previousCursor = nullptr;
}

BOOL CPictureEx::OnSetCursor(HWND window, UINT hitTest, UINT message) {
    if (hitTest == HTCLIENT && m_hand) {
        SetCursor(m_hand);
        return TRUE;
    }
    return CStatic::OnSetCursor(window, hitTest, message);
}
