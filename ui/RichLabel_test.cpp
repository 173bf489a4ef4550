#include "ui/RichLabel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Gdi.h"
#include "framework/testing/WindowHarness.h"

namespace {

using qv::framework::Bitmap;
using qv::framework::Brush;
using qv::framework::Font;

constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kStripeA = RGB(30, 90, 160);
constexpr COLORREF kStripeB = RGB(240, 200, 40);

RECT Rect(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

bool NearColor(COLORREF a, COLORREF b) {
    return abs(GetRValue(a) - GetRValue(b)) < 40 && abs(GetGValue(a) - GetGValue(b)) < 40 &&
           abs(GetBValue(a) - GetBValue(b)) < 40;
}

int CountNear(const qv::testing::Capture& shot, COLORREF color) {
    int count = 0;
    for (COLORREF pixel : shot.pixels) count += NearColor(pixel, color) ? 1 : 0;
    return count;
}

// What the window's client area holds now, without asking it to paint.
qv::testing::Capture AsDrawn(HWND window) {
    qv::testing::Capture shot;
    RECT client{};
    GetClientRect(window, &client);
    shot.width = client.right;
    shot.height = client.bottom;
    qv::framework::ClientDC dc(window);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(GetPixel(dc.get(), x, y));
    }
    return shot;
}

// A parent that records the commands of its labels and, like a skinned
// dialog, answers WM_CTLCOLORSTATIC with a pattern brush of its "skin"
// (vertical stripes, 4 pixels each).
class Parent : public CWnd {
  public:
    std::vector<WPARAM> commands;
    std::vector<LPARAM> senders;
    Bitmap stripes;
    Brush pattern;

    bool Create() {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 8;
        info.bmiHeader.biHeight = 8;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        stripes.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        auto* p = static_cast<DWORD*>(bits);
        for (int i = 0; i < 64; ++i) {
            COLORREF c = (i % 8) < 4 ? kStripeA : kStripeB;
            p[i] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
        pattern.reset(CreatePatternBrush(stripes.get()));
        return CreateEx(0, DefaultClassName(), "Labels", WS_POPUP | WS_VISIBLE, Rect(60, 60, 360, 200),
                        nullptr, 0);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(wParam);
        senders.push_back(lParam);
        return TRUE;
    }
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override {
        if (type == CTLCOLOR_STATIC) return pattern.get();
        return CWnd::OnCtlColor(dc, control, type);
    }
};

class RichLabel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(qv::ui::RegisterRichLabelClass(), 0u); }
    static void TearDownTestSuite() { qv::ui::UnregisterRichLabelClass(); }
    void SetUp() override {
        ASSERT_TRUE(parent.Create());
        big.reset(CreateFontA(-28, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                              "Arial"));
    }
    // A label of the parent, at `rect`, with the big font.
    void Make(RichLabelCtrl& label, const char* text, DWORD style, const RECT& rect, UINT id,
              DWORD exStyle = 0) {
        ASSERT_TRUE(label.Create(text, WS_CHILD | WS_VISIBLE | style, rect, parent, id));
        if (exStyle) label.ModifyStyleEx(0, exStyle);
        label.SetFont(big.get());
        label.UpdateWindow();
        qv::testing::PumpPending();
    }
    Parent parent;
    Font big;
};

TEST(RichLabelFormat, FollowsTheStaticStyles) {
    struct Row {
        DWORD style;
        UINT format;
    };
    const Row rows[] = {
        {SS_LEFT, DT_WORDBREAK},
        {SS_CENTER, DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, DT_RIGHT | DT_WORDBREAK},
        {SS_NOPREFIX, DT_NOPREFIX | DT_WORDBREAK},
        {SS_EDITCONTROL, DT_EDITCONTROL | DT_WORDBREAK},
        {SS_ENDELLIPSIS, DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_WORDBREAK},
        {SS_PATHELLIPSIS, DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS | DT_WORDBREAK},
        {SS_SIMPLE, DT_CENTER | DT_RIGHT},  // bit 8 set: no word break
        {SS_LEFTNOWORDWRAP, 0},
        {SS_BLACKRECT, 0},  // bit 4
        {SS_NOTIFY | SS_CENTER, DT_CENTER | DT_WORDBREAK},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(qv::ui::RichLabelTextFormat(row.style), row.format) << "style 0x" << std::hex << row.style;
    }
}

