// The skinned dialog: its region as a pure function of the skin, then a real
// skinned dialog under Xvfb (shape, hit test, control backgrounds, keys, drag).
#include "ui/BitmapDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SystemInfo.h"
#include "framework/Gdi.h"
#include "framework/testing/LogCapture.h"
#include "framework/testing/WindowHarness.h"
#include "resources/ResourceIds.h"
#include "ui/RegionScan.h"
#include "ui/SkinButton.h"
#include "ui/SkinTestIds.h"
#include "ui/SkinTestInput.h"

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);

// ---------------------------------------------------------------- the region

// A skin drawn as text: 'K' is the key colour, any other letter a colour of the shape.
struct Sketch {
    std::vector<std::string> rows;
    int width() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
    int height() const { return static_cast<int>(rows.size()); }
    COLORREF At(int x, int y) const {
        char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        return c == 'K' ? kKey : RGB(c, 0, 0);
    }
};

std::vector<RECT> Rects(std::initializer_list<RECT> list) {
    return std::vector<RECT>(list);
}

bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!EqualRect(&a[i], &b[i])) return false;
    }
    return true;
}

std::string Describe(const std::vector<RECT>& rects) {
    std::string out;
    for (const RECT& r : rects) {
        out += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
               "," + std::to_string(r.bottom) + ") ";
    }
    return out;
}

struct RegionCase {
    const char* name;
    Sketch skin;
    bool shaped;
    SIZE client;
    std::vector<RECT> expected;
};

TEST(SkinRegion, RunsOfTheSkinOverTheClientArea) {
    const RegionCase cases[] = {
        {"a row of key colour adds nothing", {{"KKKK", "KAAK"}}, true, {4, 2}, Rects({{1, 1, 3, 2}})},
        {"a row without key colour is one full rectangle", {{"ABCA"}}, true, {4, 1}, Rects({{0, 0, 4, 1}})},
        {"a run reaching the right edge ends there",
         {{"KKAA", "AKKA"}},
         true,
         {4, 2},
         Rects({{2, 0, 4, 1}, {0, 1, 1, 2}, {3, 1, 4, 2}})},
        {"a skin larger than the client area is scanned over the client only",
         {{"AAAA", "AAAA", "AAAA"}},
         true,
         {2, 2},
         Rects({{0, 0, 2, 1}, {0, 1, 2, 2}})},
        {"a smaller skin leaves the rest outside", {{"AA"}}, true, {5, 3}, Rects({{0, 0, 2, 1}})},
        {"shaping off: the whole window whatever the skin",
         {{"KKKK", "KKKK"}},
         false,
         {4, 2},
         Rects({{0, 0, 10, 7}})},
        {"an all-key skin gives an empty region", {{"KK", "KK"}}, true, {2, 2}, Rects({})},
    };
    for (const RegionCase& c : cases) {
        qv::ui::RegionInput input;
        input.shaped = c.shaped;
        input.window = SIZE{10, 7};
        input.client = c.client;
        input.hasSkin = true;
        input.skin = SIZE{c.skin.width(), c.skin.height()};
        input.key = kKey;
        input.pixel = [&](int x, int y) { return c.skin.At(x, y); };
        auto rects = qv::ui::SkinRegionRects(input);
        ASSERT_TRUE(rects.has_value()) << c.name;
        EXPECT_TRUE(SameRects(*rects, c.expected)) << c.name << ": " << Describe(*rects);
    }
}

TEST(SkinRegion, ShapedWithoutASkinKeepsNoRegionAtAll) {
    qv::ui::RegionInput input;
    input.shaped = true;
    input.window = SIZE{10, 7};
    input.client = SIZE{10, 7};
    EXPECT_FALSE(qv::ui::SkinRegionRects(input).has_value());
    input.shaped = false;
    ASSERT_TRUE(qv::ui::SkinRegionRects(input).has_value());
}

// ---------------------------------------------------------------- the dialog

using qv::framework::Bitmap;

