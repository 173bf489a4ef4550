#include "ui/Splash.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/testing/WindowHarness.h"
#include "resources/ResourceIds.h"
#include "ui/ClosingDlg.h"
#include "ui/LayeredWindow.h"

namespace {

BYTE AlphaOf(HWND window) {
    BYTE alpha = 0;
    COLORREF key = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(window, &key, &alpha, &flags));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    return alpha;
}

TEST(SplashAlpha, FadesInOverThreeHundredStepsAndOutOverAHundredAndOne) {
    const int in[][2] = {{1, 0}, {2, 0}, {3, 2}, {5, 2}, {6, 5}, {150, 127}, {299, 252}, {300, 255}};
    for (const auto& row : in) EXPECT_EQ(qv::ui::SplashFadeInAlpha(row[0]), row[1]) << "step " << row[0];
    const int out[][2] = {{0, 255}, {1, 252}, {50, 127}, {99, 2}, {100, 0}};
    for (const auto& row : out) EXPECT_EQ(qv::ui::SplashFadeOutAlpha(row[0]), row[1]) << "step " << row[0];
    for (int step = 2; step <= qv::ui::kSplashFadeInSteps; ++step) {
        EXPECT_GE(qv::ui::SplashFadeInAlpha(step), qv::ui::SplashFadeInAlpha(step - 1));
    }
    for (int step = 1; step < qv::ui::kSplashFadeOutSteps; ++step) {
        EXPECT_LE(qv::ui::SplashFadeOutAlpha(step), qv::ui::SplashFadeOutAlpha(step - 1));
    }
}

