#include "framework/testing/WindowHarness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
