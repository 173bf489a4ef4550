// Mouse input for the toolkit's window tests: the cursor is placed where a
// hand would put it and the mouse messages are posted to the window.
//
// Window tests run side by side on one display, and the cursor is shared: a
// test that moves it holds `RealMouseLock` meanwhile and keeps its windows
// topmost (`KeepOnTop`), so that hit tests find them.
#pragma once

#include <windows.h>

#include "common/Handle.h"

namespace qv::testing {

class RealMouseLock {
  public:
    RealMouseLock() : mutex_(CreateMutexA(nullptr, FALSE, "QvTestRealMouseInput")) {
        if (mutex_) WaitForSingleObject(mutex_.get(), INFINITE);  // an abandoned lock is taken over
    }
    RealMouseLock(const RealMouseLock&) = delete;
    RealMouseLock& operator=(const RealMouseLock&) = delete;
    // The cursor goes back to the corner, where it lies over no test's window: a window
    // that opens under a resting cursor is told the mouse moved onto it.
    ~RealMouseLock() {
        SetCursorPos(0, 0);
        if (mutex_) ReleaseMutex(mutex_.get());
    }

  private:
    qv::KernelHandle mutex_;
};

inline void KeepOnTop(HWND window) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
}

// Puts the cursor at the screen point and posts `message` to `window` as the
// system would for a mouse there (client coordinates, button flags). The
// position matters to hit tests, captures and the system's move loop; posted
// messages keep other tests' windows and activations out of the way.
inline void PostMouse(HWND window, UINT message, POINT screen, WPARAM flags) {
    SetCursorPos(screen.x, screen.y);
    POINT client = screen;
    ScreenToClient(window, &client);
    PostMessageA(window, message, flags, MAKELPARAM(client.x, client.y));
}

// The screen point of a window's client point.
inline POINT ScreenPoint(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    return p;
}

}  // namespace qv::testing
