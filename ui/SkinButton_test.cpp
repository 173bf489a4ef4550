// Skinned buttons: the mask region as a function, then buttons of a real
// dialog under Xvfb driven by the system's own mouse input.
#include "ui/SkinButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "framework/testing/WindowHarness.h"
#include "resources/ResourceIds.h"
#include "ui/SkinTestIds.h"
#include "ui/SkinTestInput.h"

namespace {

using qv::framework::Bitmap;

// A 32-bit bitmap from rows of '#' (black) and '.' (white).
Bitmap MaskFrom(const std::vector<std::string>& rows) {
    int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    std::vector<DWORD> bits;
    for (const std::string& row : rows) {
        for (char c : row) bits.push_back(c == '#' ? 0x000000 : 0xFFFFFF);
    }
    return Bitmap(CreateBitmap(width, height, 1, 32, bits.data()));
}

TEST(MaskRegion, EveryNonWhitePixelAndOnlyThoseIncludingTheLastColumn) {
    const std::vector<std::vector<std::string>> masks = {
        {"..##", ".###", "####"},  // black right-most column
        {"#..#", "....", ".##."},  // an empty row, runs at both edges
        {"####"},                  // one full row
        {"....", "...."},          // nothing
    };
    for (const auto& rows : masks) {
        Bitmap mask = MaskFrom(rows);
        qv::framework::Region region(BuildRegionFromMask(mask.get()));
        ASSERT_TRUE(region);
        for (size_t y = 0; y < rows.size(); ++y) {
            for (size_t x = 0; x < rows[y].size(); ++x) {
                EXPECT_EQ(PtInRegion(region.get(), static_cast<int>(x), static_cast<int>(y)) != FALSE,
                          rows[y][x] == '#')
                    << rows[0] << " at " << x << "," << y;
            }
        }
        RECT box{};
        GetRgnBox(region.get(), &box);
        EXPECT_LE(box.right, static_cast<LONG>(rows[0].size()));
    }
}

// Four different pictures of one size, so each state shows which one is drawn.
constexpr UINT kNormal = IDB_YES, kDown = IDB_NO, kOver = IDB_PROMPT_SCAN_AGAIN, kDisabled = IDB_OK_DOWN;

Bitmap LoadArtwork(UINT id) {
    return Bitmap(static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

class ButtonDialog : public CDialog {
  public:
    ButtonDialog() : CDialog(IDD_UI_BUTTON_TEST) {}
    void DoDataExchange(CDataExchange* dx) override {
        BindControl(dx, IDC_UI_BUTTON, button);
        BindControl(dx, IDC_UI_OTHER_BUTTON, other);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDC_UI_BUTTON && HIWORD(wParam) == BN_CLICKED) ++clicks;
        return TRUE;
    }
    CxSkinButton button;
    InnerAnim other;
    int clicks = 0;
};

class SkinButtons : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create());
        dialog.SetWindowPos(nullptr, 960, 560, 300, 200, SWP_NOZORDER);  // a corner other tests leave free
        dialog.ShowWindow(SW_SHOW);
        qv::testing::KeepOnTop(dialog);
        const SkinButtonEntry table[] = {
            {&dialog.button, kNormal, kDown, kOver, kDisabled, 0, 0, 0, 0, "Press me"},
            {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        ApplySkinButtonTable(table);
        SetCursorPos(0, 0);
        qv::testing::PumpPending();
    }
    void TearDown() override { SetCursorPos(0, 0); }
    // A mouse message to the button as if the cursor were at `screen`.
    void Mouse(UINT message, POINT screen, WPARAM flags = 0) {
        qv::testing::PostMouse(dialog.button, message, screen, flags);
    }
    // True when the button's place on the screen shows exactly `picture`.
    bool Shows(UINT picture) {
        Bitmap expected = LoadArtwork(picture);
        SIZE size = qv::framework::BitmapSize(expected.get());
        RECT where = dialog.button.GetWindowRect();
        RECT window = dialog.GetWindowRect();
        qv::testing::Capture shot = qv::testing::CaptureWindow(dialog);
        qv::framework::MemoryDC dc;
        qv::framework::SelectScope select(dc.get(), expected.get());
        for (int y = 0; y < size.cy; ++y) {
            for (int x = 0; x < size.cx; ++x) {
                if (shot.At(where.left - window.left + x, where.top - window.top + y) !=
                    GetPixel(dc.get(), x, y))
                    return false;
            }
        }
        return true;
    }
    POINT Centre() {
        RECT r = dialog.button.GetWindowRect();
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    bool Pushed() { return (dialog.button.GetState() & BST_PUSHED) != 0; }
    qv::testing::RealMouseLock mouse;
    ButtonDialog dialog;
};

TEST_F(SkinButtons, TakeTheSizeOfTheirPictureAndStoreTheirModesBounded) {
    RECT r = dialog.button.GetWindowRect();
    EXPECT_EQ(r.right - r.left, 73);
    EXPECT_EQ(r.bottom - r.top, 23);
    struct Case {
        short mode, margin;
        short storedMode, storedMargin;
    };
    const Case cases[] = {{5, 2, 2, 2}, {-1, -3, 0, 0}, {1, 0, 1, 0}, {2, 4, 2, 4}};
    for (const Case& c : cases) {
        dialog.button.SetSkin(kNormal, kDown, 0, 0, 0, c.mode, 1, c.margin);
        EXPECT_EQ(dialog.button.GetDrawMode(), c.storedMode) << c.mode;
        EXPECT_EQ(dialog.button.GetFocusMargin(), c.storedMargin) << c.margin;
    }
    EXPECT_EQ(dialog.button.GetBorder(), TRUE);
}

TEST_F(SkinButtons, ShowNormalHoverPressedAndDisabledPictures) {
    EXPECT_TRUE(Shows(kNormal));
    qv::testing::SaveScreenshot(dialog, "ui_skin_button_normal");

    POINT centre = Centre();
    Mouse(WM_MOUSEMOVE, centre);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return dialog.button.IsHot(); }));
    EXPECT_TRUE(Shows(kOver));
    SetCursorPos(centre.x, centre.y + 60);  // the system tells the button the mouse has left
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return !dialog.button.IsHot(); }));
    EXPECT_TRUE(Shows(kNormal));

    dialog.button.SetState(TRUE);
    EXPECT_TRUE(Shows(kDown));
    dialog.button.SetState(FALSE);

    dialog.button.EnableWindow(FALSE);
    EXPECT_TRUE(Shows(kDisabled));
    // Without a disabled picture the normal one stands for it.
    dialog.button.SetSkin(kNormal, kDown, kOver, 0, 0, 0, 0, 0);
    EXPECT_TRUE(Shows(kNormal));
}

