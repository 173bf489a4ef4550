#include "framework/testing/WindowHarness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Dialog.h"
#include "framework/testing/FrameworkTestIds.h"

namespace {

// No file is written meanwhile: the pictures below are bad on purpose.
class NoScreenshotFolder {
  public:
    NoScreenshotFolder() {
        char folder[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableA("QV_SCREENSHOT_DIR", folder, sizeof folder);
        if (length > 0 && length < sizeof folder) saved_ = folder;
        SetEnvironmentVariableA("QV_SCREENSHOT_DIR", nullptr);
    }
    ~NoScreenshotFolder() {
        if (!saved_.empty()) SetEnvironmentVariableA("QV_SCREENSHOT_DIR", saved_.c_str());
    }

  private:
    std::string saved_;
};

TEST(SaveScreenshot, FailsTheTestOnAnEmptyFlatOrHiddenCapture) {
    NoScreenshotFolder noFiles;
    // A plain white static with text: painted.
    HWND painted = CreateWindowA("STATIC", "Painted text", WS_POPUP | WS_VISIBLE, 40, 40, 200, 60, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(painted, nullptr);
    const qv::testing::Capture shot = qv::testing::CaptureWindow(painted);
    EXPECT_TRUE(shot.shown);
    EXPECT_GE(qv::testing::ColourCount(shot), 2u);
    qv::testing::SaveScreenshot(shot, "check_painted");  // no failure

    EXPECT_NONFATAL_FAILURE(
        qv::testing::SaveScreenshot(shot, "check_more", qv::testing::ColourCount(shot) + 1), "is flat");
    EXPECT_NONFATAL_FAILURE(qv::testing::SaveScreenshot(qv::testing::Capture{}, "check_empty"), "is empty");

    qv::testing::Capture flat = shot;
    std::fill(flat.pixels.begin(), flat.pixels.end(), RGB(240, 240, 240));
    EXPECT_NONFATAL_FAILURE(qv::testing::SaveScreenshot(flat, "check_flat"), "is flat (1 colour");

    ShowWindow(painted, SW_HIDE);
    EXPECT_NONFATAL_FAILURE(qv::testing::SaveScreenshot(painted, "check_hidden"), "was not shown");
    DestroyWindow(painted);
}

// A dialog whose start-up runs a loop of its own before the window shows, as
// a dialog that loads something while it starts does: a timer set before
// DoModal comes while the window exists but is neither shown nor painted.
class SlowStartDialog : public CDialog {
  public:
    SlowStartDialog() : CDialog(IDD_TEST_KEYS) {}
    bool looped = false;
    BOOL OnInitDialog() override {
        bool started = false;
        qv::testing::RunSoon([&] { started = true; }, 50);
        looped = qv::testing::PumpUntil([&] { return started; });
        return CDialog::OnInitDialog();
    }
};

TEST(AnswerWhenShown, AnswersTheWindowOnceItIsShownAndPainted) {
    SlowStartDialog dialog;
    bool shown = false, painted = false;
    int answers = 0;
    {
        qv::testing::AnswerWhenShown answer(dialog, "the dialog", [&](HWND window) {
            ++answers;
            shown = IsWindowVisible(window) != FALSE;
            painted = qv::testing::HasPainted(window);
            PostMessageA(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_TRUE(dialog.looped);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(painted);
}

TEST(AnswerWhenShown, ALostAnswerFailsTheTestAndEndsTheLoop) {
    // The answer goes nowhere (a key posted to a focus that another program took).
    SlowStartDialog dialog;
    INT_PTR result = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            qv::testing::AnswerWhenShown answer(
                dialog, "the lost dialog", [](HWND) { PostMessageA(nullptr, WM_KEYDOWN, VK_RETURN, 1); },
                qv::testing::kShowLimitMs, 200);
            result = dialog.DoModal();
        },
        "the lost dialog was still open 200 ms after it was answered (the answer was lost)");
    EXPECT_EQ(result, -2);
}

TEST(AnswerWhenShown, AWindowThatNeverShowsFailsTheTest) {
    // Waited for while a loop runs: reported once the limit has passed.
    EXPECT_NONFATAL_FAILURE(
        {
            qv::testing::AnswerWhenShown answer(
                "the missing window", [] { return static_cast<HWND>(nullptr); }, [](HWND) {}, 100);
            bool late = false;
            qv::testing::RunSoon([&] { late = true; }, 400);
            qv::testing::PumpUntil([&] { return late; });
        },
        "the missing window did not show within 100 ms");
    // Never waited for at all: reported when the answer goes.
    EXPECT_NONFATAL_FAILURE(
        {
            qv::testing::AnswerWhenShown answer(
                "the unseen window", [] { return static_cast<HWND>(nullptr); }, [](HWND) {});
        },
        "the unseen window never showed");
}

// A dialog that opens another modal window from inside its own loop, as a
// page that asks a question does.
class AskingDialog : public CDialog {
  public:
    AskingDialog() : CDialog(IDD_TEST_KEYS) {}
    std::function<void(AskingDialog&)> ask;
    BOOL OnInitDialog() override {
        qv::testing::RunSoon([this] { ask(*this); });
        return CDialog::OnInitDialog();
    }
};

TEST(When, ActsOnceWhenReadyFromTheRunningLoop) {
    SlowStartDialog dialog;
    int actions = 0;
    bool shownThen = false;
    {
        qv::testing::When shown(
            "the dialog showing", [&] { return dialog.GetSafeHwnd() && dialog.IsWindowVisible(); },
            [&] {
                ++actions;
                shownThen = dialog.IsWindowVisible() != FALSE;
                dialog.EndDialog(IDOK);
            });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(shown.Done());
    }
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(shownThen);
}

// What a test waits for does not come while a dialog runs inside another one
// and a message box of the system inside that: the test fails and every loop
// ends, innermost first.
TEST(When, ALimitPassedFailsTheTestAndEndsEveryLoop) {
    static constexpr char kBoxTitle[] = "The innermost loop";
    AskingDialog outer;
    AskingDialog inner;
    INT_PTR innerResult = 0, outerResult = 0;
    int boxResult = 0;
    bool acted = false;
    std::unique_ptr<qv::testing::When> never;
    outer.ask = [&](AskingDialog& self) {
        inner.SetParentWindow(self.GetSafeHwnd());
        innerResult = inner.DoModal();
    };
    inner.ask = [&](AskingDialog& self) {
        // The wait starts once the box shows: every loop runs when its limit passes.
        qv::testing::AnswerWhenShown box(
            "the message box", [] { return FindWindowA("#32770", kBoxTitle); },
            [&](HWND) {
                never = std::make_unique<qv::testing::When>(
                    "the event", [] { return false; }, [&] { acted = true; }, 300);
            });
        boxResult = MessageBoxA(self.GetSafeHwnd(), "Waiting", kBoxTitle, MB_YESNO);  // no Cancel
    };
    EXPECT_NONFATAL_FAILURE(outerResult = outer.DoModal(),
                            "the event did not happen within 300 ms; the running modal loops are ended");
    never.reset();
    EXPECT_FALSE(acted);
    EXPECT_EQ(boxResult, IDCANCEL);
    EXPECT_EQ(innerResult, -2);
    EXPECT_EQ(outerResult, -2);
}

TEST(When, ReportsAnActionThatNeverRan) {
    EXPECT_NONFATAL_FAILURE(
        {
            qv::testing::When unasked(
                "the unasked event", [] { return true; }, [] {});
        },
        "the unasked event never happened");
}

// The loops that come back after they were ended (the code after a loop
// opens the next dialog) are ended too, while the caller says so.
TEST(EndModalLoops, KeepsEndingWhileAsked) {
    AskingDialog outer;
    std::vector<INT_PTR> results;
    bool looping = true;
    outer.ask = [&](AskingDialog& self) {
        qv::testing::EndModalLoops([&] { return looping; });
        for (int i = 0; i < 3; ++i) {
            AskingDialog next;
            next.ask = [](AskingDialog&) {};
            next.SetParentWindow(self.GetSafeHwnd());
            results.push_back(next.DoModal());
        }
    };
    EXPECT_EQ(outer.DoModal(), -2);
    looping = false;
    EXPECT_EQ(results, (std::vector<INT_PTR>{-2, -2, -2}));
}

}  // namespace
