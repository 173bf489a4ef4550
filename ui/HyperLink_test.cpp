// Hyperlinks under Xvfb: style rules, fitting to the text, clicks with and
// without opening (through a fake opener), refused addresses, the colours of
// each state by pixel and hovering under the real pointer.
#include "ui/HyperLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/Gdi.h"
#include "ui/SkinMessageDlg.h"
#include "ui/SkinTestInput.h"
#include "ui/UrlOpener.h"
#include "ui/testing/ControlTestHost.h"
#include "ui/testing/FakeUrlOpener.h"
#include "ui/testing/TakesMouseFirst.h"

namespace {

class HyperLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        font.reset(CreateFontA(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                               "Arial"));
        ASSERT_TRUE(host.Create(420, 620, 360, 200, "Links"));
    }
    // A static of the host with the test font, then subclassed as a link.
    void Make(CHyperLink& link, const char* text, DWORD style, RECT rect) {
        HWND window =
            CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, host, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window);
        SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
        ASSERT_TRUE(link.SubclassWindow(window));
    }
    void Click(CHyperLink& link) {
        link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }
    SIZE TextExtent(const char* text) {
        qv::framework::ClientDC dc(nullptr);
        qv::framework::SelectScope select(dc.get(), font.get());
        SIZE size{};
        GetTextExtentPoint32A(dc.get(), text, static_cast<int>(strlen(text)), &size);
        return size;
    }
    // How many pixels of the link show `colour`.
    int Pixels(CHyperLink& link, COLORREF colour) {
        link.Invalidate();
        return qv::testing::CountColor(qv::testing::CaptureWindow(link), colour);
    }

    qv::ui::testing::FakeUrlOpenerScope links;
    std::shared_ptr<qv::ui::testing::FakeUrlOpener>& opener = links.opener;
    qv::framework::Font font;
    qv::testing::ControlTestHost host;
};

TEST_F(HyperLinkTest, StyleChangesFollowTheirRules) {
    struct Row {
        DWORD start, remove, add;
        BOOL result;
        DWORD after;
    };
    const Row rows[] = {
        {CHyperLink::kDefaultStyle, 4, 4, FALSE, CHyperLink::kDefaultStyle},  // removed and added at once
        {CHyperLink::kDefaultStyle, 1, 0, TRUE, 0x14},
        {CHyperLink::kDefaultStyle, 0, 8, TRUE, 0x1D},
        {0x1D, 0x0D, 0x02, TRUE, 0x12},
        {0x00, 0x00, 0x00, TRUE, 0x00},
        {0x7F, 0x40, 0x41, FALSE, 0x7F},
    };
    for (const Row& row : rows) {
        CHyperLink link;
        link.ModifyLinkStyle(~row.start, row.start, FALSE);
        ASSERT_EQ(link.GetLinkStyle(), row.start);
        EXPECT_EQ(link.ModifyLinkStyle(row.remove, row.add, FALSE), row.result)
            << row.start << " " << row.remove;
        EXPECT_EQ(link.GetLinkStyle(), row.after) << row.start << " " << row.remove;
    }
}

TEST_F(HyperLinkTest, TheWindowFitsItsTextAroundItsAnchor) {
    struct Row {
        DWORD staticStyle;
        int left, right;  // the expected edges for a text of width w, from a 10 .. 210 window
    };
    const char* text = "View Threat Info";
    const int w = TextExtent(text).cx, h = TextExtent(text).cy;
    const Row rows[] = {
        {SS_LEFT, 10, 10 + w},
        {SS_RIGHT, 210 - w, 210},
        {SS_CENTER, 110 - w / 2, 110 - w / 2 + w},
    };
    for (const Row& row : rows) {
        CHyperLink link;
        Make(link, text, row.staticStyle, RECT{10, 40, 210, 100});
        RECT r = link.GetRectInParent();
        EXPECT_EQ(r.left, row.left) << row.staticStyle;
        EXPECT_EQ(r.right, row.right) << row.staticStyle;
        EXPECT_EQ(r.top, 40);
        EXPECT_EQ(r.bottom, 40 + h);
        link.DestroyWindow();
    }
    // SS_CENTERIMAGE keeps the vertical middle.
    CHyperLink centred;
    Make(centred, text, SS_CENTERIMAGE, RECT{10, 40, 210, 100});
    RECT r = centred.GetRectInParent();
    EXPECT_EQ((r.top + r.bottom) / 2, 70);
    // A longer text widens the link; without the fit bit it keeps its size.
    centred.SetLinkText("View the full threat report");
    EXPECT_EQ(centred.GetRectInParent().right - 10, TextExtent("View the full threat report").cx);
    centred.ModifyLinkStyle(CHyperLink::kFitToText, 0);
    centred.SetLinkText("Short");
    EXPECT_EQ(centred.GetRectInParent().right - 10, TextExtent("View the full threat report").cx);
}

