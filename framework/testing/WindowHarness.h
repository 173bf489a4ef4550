// Helpers for window tests under Xvfb: run actions from inside whatever message
// loop is running (a modal loop included), pump messages until a condition
// holds, read pixels back and save screenshots.
//
// Screenshots are 24-bit BMP files written to the folder named by the
// environment variable QV_SCREENSHOT_DIR (scripts/test converts them to PNG).
// Saving is also the check of every picture a test keeps: a capture that is
// empty, of a window that was not shown, or of one flat colour fails the test.
//
// A modal dialog is driven from inside its own loop:
//
//   MyDialog dialog;
//   qv::testing::RunSoon([&] {
//       qv::testing::SaveScreenshot(dialog, "my_dialog");
//       dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
//   });
//   EXPECT_EQ(dialog.DoModal(), IDOK);
//
// Tests post messages (commands, keys, BM_SETSTATE) rather than mouse presses
// to native controls, and never wait for a fixed time.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::testing {

// Runs `action` on the calling thread once `delayMs` have passed, from whichever
// message loop the thread runs then (a thread timer).
void RunSoon(std::function<void()> action, UINT delayMs = 10);

// Dispatches this thread's messages until `done` is true or `limitMs` have
// passed; returns `done()`. The limit only keeps a broken test from hanging.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 30000);
// Dispatches what is queued now (posted messages, pending paints).
void PumpPending();

// What the user sees at a window's place, made from this process's own
// top-level windows (each as it drew itself, cut by its region, in Z order on
// a black desktop), so windows of other programs never get in the way.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // row by row from the top
    bool shown = false;            // the window was visible when it was captured
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// The window's rectangle, after pending paints.
Capture CaptureWindow(HWND window);
// One pixel of the window's client area as the window drew it.
COLORREF ReadClientPixel(HWND window, int x, int y);

// How many different colours the capture holds.
size_t ColourCount(const Capture& capture);

// Writes `capture` as <QV_SCREENSHOT_DIR>\<name>.bmp; returns the path, or an
// empty string when the variable is not set or the file cannot be written.
// Fails the running test (the file is written all the same, to look at) when
// the capture is empty, its window was not shown, or it holds fewer than
// `minimumColours` colours: one colour means nothing was painted; a skinned
// window that shows fewer than its pictures hold did not paint them.
std::string SaveScreenshot(const Capture& capture, const char* name, size_t minimumColours = 2);
std::string SaveScreenshot(HWND window, const char* name, size_t minimumColours = 2);

}  // namespace qv::testing
