#include "framework/testing/WindowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "common/DiagnosticLog.h"
#include "framework/Dialog.h"
#include "framework/Gdi.h"

namespace qv::testing {
namespace {

thread_local std::map<UINT_PTR, std::function<void()>> t_actions;

void CALLBACK RunAction(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto found = t_actions.find(id);
    if (found == t_actions.end()) return;
    std::function<void()> action = std::move(found->second);
    t_actions.erase(found);
    try {  // a timer procedure is called by the system: nothing may leave it
        action();
    } catch (...) {
        diag::LogCurrentException("a test action");
    }
}

}  // namespace

void RunSoon(std::function<void()> action, UINT delayMs) {
    UINT_PTR id = SetTimer(nullptr, 0, delayMs, RunAction);
    if (id) t_actions[id] = std::move(action);
}

bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs) return done();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void PumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

namespace {

BOOL CALLBACK FindUnpaintedChild(HWND child, LPARAM found) {
    if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool HasPainted(HWND window) {
    if (!IsWindow(window) || !IsWindowVisible(window) || GetUpdateRect(window, nullptr, FALSE)) return false;
    bool unpainted = false;
    EnumChildWindows(window, FindUnpaintedChild, reinterpret_cast<LPARAM>(&unpainted));
    return !unpainted;
}

// --- AnswerWhenShown ---

struct AnswerWhenShown::State {
    enum class Phase {
        kWaiting,   // for the window to show and paint
        kLate,      // it did not in time (reported): closed as soon as it exists
        kAnswered,  // for the answered window to go
        kDone,
    };
    std::string what;
    std::function<HWND()> find;
    std::function<void(HWND)> answer;
    DWORD showLimitMs = 0;
    DWORD answerLimitMs = 0;
    Phase phase = Phase::kWaiting;
    ULONGLONG since = 0;  // when the current phase began
    HWND window = nullptr;
    bool watching = true;  // false once the object went
    bool answered = false;
    bool failed = false;
};

namespace {

// How often the window is looked for.
constexpr UINT kLookEveryMs = 10;

using AnswerState = AnswerWhenShown::State;

bool IsSystemDialog(HWND window) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return lstrcmpA(className, "#32770") == 0;
}

// Ends the modal loop that runs `window`: a framework dialog ends with -2, a
// dialog of the system (a message box, which may have no Cancel to answer a
// close) as its Cancel would, any other window is asked to close.
void EndWindow(HWND window) {
    if (auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandle(window))) {
        dialog->EndDialog(-2);
    } else if (IsSystemDialog(window)) {
        ::EndDialog(window, IDCANCEL);
    } else {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
}

void LookAgain(const std::shared_ptr<AnswerState>& state);

void Look(const std::shared_ptr<AnswerState>& state) {
    AnswerState& s = *state;
    if (!s.watching || s.phase == AnswerState::Phase::kDone) return;
    const ULONGLONG elapsed = GetTickCount64() - s.since;
    switch (s.phase) {
        case AnswerState::Phase::kWaiting: {
            const HWND window = s.find ? s.find() : nullptr;
            if (window && HasPainted(window)) {
                s.window = window;
                s.answered = true;
                s.answer(window);
                // The wait for the window to go starts when the answer is given.
                s.phase = AnswerState::Phase::kAnswered;
                s.since = GetTickCount64();
                break;
            }
            if (elapsed <= s.showLimitMs) break;
            s.failed = true;
            if (window && IsWindow(window)) {
                ADD_FAILURE() << s.what << " did not " << (IsWindowVisible(window) ? "paint" : "show")
                              << " within " << s.showLimitMs << " ms; it is closed unanswered";
                EndWindow(window);
                s.phase = AnswerState::Phase::kDone;
                return;
            }
            ADD_FAILURE() << s.what << " did not show within " << s.showLimitMs
                          << " ms; it is closed unanswered if it comes";
            s.phase = AnswerState::Phase::kLate;
            break;
        }
        case AnswerState::Phase::kLate: {
            const HWND window = s.find ? s.find() : nullptr;
            if (window && IsWindow(window)) {
                EndWindow(window);
                s.phase = AnswerState::Phase::kDone;
                return;
            }
            break;
        }
        case AnswerState::Phase::kAnswered:
            // A modal loop hides its window when it ends, then destroys it.
            if (!IsWindow(s.window) || !IsWindowVisible(s.window)) {
                s.phase = AnswerState::Phase::kDone;
                return;
            }
            if (elapsed <= s.answerLimitMs) break;
            s.failed = true;
            ADD_FAILURE() << s.what << " was still open " << s.answerLimitMs
                          << " ms after it was answered (the answer was lost); it is closed";
            EndWindow(s.window);
            s.phase = AnswerState::Phase::kDone;
            return;
        case AnswerState::Phase::kDone:
            return;
    }
    LookAgain(state);
}

void LookAgain(const std::shared_ptr<AnswerState>& state) {
    RunSoon([state] { Look(state); }, kLookEveryMs);
}

}  // namespace

AnswerWhenShown::AnswerWhenShown(std::string what, std::function<HWND()> find,
                                 std::function<void(HWND)> answer, DWORD showLimitMs, DWORD answerLimitMs)
    : state_(std::make_shared<State>()) {
    state_->what = std::move(what);
    state_->find = std::move(find);
    state_->answer = std::move(answer);
    state_->showLimitMs = showLimitMs;
    state_->answerLimitMs = answerLimitMs;
    state_->since = GetTickCount64();
    LookAgain(state_);
}

AnswerWhenShown::AnswerWhenShown(const CWnd& window, std::string what, std::function<void(HWND)> answer,
                                 DWORD showLimitMs, DWORD answerLimitMs)
    : AnswerWhenShown(
          std::move(what), [&window] { return window.GetSafeHwnd(); }, std::move(answer), showLimitMs,
          answerLimitMs) {}

AnswerWhenShown::~AnswerWhenShown() {
    state_->watching = false;  // a look still scheduled does nothing
    if (!state_->answered && !state_->failed) ADD_FAILURE() << state_->what << " never showed";
}

bool AnswerWhenShown::Answered() const {
    return state_->answered;
}

// --- When ---

struct When::State {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> action;
    DWORD limitMs = 0;
    ULONGLONG since = 0;
    bool watching = true;  // false once the object went
    bool done = false;
    bool failed = false;
};

namespace {

void AskAgain(const std::shared_ptr<When::State>& state);

void Ask(const std::shared_ptr<When::State>& state) {
    When::State& s = *state;
    if (!s.watching || s.done || s.failed) return;
    if (s.ready()) {
        s.done = true;
        s.action();
        return;
    }
    if (GetTickCount64() - s.since > s.limitMs) {
        s.failed = true;
        ADD_FAILURE() << s.what << " did not happen within " << s.limitMs
                      << " ms; the running modal loops are ended";
        EndModalLoops();
        return;
    }
    AskAgain(state);
}

void AskAgain(const std::shared_ptr<When::State>& state) {
    RunSoon([state] { Ask(state); }, kLookEveryMs);
}

}  // namespace

When::When(std::string what, std::function<bool()> ready, std::function<void()> action, DWORD limitMs)
    : state_(std::make_shared<State>()) {
    state_->what = std::move(what);
    state_->ready = std::move(ready);
    state_->action = std::move(action);
    state_->limitMs = limitMs;
    state_->since = GetTickCount64();
    AskAgain(state_);
}

When::~When() {
    state_->watching = false;  // a question still scheduled does nothing
    if (!state_->done && !state_->failed) ADD_FAILURE() << state_->what << " never happened";
}

bool When::Done() const {
    return state_->done;
}

// --- ending what a failed test waits for ---

namespace {

// How often the modal loops are ended again while they may come back.
constexpr UINT kEndAgainMs = 50;

BOOL CALLBACK CollectThreadWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

void EndModalLoopsNow() {
    int ended = 0;
    if (EndMenu()) ++ended;
    // The system's move and size loops end on Escape.
    const HWND capture = GetCapture();
    if (capture && GetWindowThreadProcessId(capture, nullptr) == GetCurrentThreadId()) {
        PostMessageA(capture, WM_KEYDOWN, VK_ESCAPE, 1);
        ++ended;
    }
    std::vector<HWND> windows;  // top first: the innermost loop ends first
    EnumThreadWindows(GetCurrentThreadId(), CollectThreadWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        if (!IsWindow(window)) continue;
        if (auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandle(window))) {
            if (!dialog->IsModal() || dialog->IsEnded()) continue;
            dialog->EndDialog(-2);
        } else if (IsWindowVisible(window) && IsSystemDialog(window)) {
            ::EndDialog(window, IDCANCEL);
        } else {
            continue;
        }
        ++ended;
    }
    // A loop sees that it ended when it next gets a message, and a message
    // posted to a window goes with the window: each loop gets one of its own.
    for (int i = 0; i <= ended; ++i) PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

}  // namespace

void EndModalRunAfter(CDialog& dialog, std::string what, DWORD limitMs, std::shared_ptr<bool> running) {
    RunSoon(
        [&dialog, what = std::move(what), running, limitMs] {
            if (!*running || !dialog.GetSafeHwnd()) return;
            ADD_FAILURE() << what << " was still running after " << limitMs
                          << " ms; it and every window it waits for are ended";
            // A window of the program or of the test may run a loop of its own inside
            // this one's: that one ends first, and so does any that follows.
            dialog.EndDialog(-2);
            EndModalLoops([running] { return *running; });
        },
        limitMs);
}

void RunModalWithin(CDialog& dialog, std::function<void()> body, DWORD limitMs) {
    auto looping = std::make_shared<bool>(true);  // the dialog's loop has not returned
    RunSoon(
        [&dialog, &body, looping] {
            if (!*looping || dialog.IsEnded()) return;  // ended at its limit first
            body();
            if (!dialog.IsEnded()) dialog.EndDialog(0);
        },
        50);
    EndModalRunAfter(dialog, "the dialog", limitMs, looping);
    EXPECT_NE(dialog.DoModal(), -1) << "the dialog could not be made";
    *looping = false;
}

void EndModalLoops(std::function<bool()> more) {
    EndModalLoopsNow();
    if (more && more()) RunSoon([more] { EndModalLoops(more); }, kEndAgainMs);
}

// --- the bound of every test ---

namespace {

// True while the test whose limit runs has not ended.
std::shared_ptr<bool> g_testRunning;
UINT_PTR g_testLimitTimer = 0;

void CALLBACK TestLimitPassed(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_testLimitTimer = 0;
    try {  // a timer procedure is called by the system: nothing may leave it
        const std::shared_ptr<bool> running = g_testRunning;
        if (!running || !*running) return;
        ADD_FAILURE() << "the test still ran after " << kTestLimitMs / 1000
                      << " s; its modal loops are ended";
        EndModalLoops([running] { return *running; });
    } catch (...) {
        diag::LogCurrentException("the test limit");
    }
}

// Bounds each test of the program, and drops the timers a test left behind:
// what they would run belongs to a test that has ended.
class TestLimit : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        g_testRunning = std::make_shared<bool>(true);
        g_testLimitTimer = SetTimer(nullptr, 0, kTestLimitMs, TestLimitPassed);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (g_testRunning) *g_testRunning = false;
        if (g_testLimitTimer) KillTimer(nullptr, g_testLimitTimer);
        g_testLimitTimer = 0;
        for (const auto& pending : t_actions) KillTimer(nullptr, pending.first);
        t_actions.clear();
    }
};