TEST_F(RichLabel, RegistrationIsExplicitOnceAndReportsAClashingClass) {
    EXPECT_EQ(qv::ui::RegisterRichLabelClass(), 0u);  // registered already: nothing happens
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "RICHLABEL", &info));
    EXPECT_EQ(info.lpfnWndProc, RichLabelWndProc);
    EXPECT_EQ(info.style, static_cast<UINT>(CS_OWNDC));

    // Another class of that name is reported, not silently used.
    qv::ui::UnregisterRichLabelClass();
    WNDCLASSEXA other{};
    other.cbSize = sizeof other;
    other.lpfnWndProc = DefWindowProcA;
    other.hInstance = GetModuleHandleA(nullptr);
    other.lpszClassName = "RICHLABEL";
    ASSERT_TRUE(RegisterClassExA(&other));
    EXPECT_EQ(qv::ui::RegisterRichLabelClass(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    ASSERT_TRUE(UnregisterClassA("RICHLABEL", GetModuleHandleA(nullptr)));
    EXPECT_EQ(qv::ui::RegisterRichLabelClass(), 0u);
}

TEST_F(RichLabel, StartsWithSystemColoursAndKeepsItsOwnFontCopy) {
    RichLabelCtrl label;
    ASSERT_TRUE(label.Create("Label", WS_CHILD | WS_VISIBLE, Rect(10, 10, 200, 30), parent, 4711));
    EXPECT_EQ(label.GetDlgCtrlID(), 4711);
    EXPECT_EQ(label.GetTextColor(), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(label.GetBkColor(), GetSysColor(COLOR_BTNFACE));

    // The dialog font, as a copy of the label's own.
    LOGFONTA gui{}, own{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
    HFONT font = label.GetFont();
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    ASSERT_EQ(GetObjectA(font, sizeof own, &own), static_cast<int>(sizeof own));
    EXPECT_STREQ(own.lfFaceName, gui.lfFaceName);

    // A given font is copied: deleting it leaves the label's font intact.
    {
        Font given(CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
        label.SetFont(given.get());
        EXPECT_NE(label.GetFont(), given.get());
    }
    ASSERT_EQ(GetObjectA(label.GetFont(), sizeof own, &own), static_cast<int>(sizeof own));
    EXPECT_EQ(own.lfHeight, -20);

    // No font: the system font.
    label.SetFont(nullptr);
    EXPECT_EQ(label.GetFont(), static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
}

TEST_F(RichLabel, AColourChangeWithoutRedrawShowsAtTheNextPaint) {
    RichLabelCtrl label;
    Make(label, "MMMM", 0, Rect(10, 10, 200, 40), 1);
    label.SetBkColor(RGB(255, 255, 255));
    qv::testing::PumpPending();
    ASSERT_EQ(CountNear(qv::testing::CaptureWindow(label), kRed), 0);

    label.SetTextColor(kRed, FALSE);
    EXPECT_EQ(label.GetTextColor(), kRed);
    qv::testing::PumpPending();
    EXPECT_FALSE(GetUpdateRect(label, nullptr, FALSE));
    EXPECT_EQ(CountNear(AsDrawn(label), kRed), 0) << "repainted although not asked";

    label.Invalidate(FALSE);
    qv::testing::PumpPending();
    EXPECT_GT(CountNear(AsDrawn(label), kRed), 40);

    // With redraw the new colour shows at once; the background colour too.
    label.SetTextColor(RGB(0, 0, 0), TRUE);
    label.SetBkColor(RGB(200, 255, 200), TRUE);
    qv::testing::PumpPending();
    qv::testing::Capture shot = AsDrawn(label);
    EXPECT_EQ(CountNear(shot, kRed), 0);
    EXPECT_EQ(shot.At(195, 35), RGB(200, 255, 200));
    EXPECT_EQ(label.GetBkColor(), RGB(200, 255, 200));

    // New text is drawn at once.
    label.SetWindowText("");
    qv::testing::PumpPending();
    EXPECT_EQ(CountNear(AsDrawn(label), RGB(0, 0, 0)), 0);
}

TEST_F(RichLabel, ATransparentLabelShowsWhatItsParentPaintsBehindIt) {
    RichLabelCtrl clear, opaque;
    Make(clear, "Transparent", 0, Rect(10, 10, 300, 40), 1, WS_EX_TRANSPARENT);
    Make(opaque, "Opaque", 0, Rect(10, 60, 300, 40), 2);
    opaque.SetBkColor(RGB(255, 255, 255));
    clear.SetTextColor(RGB(255, 255, 255));
    qv::testing::PumpPending();
    qv::testing::Capture shot = qv::testing::CaptureWindow(clear);
    // The right end has no text: the parent's stripes, aligned to the label.
    EXPECT_EQ(shot.At(296, 5), kStripeA);
    EXPECT_EQ(shot.At(292, 5), kStripeB);
    EXPECT_GT(CountNear(shot, RGB(255, 255, 255)), 40);  // the text over them
    EXPECT_EQ(qv::testing::CaptureWindow(opaque).At(296, 5), RGB(255, 255, 255));
    qv::testing::SaveScreenshot(parent, "ui_rich_labels");
}

TEST_F(RichLabel, OnlyNotifyingLabelsTakeClicksAndTellTheirParent) {
    RichLabelCtrl notifying, silent;
    Make(notifying, "Click me", SS_NOTIFY, Rect(10, 10, 200, 40), 31);
    Make(silent, "Not me", 0, Rect(10, 60, 200, 40), 32);

    EXPECT_EQ(notifying.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(80, 80)), HTCLIENT);
    EXPECT_EQ(silent.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(80, 130)), HTTRANSPARENT);
    silent.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    notifying.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    notifying.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    notifying.PostMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    qv::testing::PumpUntil([&] { return parent.commands.size() >= 2; });
    qv::testing::PumpPending();
    ASSERT_EQ(parent.commands.size(), 2u);
    EXPECT_EQ(parent.commands[0], MAKEWPARAM(31, STN_CLICKED));
    EXPECT_EQ(parent.commands[1], MAKEWPARAM(31, STN_DBLCLK));
    EXPECT_EQ(parent.senders[1], reinterpret_cast<LPARAM>(notifying.GetSafeHwnd()));
}

TEST_F(RichLabel, AWindowOfTheClassWithoutTheWrapperWorksAlone) {
    HWND raw = CreateWindowExA(0, "RICHLABEL", "raw", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 50, 20, parent,
                               reinterpret_cast<HMENU>(7), GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(raw, WM_GETFONT, 0, 0)),
              static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    EXPECT_NE(GetPropA(raw, "This"), nullptr);
    DestroyWindow(raw);
    EXPECT_FALSE(IsWindow(raw));
}

}  // namespace
