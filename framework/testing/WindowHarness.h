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
// A test that answers a window a modal loop is about to show does it through
// AnswerWhenShown, which waits for the window itself (a timer may come before
// the window exists, or between its creation and its first paint) and ends the
// loop with a failure when the answer is lost:
//
//   CWarningDlg warning(owner);
//   qv::testing::AnswerWhenShown answer(warning, "the warning", [&](HWND window) {
//       qv::testing::SaveScreenshot(window, "ui_warning");
//       PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
//   });
//   EXPECT_EQ(warning.DoModal(), 1);
//
// A test that acts once something else has happened (a worker reached a
// point, a window of the program opened) does it through When, which fails
// the test and ends the running modal loops when it does not happen in time:
//
//   qv::testing::When quit("a window of the program", [&] { return Opened(main); },
//                          [&] { main.PostMessage(kQuitMessage); });
//   EXPECT_EQ(progress.DoModal(), IDCANCEL);
//
// Every window test is bounded as a whole besides (kTestLimitMs): a test that
// still runs then fails, its modal loops are ended, and a timer a test left
// behind never runs in the next test.
//
// Tests post messages (commands, keys, BM_SETSTATE) rather than mouse presses
// to native controls, and never wait for a fixed time. Other test programs show
// windows on the same display at any time and take the activation with them: a
// test never counts on its window being active or on the keyboard focus unless
// it makes it so (Activate) and acts at once (PressKey).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CWnd;
class CDialog;

namespace qv::testing {

// How long a test waits for a window it answers to show and paint, and for the
// answered window to go. Generous for a loaded two-core machine; far inside the
// test runner's time-out, so a lost answer fails the test with a message of its
// own instead of ending in a time-out that says nothing.
inline constexpr DWORD kShowLimitMs = 30000;
inline constexpr DWORD kAnswerLimitMs = 30000;
// How long one test of a program that links this harness may run before it
// fails and its modal loops are ended: the last bound of a wait that has none
// of its own, well inside the test runner's time-out of the whole program.
inline constexpr DWORD kTestLimitMs = 150000;

// Runs `action` on the calling thread once `delayMs` have passed, from whichever
// message loop the thread runs then (a thread timer).
void RunSoon(std::function<void()> action, UINT delayMs = 10);

// Dispatches this thread's messages until `done` is true or `limitMs` have
// passed; returns `done()`. The limit only keeps a broken test from hanging.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 30000);
// Dispatches what is queued now (posted messages, pending paints).
void PumpPending();

// True when `window` is shown and has drawn itself: neither it nor any of its
// shown children waits for a paint.
bool HasPainted(HWND window);

// Answers a window that a modal loop shows, from inside that loop. From the
// next message loop on, `find` is asked for the window every few milliseconds;
// once it gives one that is shown and has painted, `answer` runs with it, once.
// Both waits are bounded, and a failure names `what`:
//   - no window shown and painted within `showLimitMs`: the test fails, and the
//     window is closed as soon as it exists;
//   - the answered window still open `answerLimitMs` later (the click or key
//     went nowhere): the test fails and the window is closed.
// Closing ends a framework dialog with -2 (EndDialog), and sends any other
// window WM_CLOSE, so the modal loop returns and the test goes on. The object
// lives as long as the loop it answers (a local beside the DoModal call); when
// it goes, it stops watching, and fails the test if the window never showed.
class AnswerWhenShown {
  public:
    AnswerWhenShown(std::string what, std::function<HWND()> find, std::function<void(HWND)> answer,
                    DWORD showLimitMs = kShowLimitMs, DWORD answerLimitMs = kAnswerLimitMs);
    // The window of `window` (a dialog object whose DoModal makes it).
    AnswerWhenShown(const CWnd& window, std::string what, std::function<void(HWND)> answer,
                    DWORD showLimitMs = kShowLimitMs, DWORD answerLimitMs = kAnswerLimitMs);
    ~AnswerWhenShown();
    AnswerWhenShown(const AnswerWhenShown&) = delete;
    AnswerWhenShown& operator=(const AnswerWhenShown&) = delete;

    // True once `answer` has run.
    bool Answered() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Runs `action` from whichever loop runs (nested loops too) once `ready`
// holds, asked every few milliseconds, once. When it does not hold within
// `limitMs`, the test fails with a message that names `what` and the thread's
// modal loops are ended (EndModalLoops), so the test goes on instead of
// waiting. The object lives as long as the loop it acts in; when it goes, it
// stops asking, and fails the test if `action` never ran.
class When {
  public:
    When(std::string what, std::function<bool()> ready, std::function<void()> action,
         DWORD limitMs = kShowLimitMs);
    ~When();
    When(const When&) = delete;
    When& operator=(const When&) = delete;

    // True once `action` has run.
    bool Done() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Runs `dialog` modally and `body` from its loop once the loop runs; the dialog
// ends (0) when `body` returns. When the run outlasts `limitMs`, the test fails,
// and the dialog and every modal loop inside it (a question the body or the code
// under test opened) are ended, so the test goes on instead of waiting.
void RunModalWithin(CDialog& dialog, std::function<void()> body, DWORD limitMs);

// Bounds a modal run of `dialog` that is about to start: when `running` still
// holds after `limitMs`, the test fails with a message that names `what`, and
// the dialog and every modal loop inside it are ended (for as long as `running`
// holds: the code after a loop that ended may open the next one). The caller
// clears `running` when the run has returned.
void EndModalRunAfter(CDialog& dialog, std::string what, DWORD limitMs, std::shared_ptr<bool> running);

// Ends every modal loop the calling thread runs: a menu being tracked, a
// window being moved or sized with the mouse (Escape to the capture), each
// framework dialog running modally (shown or hidden) with -2, and each shown
// dialog of the system (a message box) as its Cancel would; each loop is woken
// to see that it ended. While `more` holds, it looks again every few
// milliseconds: the code after a loop that ended may open the next one. Only
// for a test that has already failed: it ends what the test waits for.
void EndModalLoops(std::function<bool()> more = nullptr);

// Makes the top-level window of `window` the active, foreground window with
// the keyboard focus inside it, dispatching messages meanwhile; false (after
// `limitMs`) when another program keeps the activation.
bool Activate(HWND window, DWORD limitMs = kShowLimitMs);

// Presses and releases `key` on `target` now, as the thread's message loop
// would deliver the two messages (pre-translation first, then dispatch). Nothing
// runs in between, so a window of another program cannot take the focus away
// between the press and the release.
void PressKey(HWND target, UINT key);

// What the user sees at a window's place, made from this process's own
// top-level windows (each as it drew itself, cut by its region, in Z order on
// a black desktop, each owned window above its owner as Windows keeps them),
// so windows of other programs never get in the way.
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