Bitmap LoadArtwork(UINT id) {
    return Bitmap(static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    qv::framework::MemoryDC dc;
    qv::framework::SelectScope select(dc.get(), bitmap);
    return GetPixel(dc.get(), x, y);
}

// The label lies on the title band's gradient; the edit and the default button
// below it on the white body.
const ControlPlacement kPlacements[] = {
    {IDC_UI_LABEL, 150, 2, 200, 30},
    {IDC_UI_EDIT, 74, 60, 180, 22},
    {IDC_UI_YES, 350, 115, 73, 23},
    {IDC_UI_NO, 270, 115, 73, 23},
    {IDC_UI_CLOSE, 400, 0, 38, 20},
    {IDOK, 74, 115, 73, 23},
    {4242, 1, 1, 1, 1},  // names no control: skipped
    {0, 0, 0, 0, 0},
};

class SkinDialog : public CBitmapDialog {
  public:
    SkinDialog() : CBitmapDialog(IDD_UI_SKIN_TEST) {}
    void DoDataExchange(CDataExchange* dx) override {
        BindControl(dx, IDC_UI_YES, yes);
        BindControl(dx, IDC_UI_NO, no);
        BindControl(dx, IDC_UI_CLOSE, close);
    }
    BOOL OnInitDialog() override {
        BOOL result = CBitmapDialog::OnInitDialog();
        skinLoaded = SetBitmap(skinId);
        SetShaped(TRUE);
        SetTransparentColor(kKey);
        ApplyRegion();
        MoveControls(kPlacements);
        const SkinButtonEntry buttons[] = {
            {&yes, IDB_YES, IDB_NO, 0, 0, 0, 0, 0, 0, "Yes"},
            {&no, IDB_NO, IDB_YES, 0, 0, 0, 0, 0, 0, "No"},
            {&close, IDB_CLOSE, IDB_CLOSE_DOWN, 0, 0, 0, 0, 0, 0, "Close"},
            {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        };
        ApplySkinButtonTable(buttons);
        return result;
    }
    // The label is white on the title band; the skin beneath comes from the base.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override {
        HBRUSH brush = CBitmapDialog::OnCtlColor(dc, control, type);
        if (control == GetDlgItem(IDC_UI_LABEL)) ::SetTextColor(dc, RGB(255, 255, 255));
        return brush;
    }
    void OnOK() override { ++okPresses; }
    void OnCancel() override { ++cancels; }

    UINT skinId = IDB_DIALOG_SKIN;
    bool skinLoaded = false;
    int okPresses = 0;
    int cancels = 0;
    CxSkinButton yes, no, close;
};

class SkinnedDialog : public ::testing::Test {
  protected:
    void Show() {
        ASSERT_TRUE(dialog.Create());
        dialog.SetWindowPos(nullptr, 780, 820, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER);  // a corner other tests leave free
        dialog.ShowWindow(SW_SHOW);
        qv::testing::KeepOnTop(dialog);  // hit tests and the mouse find it, whatever other tests show
        dialog.UpdateWindow();
        qv::testing::PumpPending();
    }
    void TearDown() override { SetOsFamilyOverride(OsFamily::Detect); }
    SkinDialog dialog;
};

TEST_F(SkinnedDialog, IsCutToItsRoundedSkinAndHitTestedOnlyInside) {
    Show();
    ASSERT_TRUE(dialog.skinLoaded);
    Bitmap skin = LoadArtwork(IDB_DIALOG_SKIN);
    SIZE size = qv::framework::BitmapSize(skin.get());
    RECT window = dialog.GetWindowRect();
    ASSERT_EQ(window.right - window.left, size.cx);  // sized to the skin
    ASSERT_EQ(window.bottom - window.top, size.cy);
    ASSERT_EQ(PixelOf(skin.get(), 0, 0), kKey);  // the artwork's corners are key colour

    qv::testing::Capture shot = qv::testing::CaptureWindow(dialog);
    qv::testing::SaveScreenshot(shot, "ui_skinned_dialog");
    const POINT corners[] = {{0, 0}, {size.cx - 1, 0}, {0, size.cy - 1}, {size.cx - 1, size.cy - 1}};
    for (POINT c : corners) {
        EXPECT_EQ(shot.At(c.x, c.y), RGB(0, 0, 0)) << c.x << "," << c.y;  // the desktop shows through
        POINT screen{window.left + c.x, window.top + c.y};
        EXPECT_NE(WindowFromPoint(screen), dialog.GetSafeHwnd()) << c.x << "," << c.y;
    }
    POINT body{window.left + 40, window.top + 100};
    EXPECT_EQ(WindowFromPoint(body), dialog.GetSafeHwnd());
    EXPECT_EQ(shot.At(40, 100), PixelOf(skin.get(), 40, 100));
    EXPECT_EQ(shot.At(size.cx / 2, 20), PixelOf(skin.get(), size.cx / 2, 20));
}

TEST_F(SkinnedDialog, AStaticOverTheGradientShowsTheGradient) {
    Show();
    Bitmap skin = LoadArtwork(IDB_DIALOG_SKIN);
    // The label spans (150, 2)-(350, 32) of the title band; its text sits at its left.
    COLORREF top = PixelOf(skin.get(), 330, 4), bottom = PixelOf(skin.get(), 330, 28);
    ASSERT_NE(top, bottom);
    qv::testing::Capture shot = qv::testing::CaptureWindow(dialog);
    EXPECT_EQ(shot.At(330, 4), top);
    EXPECT_EQ(shot.At(330, 28), bottom);
    // Around the letters the skin shows too: no opaque text background.
    HWND label = dialog.GetDlgItem(IDC_UI_LABEL);
    qv::framework::ClientDC dc(label);
    qv::framework::SelectScope font(dc.get(),
                                    reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)));
    SIZE text{};
    GetTextExtentPoint32A(dc.get(), "Skinned", 7, &text);
    int cell = 0, skinShows = 0;
    for (int y = 2; y < 2 + text.cy; ++y) {
        for (int x = 150; x < 150 + text.cx; ++x, ++cell) {
            if (shot.At(x, y) == PixelOf(skin.get(), x, y)) ++skinShows;
        }
    }
    EXPECT_GT(skinShows * 10, cell * 6) << skinShows << " of " << cell;
}