TEST_F(SkinButtons, APictureThatDoesNotLoadLeavesTheButtonFaceColour) {
    dialog.button.SetSkin(4711, 0, 0, 0, 0, 0, 0, 0);
    RECT r = dialog.button.GetWindowRect();
    EXPECT_EQ(r.right - r.left, 73);  // the size stays
    qv::testing::Capture shot = qv::testing::CaptureWindow(dialog.button);
    EXPECT_EQ(shot.At(10, 10), GetSysColor(COLOR_BTNFACE));
}

TEST_F(SkinButtons, PressDragOffAndBackReleaseOutsideGivesNoClick) {
    POINT centre = Centre();
    POINT outside{centre.x + 100, centre.y + 50};
    Mouse(WM_LBUTTONDOWN, centre, MK_LBUTTON);
    ASSERT_TRUE(
        qv::testing::PumpUntil([&] { return Pushed() && GetCapture() == dialog.button.GetSafeHwnd(); }));
    EXPECT_TRUE(Shows(kDown));
    Mouse(WM_MOUSEMOVE, outside, MK_LBUTTON);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return !Pushed(); }));
    EXPECT_FALSE(Shows(kDown));  // the normal picture (or the hover one until the leave arrives)
    Mouse(WM_MOUSEMOVE, centre, MK_LBUTTON);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return Pushed(); }));
    EXPECT_TRUE(Shows(kDown));
    Mouse(WM_MOUSEMOVE, outside, MK_LBUTTON);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return !Pushed(); }));
    Mouse(WM_LBUTTONUP, outside);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return GetCapture() != dialog.button.GetSafeHwnd(); }));
    qv::testing::PumpPending();
    EXPECT_EQ(dialog.clicks, 0);

    // The same press released over the button is one click.
    Mouse(WM_LBUTTONDOWN, centre, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, centre);
    EXPECT_TRUE(qv::testing::PumpUntil([&] { return dialog.clicks == 1; }));
}