TEST_F(HyperLinkTest, AddressAndTextStandInForEachOther) {
    CHyperLink fromText;
    Make(fromText, "https://example.com/", 0, RECT{10, 10, 200, 30});
    EXPECT_EQ(fromText.GetURL(), "https://example.com/");
    CHyperLink fromAddress;
    fromAddress.SetURL("https://example.com/b");
    Make(fromAddress, "", 0, RECT{10, 50, 200, 70});
    EXPECT_EQ(fromAddress.GetWindowText(), "https://example.com/b");
}

// A click and Space on the focused link do the same.
TEST_F(HyperLinkTest, ClicksAndSpaceCallTheCallbackAndOpenUnlessToldNotTo) {
    struct Row {
        DWORD addStyle;
        BOOL openToo;
        size_t opened;
        bool visited;
    };
    const Row rows[] = {
        {0, TRUE, 1, true},
        {CHyperLink::kNeverOpen, TRUE, 0, false},
        {0, FALSE, 0, false},
    };
    const struct {
        const char* name;
        std::function<void(CHyperLink&)> press;
    } presses[] = {
        {"click", [this](CHyperLink& link) { Click(link); }},
        {"Space", [](CHyperLink& link) { link.SendMessage(WM_KEYDOWN, VK_SPACE, 0); }},
    };
    for (const auto& press : presses) {
        for (const Row& row : rows) {
            SCOPED_TRACE(press.name);
            opener->opened.clear();
            CHyperLink link;
            Make(link, "Report", 0, RECT{10, 10, 200, 30});
            link.SetURL("http://example.com/report?id=3");
            link.ModifyLinkStyle(0, row.addStyle);
            std::vector<std::string> calls;
            link.SetClickCallback([&](const std::string& address) { calls.push_back(address); }, row.openToo);
            press.press(link);
            EXPECT_EQ(calls, std::vector<std::string>{"http://example.com/report?id=3"}) << row.addStyle;
            EXPECT_EQ(opener->opened.size(), row.opened) << row.addStyle << " " << row.openToo;
            EXPECT_EQ(link.IsVisited(), row.visited);
            link.DestroyWindow();
        }
    }
    EXPECT_TRUE(links.messages.empty());
}

TEST_F(HyperLinkTest, SpaceOpensAndAFailedOpenLeavesTheLinkUnvisited) {
    CHyperLink link;
    Make(link, "Report", 0, RECT{10, 10, 200, 30});
    link.SetURL("https://example.com/");
    opener->answer = SE_ERR_NOASSOC;
    link.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(opener->opened.size(), 1u);
    EXPECT_FALSE(link.IsVisited());
    ASSERT_EQ(links.messages.size(), 1u);
    EXPECT_EQ(links.messages[0].text, qv::ui::CannotOpenMessage(SE_ERR_NOASSOC));
    opener->answer = 42;
    link.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(link.IsVisited());
}

TEST_F(HyperLinkTest, LocalPathsAndFileAddressesAreRefused) {
    for (const char* address : {"C:\\Windows\\notepad.exe", "file:///C:/Windows/notepad.exe"}) {
        CHyperLink link;
        Make(link, "Open", 0, RECT{10, 10, 200, 30});
        link.SetURL(address);
        Click(link);
        EXPECT_FALSE(link.IsVisited()) << address;
        link.DestroyWindow();
    }
    EXPECT_TRUE(opener->opened.empty());
    ASSERT_EQ(links.messages.size(), 2u);
    EXPECT_EQ(links.messages[1].text,
              "Can't open link:\n\nThe operating system denied\naccess to the specified file.");
}

