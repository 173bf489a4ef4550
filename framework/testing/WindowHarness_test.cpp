#include "framework/testing/WindowHarness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
