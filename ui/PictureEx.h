// CPictureEx: a static control that shows a picture: any still image the
// system's OLE picture loader reads, or an animated GIF, which it cuts into
// frames (ui/gif/GifReader) and plays on a player thread of its own.
//
//   CPictureEx m_animation;                        // bound to a static of the page
//   if (m_animation.LoadResource(IDG_SCAN_ANIMATION, RT_SKINS_NAME)) m_animation.Draw();
//   ...
//   m_animation.Stop();                            // or UnLoad, or destroying the window
//
// Loading sizes the control to the picture and prepares an off-screen surface;
// `Draw` renders a still picture into it at once or starts the player, which
// renders frame after frame into the surface (its delay, at least 50 ms;
// 100 ms for delays below 5 hundredths and for frames without a control
// extension). Painting copies the surface to the window.
//
// Threads: the control alone owns the player's handle; `Stop` ends the player
// through an event and waits until the thread has ended, so nothing the player
// uses is freed under it. Rendering (player) and painting (window thread) take
// the same lock. The frames never change while the player runs.
//
// Over the control the mouse shows the hand cursor: the control answers
// WM_SETCURSOR itself (a static without SS_NOTIFY gets no mouse messages, so
// only pictures that take clicks show it). The class cursor of "Static" stays.
// When the pointer comes over (the framework's hover tracking) the hand is set
// at once and the cursor it replaced is set back when the pointer leaves.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <olectl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Gdi.h"
#include "framework/Handle.h"
#include "framework/Static.h"

class CPictureEx : public CStatic {
  public:
    CPictureEx();
    ~CPictureEx() override;

    // Finds the resource in the program's module, copies it into a movable
    // global block and loads it from there; the block is freed afterwards.
    BOOL LoadResource(const char* name, const char* type);
    BOOL LoadResource(UINT id, const char* type);
    // Loads a picture from `size` bytes of `block` (the caller keeps the block).
    // Unloads the previous picture first. Needs the window: the control is sized
    // to the picture and its surface is made from the window's device context.
    BOOL Load(HGLOBAL block, DWORD size);
    // True only when a still picture was drawn. An animation starts its player
    // (unless it plays already) and answers false.
    BOOL Draw();
    // Ends the player and waits for its thread; the current frame stays.
    void Stop();
    // Stops and forgets the picture.
    void UnLoad();

    bool IsGif() const { return m_isGif; }
    bool IsPlaying() const { return static_cast<bool>(m_player); }
    size_t GetFrameCount() const { return m_frames.size(); }
    unsigned GetCurrentFrame() const { return m_currentFrame.load(); }
    SIZE GetPictureSize() const { return m_size; }
    COLORREF GetBkColor() const { return m_background; }
    // Player threads running in the process now.
    static int RunningPlayers();

  protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnDestroy() override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    BOOL OnSetCursor(HWND window, UINT hitTest, UINT message) override;

  private:
    struct ReleasePicture {
        void operator()(IPicture* picture) const { picture->Release(); }
    };
    using Picture = std::unique_ptr<IPicture, ReleasePicture>;
    struct Frame {
        Picture picture;
        int width = 0, height = 0, left = 0, top = 0;
        int delay = 0;  // hundredths of a second; negative without a control extension
        unsigned disposal = 0;
    };

    bool LoadFrames(const unsigned char* data, size_t size);
    bool LoadStill(HGLOBAL block, DWORD size);
    bool PrepareSurface();
    void DeleteSurfaces();
    // Renders `picture` into the surface at the rectangle; under the lock.
    bool RenderInto(IPicture* picture, int left, int top, int width, int height);
    void FillBackground(const RECT& rect);
    void ApplyDisposal(const Frame& frame);
    void SaveBackground(const Frame& frame);
    static unsigned PlayerEntry(void* self);
    void Play();

    HCURSOR m_hand;                      // the shared system cursor: never destroyed
    HCURSOR m_previousCursor = nullptr;  // the cursor before the pointer came over

    SIZE m_size{0, 0};
    COLORREF m_background;
    std::atomic<unsigned> m_currentFrame{0};
    std::atomic<bool> m_stopping{false};
    bool m_prepared = false;
    bool m_isGif = false;

    std::mutex m_drawing;  // the surfaces, between the player and painting
    using DeviceContext = qv::framework::Owned<qv::framework::MemoryDCTraits>;
    DeviceContext m_surfaceDC;
    qv::framework::Bitmap m_surface;
    HGDIOBJ m_surfacePrevious = nullptr;
    DeviceContext m_savedDC;
    qv::framework::Bitmap m_saved;
    HGDIOBJ m_savedPrevious = nullptr;
    RECT m_savedRect{};

    qv::framework::KernelHandle m_player;
    qv::framework::KernelHandle m_stopEvent;
    Picture m_still;
    std::vector<Frame> m_frames;
};