[[maybe_unused]] const bool g_testLimitInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestLimit);
    return true;
}();

}  // namespace

bool Activate(HWND window, DWORD limitMs) {
    const HWND top = GetAncestor(window, GA_ROOT);
    if (!top) return false;
    return PumpUntil(
        [top] {
            const HWND focus = GetFocus();
            if (GetForegroundWindow() == top && focus && (focus == top || IsChild(top, focus))) return true;
            SetForegroundWindow(top);
            return false;
        },
        limitMs);
}

void PressKey(HWND target, UINT key) {
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
    for (const bool down : {true, false}) {
        MSG msg{};
        msg.hwnd = target;
        msg.message = down ? WM_KEYDOWN : WM_KEYUP;
        msg.wParam = key;
        msg.lParam = 1 | scan | (down ? 0 : static_cast<LPARAM>(0xC0000000u));
        msg.time = GetMessageTime();
        GetCursorPos(&msg.pt);
        if (!CWnd::WalkPreTranslateTree(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

namespace {

// The pixels of one window as it drew them (its own surface, whatever covers it).
std::vector<DWORD> WindowPixels(HWND window, int width, int height) {
    std::vector<DWORD> pixels;
    framework::WindowDC source(window);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    framework::Bitmap dib(CreateDIBSection(source.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib) return pixels;
    framework::MemoryDC memory(source.get());
    {
        framework::SelectScope select(memory.get(), dib.get());
        BitBlt(memory.get(), 0, 0, width, height, source.get(), 0, 0, SRCCOPY);
        GdiFlush();
    }
    const auto* p = static_cast<const DWORD*>(bits);
    pixels.assign(p, p + static_cast<size_t>(width) * height);
    return pixels;
}

// Which pixels of the window its region keeps (all of them without a region).
std::vector<bool> RegionMask(HWND window, int width, int height) {
    std::vector<bool> mask(static_cast<size_t>(width) * height, true);
    framework::Region region(CreateRectRgn(0, 0, 0, 0));
    int kind = GetWindowRgn(window, region.get());
    if (kind != SIMPLEREGION && kind != COMPLEXREGION) return mask;
    DWORD size = GetRegionData(region.get(), 0, nullptr);
    std::vector<unsigned char> data(size);
    auto* header = reinterpret_cast<RGNDATA*>(data.data());
    if (!size || GetRegionData(region.get(), size, header) != size) return mask;
    std::fill(mask.begin(), mask.end(), false);
    const auto* rects = reinterpret_cast<const RECT*>(header->Buffer);
    for (DWORD i = 0; i < header->rdh.nCount; ++i) {
        for (int y = std::max(0L, rects[i].top); y < std::min<long>(height, rects[i].bottom); ++y) {
            for (int x = std::max(0L, rects[i].left); x < std::min<long>(width, rects[i].right); ++x) {
                mask[static_cast<size_t>(y) * width + x] = true;
            }
        }
    }
    return mask;
}

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM list) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

// Windows keeps every owned window above its owner. Wine without a window
// manager may stack an owner that took the activation late above its own popup
// (a message box over the window it belongs to); the capture shows what the
// user sees on Windows: each owned window moves up to just above its owner.
void StackOwnedAboveOwners(std::vector<HWND>& bottomUp) {
    for (size_t pass = 0; pass < bottomUp.size(); ++pass) {
        bool moved = false;
        for (size_t i = 0; i < bottomUp.size() && !moved; ++i) {
            const HWND owner = GetWindow(bottomUp[i], GW_OWNER);
            if (!owner) continue;
            const auto above =
                std::find(bottomUp.begin() + static_cast<std::ptrdiff_t>(i) + 1, bottomUp.end(), owner);
            if (above == bottomUp.end()) continue;
            const HWND owned = bottomUp[i];
            const std::ptrdiff_t ownerAt = above - bottomUp.begin();
            bottomUp.erase(bottomUp.begin() + static_cast<std::ptrdiff_t>(i));
            bottomUp.insert(bottomUp.begin() + ownerAt, owned);  // the owner moved down by one
            moved = true;
        }
        if (!moved) break;
    }
}

}  // namespace

Capture CaptureWindow(HWND window) {
    Capture capture;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpPending();
    GdiFlush();
    RECT target{};
    GetWindowRect(window, &target);
    capture.width = target.right - target.left;
    capture.height = target.bottom - target.top;
    if (capture.width <= 0 || capture.height <= 0) return Capture{};
    capture.shown = IsWindowVisible(window) != FALSE;
    // What the screen shows there, made from this process's own windows only
    // (tests of other programs may show windows at the same place): the empty
    // desktop is black, then each visible top-level window from the bottom of
    // the Z order up (each owned one above its owner), inside its region.
    capture.pixels.assign(static_cast<size_t>(capture.width) * capture.height, RGB(0, 0, 0));
    std::vector<HWND> windows;
    EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&windows));  // top first
    std::reverse(windows.begin(), windows.end());
    StackOwnedAboveOwners(windows);
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        RECT r{};
        GetWindowRect(*it, &r);
        RECT overlap{};
        if (!IntersectRect(&overlap, &r, &target)) continue;
        int w = r.right - r.left, h = r.bottom - r.top;
        std::vector<DWORD> pixels = WindowPixels(*it, w, h);
        if (pixels.empty()) continue;
        std::vector<bool> mask = RegionMask(*it, w, h);
        for (int y = overlap.top; y < overlap.bottom; ++y) {
            for (int x = overlap.left; x < overlap.right; ++x) {
                size_t local = static_cast<size_t>(y - r.top) * w + (x - r.left);
                if (!mask[local]) continue;
                DWORD bgra = pixels[local];
                capture.pixels[static_cast<size_t>(y - target.top) * capture.width + (x - target.left)] =
                    RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
            }
        }
    }
    return capture;
}

COLORREF ReadClientPixel(HWND window, int x, int y) {
    framework::ClientDC dc(window);
    return GetPixel(dc.get(), x, y);
}

size_t ColourCount(const Capture& capture) {
    return std::unordered_set<COLORREF>(capture.pixels.begin(), capture.pixels.end()).size();
}

namespace {

// The one check of every saved picture.
void CheckPainted(const Capture& capture, const char* name, size_t minimumColours) {
    if (capture.width <= 0 || capture.height <= 0 || capture.pixels.empty()) {
        ADD_FAILURE() << name << ": the capture is empty (no window, or no size)";
        return;
    }
    if (!capture.shown) {
        ADD_FAILURE() << name << ": the window was not shown when it was captured";
        return;
    }
    const size_t colours = ColourCount(capture);
    if (colours < std::max<size_t>(minimumColours, 2)) {
        ADD_FAILURE() << name << ": the capture is flat (" << colours << " colour"
                      << (colours == 1 ? "" : "s") << ", at least " << std::max<size_t>(minimumColours, 2)
                      << " expected)";
    }
}

}  // namespace

std::string SaveScreenshot(const Capture& capture, const char* name, size_t minimumColours) {
    CheckPainted(capture, name, minimumColours);
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("QV_SCREENSHOT_DIR", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder || capture.width <= 0) return std::string();
    CreateDirectoryA(folder, nullptr);
    std::string path = std::string(folder) + "\\" + name + ".bmp";
    qv::CFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return std::string();
    const int rowBytes = (capture.width * 3 + 3) & ~3;
    BITMAPFILEHEADER header{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = capture.width;
    info.biHeight = capture.height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes) * capture.height;
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + info.biSizeImage;
    bool ok = std::fwrite(&header, sizeof header, 1, file.get()) == 1 &&
              std::fwrite(&info, sizeof info, 1, file.get()) == 1;
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 0);
    for (int y = capture.height - 1; ok && y >= 0; --y) {
        for (int x = 0; x < capture.width; ++x) {
            COLORREF c = capture.At(x, y);
            row[static_cast<size_t>(x) * 3 + 0] = GetBValue(c);
            row[static_cast<size_t>(x) * 3 + 1] = GetGValue(c);
            row[static_cast<size_t>(x) * 3 + 2] = GetRValue(c);
        }
        ok = std::fwrite(row.data(), row.size(), 1, file.get()) == 1;
    }
    ok = file.close() && ok;
    return ok ? path : std::string();
}

std::string SaveScreenshot(HWND window, const char* name, size_t minimumColours) {
    return SaveScreenshot(CaptureWindow(window), name, minimumColours);
}

}  // namespace qv::testing