TEST_F(SkinButtons, BmClickClicksWhereverTheCursorIs) {
    SetCursorPos(0, 0);  // far from the button
    dialog.button.Click();
    EXPECT_EQ(dialog.clicks, 1);
    EXPECT_FALSE(Pushed());
}

TEST_F(SkinButtons, ADoubleClickGivesTwoClicks) {
    // What the system sends for two presses in quick succession.
    POINT centre = Centre();
    Mouse(WM_LBUTTONDOWN, centre, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, centre);
    Mouse(WM_LBUTTONDBLCLK, centre, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, centre);
    qv::testing::PumpUntil([&] { return dialog.clicks >= 2; });
    qv::testing::PumpPending();
    EXPECT_EQ(dialog.clicks, 2);
}

TEST_F(SkinButtons, TheHandCursorIsTheButtonsOwn) {
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    // The class cursor of every "Button" stays what it was.
    HWND plain = CreateWindowExA(0, "BUTTON", "", WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
    EXPECT_NE(reinterpret_cast<HCURSOR>(GetClassLongPtrA(plain, GCLP_HCURSOR)), hand);
    EXPECT_NE(reinterpret_cast<HCURSOR>(GetClassLongPtrA(dialog.button, GCLP_HCURSOR)), hand);
    DestroyWindow(plain);

    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_TRUE(dialog.button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog.button.GetSafeHwnd()),
                                          MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), hand);

    dialog.DestroyWindow();  // the shared cursor survives the button
    ICONINFO info{};
    EXPECT_TRUE(GetIconInfo(hand, &info));
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
}

TEST_F(SkinButtons, TheTooltipIsMadeOnceAndUpdated) {
    CToolTipCtrl& tip = dialog.button.ToolTip();
    ASSERT_TRUE(tip.GetSafeHwnd());
    EXPECT_EQ(tip.GetToolCount(), 1);
    dialog.button.SetToolTipText("Pressed twice");
    EXPECT_EQ(tip.GetToolCount(), 1);
    char text[80] = {};
    TOOLINFOA info{};
    info.cbSize = TTTOOLINFOA_V1_SIZE;
    info.hwnd = dialog.GetSafeHwnd();
    info.uId = reinterpret_cast<UINT_PTR>(dialog.button.GetSafeHwnd());
    info.lpszText = text;
    tip.SendMessage(TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, "Pressed twice");
}

TEST_F(SkinButtons, TheActivityBarCountsItsTicksAndDrawsItsLevel) {
    InnerAnim& bar = dialog.other;
    const int levels[][2] = {{-5, 0}, {0, 0}, {50, 50}, {100, 100}, {150, 100}};
    for (const auto& level : levels) {
        bar.SetLevel(level[0]);
        EXPECT_EQ(bar.GetLevel(), level[1]) << level[0];
    }
    bar.SetTimerId(7);
    bar.SetLevel(99);
    bar.SendMessage(WM_TIMER, 7);
    EXPECT_EQ(bar.GetLevel(), 100);
    bar.SendMessage(WM_TIMER, 7);
    EXPECT_EQ(bar.GetLevel(), 0);  // round again
    bar.SendMessage(WM_TIMER, 8);  // not its timer
    EXPECT_EQ(bar.GetLevel(), 0);

    bar.SetLevel(40);
    qv::testing::Capture shot = qv::testing::CaptureWindow(bar);
    EXPECT_EQ(shot.At(20, 8), RGB(0, 0, 0));
    EXPECT_NE(shot.At(60, 8), RGB(0, 0, 0));
}

}  // namespace