TEST_F(SkinnedDialog, OnWindows9xAStaticGetsTheFlatColourAtItsCorner) {
    SetOsFamilyOverride(OsFamily::Win9x);
    Show();
    Bitmap skin = LoadArtwork(IDB_DIALOG_SKIN);
    COLORREF corner = PixelOf(skin.get(), 150, 2);
    qv::testing::Capture shot = qv::testing::CaptureWindow(dialog);
    EXPECT_EQ(shot.At(330, 4), corner);
    EXPECT_EQ(shot.At(330, 28), corner);
}

TEST_F(SkinnedDialog, OtherControlTypesAndASkinlessDialogGetTheFrameworksAnswer) {
    Show();
    HWND edit = dialog.GetDlgItem(IDC_UI_EDIT);
    qv::framework::ClientDC dc(edit);
    LRESULT editBrush = dialog.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.get()),
                                           reinterpret_cast<LPARAM>(edit));
    LRESULT expected = DefDlgProcA(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.get()),
                                   reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(editBrush, expected);

    SkinDialog bare;
    bare.skinId = 4711;  // no such bitmap
    ASSERT_TRUE(bare.Create());
    EXPECT_FALSE(bare.skinLoaded);
    EXPECT_EQ(bare.GetBitmap(), nullptr);
    HWND label = bare.GetDlgItem(IDC_UI_LABEL);
    LRESULT staticBrush = bare.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()),
                                           reinterpret_cast<LPARAM>(label));
    EXPECT_EQ(staticBrush, DefDlgProcA(bare, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()),
                                       reinterpret_cast<LPARAM>(label)));
    // Shaped but without a skin: no region, so the window stays whole and clickable.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(bare, probe), ERROR);
    DeleteObject(probe);
}

TEST(SkinSources, TheConstructorAndAttachAdoptOrOwnTheirSkin) {
    Bitmap kept = LoadArtwork(IDB_WARNING_SKIN);
    SIZE size = qv::framework::BitmapSize(kept.get());
    {
        CBitmapDialog byId(IDD_UI_SKIN_TEST, nullptr, SkinSource{nullptr, IDB_DIALOG_SKIN, nullptr});
        EXPECT_NE(byId.GetBitmap(), nullptr);
        CBitmapDialog none(IDD_UI_SKIN_TEST, nullptr, SkinSource{nullptr, 4711, nullptr});
        EXPECT_EQ(none.GetBitmap(), nullptr);
        CBitmapDialog adopted(IDD_UI_SKIN_TEST, nullptr, SkinSource{nullptr, 0, kept.get()});
        EXPECT_EQ(adopted.GetBitmap(), kept.get());

        CBitmapDialog attached(IDD_UI_SKIN_TEST);
        ASSERT_TRUE(attached.Create());
        attached.AttachBitmap(kept.get());
        RECT r = attached.GetWindowRect();
        EXPECT_EQ(r.right - r.left, size.cx);  // sized to the adopted skin
        EXPECT_EQ(r.bottom - r.top, size.cy);
        EXPECT_FALSE(attached.SetBitmap(0xFFFF));  // no such skin
        EXPECT_EQ(attached.GetBitmap(), nullptr);
        attached.AttachBitmap(kept.get());
    }
    // The dialogs that adopted the bitmap left it alive.
    BITMAP info{};
    EXPECT_EQ(GetObjectA(kept.get(), sizeof info, &info), static_cast<int>(sizeof info));
}

