// A control whose own WindowProc takes the mouse moves and leaves first and
// answers them without its base: what the framework does on them (hover
// tracking) must still happen.
#pragma once

#include <windows.h>

namespace qv::testing {

template <typename Control>
class TakesMouseFirst : public Control {
  public:
    int moves = 0;  // moves the override took
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_MOUSEMOVE) ++moves;
        if (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) return 0;
        return Control::WindowProc(message, wParam, lParam);
    }
};

}  // namespace qv::testing