TEST_F(HyperLinkTest, EachStateHasItsColour) {
    CHyperLink link;
    Make(link, "Check for updates", 0, RECT{20, 20, 300, 60});
    link.SetURL("https://example.com/updates");
    link.ModifyLinkStyle(0, CHyperLink::kHoverColour);
    const COLORREF all[] = {CHyperLink::kLinkColour, CHyperLink::kVisitedColour, CHyperLink::kHoverLinkColour,
                            CHyperLink::kActiveColour};
    auto shows = [&](COLORREF expected) {
        for (COLORREF colour : all) {
            if (colour == expected) {
                EXPECT_GT(Pixels(link, colour), 20) << std::hex << colour;
            } else {
                EXPECT_EQ(Pixels(link, colour), 0) << std::hex << colour << " instead of " << expected;
            }
        }
    };
    shows(CHyperLink::kLinkColour);
    qv::testing::SaveScreenshot(host, "ui_hyperlink");

    {
        qv::testing::RealMouseLock mouse;
        qv::testing::KeepOnTop(host);
        // The mouse arrives.
        qv::testing::PostMouse(link, WM_MOUSEMOVE, qv::testing::ScreenPoint(link, 3, 3), 0);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return link.IsHovering(); }));
        EXPECT_NE(GetCapture(), link.GetSafeHwnd());  // the mouse stays free for the other windows
        shows(CHyperLink::kHoverLinkColour);
        const POINT away = qv::testing::ScreenPoint(host, 340, 180);
        SetCursorPos(away.x, away.y);  // and leaves: the system says so
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return !link.IsHovering(); }));
    }
    shows(CHyperLink::kLinkColour);

    Click(link);  // the press leaves it active until the focus goes
    EXPECT_TRUE(link.IsVisited());
    shows(CHyperLink::kActiveColour);
    link.SendMessage(WM_KILLFOCUS);
    shows(CHyperLink::kVisitedColour);

    link.ModifyLinkStyle(0, CHyperLink::kNoFocusColour);
    link.SendMessage(WM_SETFOCUS);
    shows(CHyperLink::kVisitedColour);
}

// Hovering is the framework's: a subclass that takes the mouse messages first
// does not keep the link from turning red under the pointer and back after.
TEST_F(HyperLinkTest, ASubclassTakingTheMouseMessagesStillHovers) {
    qv::testing::TakesMouseFirst<CHyperLink> link;
    Make(link, "Check for updates", 0, RECT{20, 20, 300, 60});
    link.ModifyLinkStyle(0, CHyperLink::kHoverColour);
    qv::testing::RealMouseLock mouse;
    qv::testing::KeepOnTop(host);
    qv::testing::PostMouse(link, WM_MOUSEMOVE, qv::testing::ScreenPoint(link, 3, 3), 0);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return link.IsHovering(); }));
    EXPECT_GT(link.moves, 0);
    EXPECT_GT(Pixels(link, CHyperLink::kHoverLinkColour), 20);
    const POINT away = qv::testing::ScreenPoint(host, 340, 180);
    SetCursorPos(away.x, away.y);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return !link.IsHovering(); }));
    EXPECT_EQ(Pixels(link, CHyperLink::kHoverLinkColour), 0);
}

TEST_F(HyperLinkTest, TheHandCursorUnlessTurnedOff) {
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND), arrow = LoadCursorA(nullptr, IDC_ARROW);
    CHyperLink link;
    Make(link, "Link", 0, RECT{10, 10, 200, 30});
    EXPECT_EQ(link.SendMessage(WM_NCHITTEST, 0, 0), HTCLIENT);
    SetCursor(arrow);
    EXPECT_TRUE(link.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(link.GetSafeHwnd()), HTCLIENT));
    EXPECT_EQ(GetCursor(), hand);

    CHyperLink plain;
    plain.ModifyLinkStyle(0, CHyperLink::kNoHandCursor, FALSE);
    Make(plain, "Plain", 0, RECT{10, 50, 200, 70});
    SetCursor(arrow);
    EXPECT_FALSE(plain.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(plain.GetSafeHwnd()), HTCLIENT));
    EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
