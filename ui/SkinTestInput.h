// Real mouse input for the toolkit's window tests: the cursor is placed and the
// left button pressed through the system's input queue, so captures, hit tests
// and the system's move loop see what a user's hand would make.
#pragma once

#include <windows.h>

namespace qv::testing {

// Puts the cursor at the screen point and queues a mouse move there.
inline void MouseTo(int x, int y) {
    SetCursorPos(x, y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;  // relative, by nothing: a move at the new place
    SendInput(1, &input, sizeof input);
}

inline void MouseButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

// The screen point of a window's client point.
inline POINT ScreenPoint(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    return p;
}

}  // namespace qv::testing