TEST_F(SkinnedDialog, WithShapingOffTheRegionIsTheWholeWindow) {
    Show();
    dialog.SetShaped(FALSE);
    dialog.ApplyRegion();
    qv::framework::Region region(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(dialog, region.get()), ERROR);
    RECT box{};
    EXPECT_EQ(GetRgnBox(region.get(), &box), SIMPLEREGION);
    RECT window = dialog.GetWindowRect();
    EXPECT_EQ(box.right, window.right - window.left);
    EXPECT_EQ(box.bottom, window.bottom - window.top);
    EXPECT_TRUE(PtInRegion(region.get(), 0, 0));
}

TEST_F(SkinnedDialog, PlacementTablesMoveKnownControlsOnly) {
    Show();
    RECT label{};
    GetWindowRect(dialog.GetDlgItem(IDC_UI_LABEL), &label);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&label), 2);
    EXPECT_EQ(label.left, 150);
    EXPECT_EQ(label.bottom, 32);
    const ControlPlacement empty[] = {{0, 9, 9, 9, 9}, {IDC_UI_LABEL, 1, 1, 5, 5}};
    dialog.MoveControls(empty);  // the first record ends the table
    RECT after{};
    GetWindowRect(dialog.GetDlgItem(IDC_UI_LABEL), &after);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&after), 2);
    EXPECT_TRUE(EqualRect(&label, &after));
}

TEST_F(SkinnedDialog, EnterAndEscapeInAnEditOfAModalDialogDoNothing) {
    bool stillOpen = false;
    qv::testing::RunSoon([&] {
        HWND edit = dialog.GetDlgItem(IDC_UI_EDIT);
        SetFocus(edit);
        PostMessageA(edit, WM_KEYDOWN, 'A', 1);
        PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 1);
        qv::testing::RunSoon([&] {
            stillOpen = IsWindow(dialog) && !dialog.IsEnded();
            dialog.EndDialog(42);
        });
    });
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(dialog.okPresses, 0);  // the default button was never pressed
    EXPECT_EQ(dialog.cancels, 0);
}

TEST_F(SkinnedDialog, DraggingTheBodyMovesTheWindowByTheCursorsDelta) {
    Show();
    qv::testing::RealMouseLock mouse;
    dialog.SetDrag(TRUE);
    RECT before = dialog.GetWindowRect();
    POINT start = qv::testing::ScreenPoint(dialog, 30, 130);  // white body, no control
    ASSERT_EQ(WindowFromPoint(start), dialog.GetSafeHwnd());
    bool released = false;
    qv::testing::PostMouse(dialog, WM_LBUTTONDOWN, start, MK_LBUTTON);
    // From inside the system's move loop (timers still run there).
    qv::testing::RunSoon(
        [&] {
            qv::testing::PostMouse(dialog, WM_MOUSEMOVE, POINT{start.x + 37, start.y + 21}, MK_LBUTTON);
            qv::testing::RunSoon(
                [&] {
                    qv::testing::PostMouse(dialog, WM_LBUTTONUP, POINT{start.x + 37, start.y + 21}, 0);
                    released = true;
                },
                50);
        },
        100);
    qv::testing::PumpUntil([&] {
        RECT now = dialog.GetWindowRect();
        return released && now.left != before.left;
    });
    RECT after = dialog.GetWindowRect();
    EXPECT_EQ(after.left - before.left, 37);
    EXPECT_EQ(after.top - before.top, 21);
}

TEST_F(SkinnedDialog, WithoutDragABodyPressMovesNothing) {
    Show();
    qv::testing::RealMouseLock mouse;
    RECT before = dialog.GetWindowRect();
    POINT start = qv::testing::ScreenPoint(dialog, 30, 130);
    qv::testing::PostMouse(dialog, WM_LBUTTONDOWN, start, MK_LBUTTON);
    qv::testing::PostMouse(dialog, WM_MOUSEMOVE, POINT{start.x + 37, start.y + 21}, MK_LBUTTON);
    qv::testing::PostMouse(dialog, WM_LBUTTONUP, POINT{start.x + 37, start.y + 21}, 0);
    bool done = false;
    qv::testing::RunSoon([&] { done = true; }, 50);
    qv::testing::PumpUntil([&] { return done; });
    RECT after = dialog.GetWindowRect();
    EXPECT_TRUE(EqualRect(&before, &after));
}

}  // namespace