TEST(SplashWindow, StartsInvisibleFadesInIgnoresEscapeAndEndsOnlyByFadingOut) {
    Splash splash(IDD_SPLASH, nullptr, "Quellivarno");
    ASSERT_TRUE(splash.Create());
    EXPECT_EQ(splash.GetWindowText(), "Quellivarno Running...");
    EXPECT_TRUE(splash.GetExStyle() & WS_EX_LAYERED);
    EXPECT_EQ(AlphaOf(splash), 0);
    EXPECT_FALSE(splash.IsWindowVisible());
    RECT window = splash.GetWindowRect();
    EXPECT_EQ(window.right - window.left, 480);  // the skin's size
    EXPECT_EQ(window.bottom - window.top, 200);
    RECT picture{};
    GetWindowRect(splash.GetDlgItem(IDC_SPLASH_PICTURE), &picture);
    EXPECT_EQ(picture.left - window.left, 72);
    EXPECT_EQ(picture.top - window.top, 145);
    EXPECT_EQ(picture.right - picture.left, 335);

    splash.ShowAndFadeIn();
    EXPECT_TRUE(splash.IsWindowVisible());
    EXPECT_EQ(AlphaOf(splash), 255);
    qv::testing::Capture shot = qv::testing::CaptureWindow(splash);
    qv::testing::SaveScreenshot(shot, "ui_splash");
    ASSERT_EQ(shot.width, 480);
    EXPECT_NE(shot.At(0, 0), RGB(255, 0, 255));  // the rounded corner is cut away

    // Escape, Cancel and closing the window leave it open.
    splash.PostMessage(WM_KEYDOWN, VK_ESCAPE, 1);
    splash.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    splash.PostMessage(WM_CLOSE);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!CWnd::WalkPreTranslateTree(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    EXPECT_TRUE(splash.IsWindowVisible());
    EXPECT_FALSE(splash.IsEnded());

    splash.FadeOutAndClose();
    EXPECT_EQ(AlphaOf(splash), 0);
    EXPECT_FALSE(splash.IsWindowVisible());
    EXPECT_TRUE(splash.IsEnded());
    EXPECT_EQ(splash.GetResult(), 0);
}

TEST(LayeredWindow, IsLoadedOnceAndAWindowWithoutTheLayeredStyleTakesNoAlpha) {
    ASSERT_NE(qv::ui::LoadLayeringModule(), nullptr);
    EXPECT_EQ(qv::ui::LoadLayeringModule(), qv::ui::LoadLayeringModule());
    CWnd plain;
    ASSERT_TRUE(plain.CreateEx(0, CWnd::DefaultClassName(), "", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    EXPECT_FALSE(qv::ui::SetWindowAlpha(plain, 100));
}

// The main window's place: the notice centres over it.
class Owner : public CWnd {
  public:
    bool Create() {
        return CreateEx(0, DefaultClassName(), "Quellivarno", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        RECT{80, 60, 840, 670}, nullptr, 0);
    }
};

// The notice is skinned like the message boxes: its title on the skin's band,
// the two notes and the tray illustration, a check box and a skinned OK. The
// check box counts only when OK (or Enter) ends the notice.
TEST(ClosingNotice, ReportsTheCheckBoxOnlyWhenClosedWithOk) {
    Owner owner;
    ASSERT_TRUE(owner.Create());
    struct Row {
        bool tick;
        int how;  // IDOK (a click), VK_RETURN, VK_ESCAPE or WM_CLOSE
        INT_PTR result;
        bool doNotShow;
    };
    const Row rows[] = {
        {true, IDOK, IDOK, true},           {false, IDOK, IDOK, false},        {true, VK_RETURN, IDOK, true},
        {true, VK_ESCAPE, IDCANCEL, false}, {true, WM_CLOSE, IDCANCEL, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.tick) + " " + std::to_string(row.how));
        CClosingDlg notice(&owner, "Quellivarno");
        std::string title, titleLine, text, how, check;
        RECT window{}, ok{};
        qv::testing::Capture shot;
        qv::testing::AnswerWhenShown answer(notice, "the closing notice", [&](HWND) {
            title = notice.GetWindowText();
            auto itemText = [&](int id) {
                char buffer[512] = {};
                GetDlgItemTextA(notice, id, buffer, sizeof buffer);
                return std::string(buffer);
            };
            titleLine = itemText(IDC_CLOSING_TITLE);
            text = itemText(IDC_CLOSING_TEXT);
            how = itemText(IDC_CLOSING_HOW);
            check = itemText(IDC_CLOSING_CHECK);
            window = notice.GetWindowRect();
            GetWindowRect(notice.GetDlgItem(IDOK), &ok);
            HWND box = notice.GetDlgItem(IDC_CLOSING_CHECK);
            if (row.tick) SendMessageA(box, BM_CLICK, 0, 0);
            shot = qv::testing::CaptureWindow(notice);
            if (row.tick && row.how == IDOK) qv::testing::SaveScreenshot(notice, "ui_closing_notice");
            if (row.how == IDOK) {
                PostMessageA(notice.GetDlgItem(IDOK), BM_CLICK, 0, 0);
            } else if (row.how == WM_CLOSE) {
                notice.PostMessage(WM_CLOSE);
            } else {
                // To the notice, not to the focus: while another program's window
                // is active this thread has no focus, and a key sent to it is lost.
                notice.PostMessage(WM_KEYDOWN, static_cast<WPARAM>(row.how), 1);
            }
        });
        EXPECT_EQ(notice.DoModal(), row.result);
        EXPECT_EQ(notice.DoNotShowAgain(), row.doNotShow);
        EXPECT_EQ(title, "Closing Quellivarno");
        EXPECT_EQ(titleLine, "Closing Quellivarno");
        EXPECT_EQ(text,
                  "Quellivarno will continue to protect your computer after closing the Quellivarno control "
                  "panel.");
        EXPECT_EQ(
            how,
            "To fully shut down Quellivarno, right-click on the Quellivarno tray icon (see illustration "
            "below) and select \"Shut Down\".");
        EXPECT_EQ(check, "Don't show this message again");
        EXPECT_EQ(window.right - window.left, 456);
        EXPECT_EQ(window.bottom - window.top, 246);
        EXPECT_EQ(ok.right - ok.left, 73);
        EXPECT_GT(ok.top, window.top + 183) << "OK sits below the illustration";
        // Shaped by its skin: no key colour at the corners, the title band dark.
        ASSERT_EQ(shot.width, 456);
        EXPECT_NE(shot.At(0, 0), RGB(255, 0, 255));
        const COLORREF band = shot.At(200, 4);
        EXPECT_LT(GetRValue(band) + GetGValue(band) + GetBValue(band), 3 * 128) << std::hex << band;
    }
}

}  // namespace
