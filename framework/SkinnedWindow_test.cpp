// A window built on the framework from the generated artwork: a shaped main
// window with its tabs, window buttons and navigation, a page inside it, and
// the skinned message box over it. The test creates it, drives it by posted
// messages and timers, reads pixels back and saves screenshots.
#include <windows.h>

#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "framework/App.h"
#include "framework/Button.h"
#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "framework/RichEditCtrl.h"
#include "framework/testing/WindowHarness.h"
#include "resources/ResourceIds.h"

namespace {

using qv::framework::Bitmap;
using qv::framework::MemoryDC;
using qv::framework::SelectScope;

constexpr COLORREF kKey = RGB(255, 0, 255);

Bitmap LoadSkin(UINT id) {
    return Bitmap(static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

COLORREF SkinPixel(HBITMAP skin, int x, int y) {
    MemoryDC dc;
    SelectScope select(dc.get(), skin);
    return GetPixel(dc.get(), x, y);
}

// How much of the page's place (at 14,113) in `shot` shows `skin`, sampled every
// third pixel both ways.
double PageShare(const qv::testing::Capture& shot, HBITMAP skin) {
    const SIZE size = qv::framework::BitmapSize(skin);
    MemoryDC dc;
    SelectScope select(dc.get(), skin);
    int same = 0, all = 0;
    for (int y = 0; y < size.cy && 113 + y < shot.height; y += 3) {
        for (int x = 0; x < size.cx && 14 + x < shot.width; x += 3, ++all) {
            if (shot.At(14 + x, 113 + y) == GetPixel(dc.get(), x, y)) ++same;
        }
    }
    return all ? static_cast<double>(same) / all : 0.0;
}

void DrawSkin(HDC target, HBITMAP skin, int x, int y) {
    SIZE size = qv::framework::BitmapSize(skin);
    MemoryDC dc(target);
    SelectScope select(dc.get(), skin);
    BitBlt(target, x, y, size.cx, size.cy, dc.get(), 0, 0, SRCCOPY);
}

// The window region: every run of pixels that is not exactly the key colour.
HRGN RegionFromSkin(HBITMAP skin) {
    SIZE size = qv::framework::BitmapSize(skin);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    MemoryDC dc;
    SelectScope select(dc.get(), skin);
    for (int y = 0; y < size.cy; ++y) {
        int x = 0;
        while (x < size.cx) {
            while (x < size.cx && GetPixel(dc.get(), x, y) == kKey) ++x;
            int start = x;
            while (x < size.cx && GetPixel(dc.get(), x, y) != kKey) ++x;
            if (x > start) {
                qv::framework::Region run(CreateRectRgn(start, y, x, y + 1));
                CombineRgn(region, region, run.get(), RGN_OR);
            }
        }
    }
    return region;
}

// An owner-drawn button painted from its normal, down and disabled bitmaps.
class PictureButton : public CButton {
  public:
    PictureButton(UINT normal, UINT down, UINT disabled = 0)
        : normal_(LoadSkin(normal)),
          down_(LoadSkin(down)),
          disabled_(disabled ? LoadSkin(disabled) : Bitmap()) {
        EnableHoverTracking(true);
    }
    bool Create(HWND parent, int id, int x, int y) {
        SIZE size = qv::framework::BitmapSize(normal_.get());
        return CreateEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                        RECT{x, y, x + size.cx, y + size.cy}, parent, static_cast<UINT_PTR>(id));
    }
    void DrawItem(DRAWITEMSTRUCT* item) override {
        HBITMAP picture = normal_.get();
        if ((item->itemState & ODS_DISABLED) && disabled_) {
            picture = disabled_.get();
        } else if ((item->itemState & ODS_SELECTED) || IsHovering()) {
            picture = down_.get();
        }
        DrawSkin(item->hDC, picture, 0, 0);
    }
    BOOL OnEraseBkgnd(HDC) override { return TRUE; }
    void OnMouseEnter() override { Invalidate(FALSE); }
    void OnMouseLeave() override { Invalidate(FALSE); }
    HBITMAP down() const { return down_.get(); }

  private:
    Bitmap normal_, down_, disabled_;
};

// A page: a child window painting its skin, with the overview's buttons.
class Page : public CWnd {
  public:
    Page() : skin_(LoadSkin(IDB_HOME_SKIN)) {
        const UINT tools[][2] = {{IDB_SCHEDULE, IDB_SCHEDULE_DOWN},
                                 {IDB_QUARANTINE_LIST, IDB_QUARANTINE_LIST_DOWN},
                                 {IDB_IGNORE_LIST, IDB_IGNORE_LIST_DOWN},
                                 {IDB_RESET_STATISTICS, IDB_RESET_STATISTICS_DOWN},
                                 {IDB_CHANGE_HOME_PAGE, IDB_CHANGE_HOME_PAGE_DOWN},
                                 {IDB_BROWSER_HELPERS, IDB_BROWSER_HELPERS_DOWN},
                                 {IDB_STARTUP_PROGRAMS, IDB_STARTUP_PROGRAMS_DOWN},
                                 {IDB_ADD_REMOVE, IDB_ADD_REMOVE_DOWN},
                                 {IDB_REGISTRY_BACKUP, IDB_REGISTRY_BACKUP_DOWN},
                                 {IDB_HOME_LIVE_UPDATE, IDB_HOME_LIVE_UPDATE_DOWN}};
        buttons_.push_back(std::make_unique<PictureButton>(IDB_START_SCAN, IDB_START_SCAN_DOWN));
        for (const auto& pair : tools) buttons_.push_back(std::make_unique<PictureButton>(pair[0], pair[1]));
    }
    bool Create(HWND parent) {
        if (!CreateEx(0, DefaultClassName(), "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                      RECT{14, 113, 745, 596}, parent, 0)) {
            return false;
        }
        bool ok = buttons_[0]->Create(m_hWnd, 1009, 36, 126);
        for (size_t k = 1; k < buttons_.size(); ++k) {
            int column = static_cast<int>((k - 1) % 2), row = static_cast<int>((k - 1) / 2);
            ok = ok &&
                 buttons_[k]->Create(m_hWnd, 1100 + static_cast<int>(k), 36 + 214 * column, 222 + 44 * row);
        }
        return ok;
    }
    void SetSkin(UINT id) {
        skin_ = LoadSkin(id);
        for (auto& button : buttons_) button->ShowWindow(id == IDB_HOME_SKIN ? SW_SHOW : SW_HIDE);
        Invalidate();
    }
    BOOL OnEraseBkgnd(HDC dc) override {
        DrawSkin(dc, skin_.get(), 0, 0);
        return TRUE;
    }
    void OnPaint() override { qv::framework::PaintDC paint(m_hWnd); }
    int clicks = 0;
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        if (LOWORD(wParam) == 1009) ++clicks;
        return TRUE;
    }

  private:
    Bitmap skin_;
    std::vector<std::unique_ptr<PictureButton>> buttons_;
};

class MainWindow : public CWnd {
  public:
    MainWindow() : skin_(LoadSkin(IDB_MAIN_SKIN)) {
        struct Spec {
            int id;
            UINT normal, down, disabled;
            int x, y;
        };
        const Spec specs[] = {
            {1000, IDB_CLOSE, IDB_CLOSE_DOWN, 0, 700, 0},
            {1001, IDB_MINIMIZE, IDB_MINIMIZE_DOWN, 0, 674, 0},
            {1007, IDB_HELP, IDB_HELP_DOWN, 0, 647, 0},
            {1002, IDB_TAB_HOME, IDB_TAB_HOME_DOWN, 0, 117, 27},
            {1003, IDB_TAB_SCAN, IDB_TAB_SCAN_DOWN, 0, 155, 27},
            {1005, IDB_TAB_SETTINGS, IDB_TAB_SETTINGS_DOWN, 0, 222, 27},
            {1004, IDB_TAB_QUARANTINE, IDB_TAB_QUARANTINE_DOWN, 0, 279, 27},
            {1006, IDB_TAB_IGNORE_LIST, IDB_TAB_IGNORE_LIST_DOWN, 0, 372, 27},
            {1009, IDB_BACK, IDB_BACK_ACTIVE, IDB_BACK_DISABLED, 23, 55},
            {1010, IDB_FORWARD, IDB_FORWARD_ACTIVE, IDB_FORWARD_DISABLED, 55, 55},
            {1008, IDB_SCAN_MENU, IDB_SCAN_MENU_DOWN, 0, 200, 75},
        };
        for (const Spec& s : specs) {
            auto button = std::make_unique<PictureButton>(s.normal, s.down, s.disabled);
            places_[s.id] = POINT{s.x, s.y};
            buttons_[s.id] = std::move(button);
        }
    }
    bool Create() {
        SIZE size = qv::framework::BitmapSize(skin_.get());
        if (!CreateEx(0, DefaultClassName(), "Quellivarno", WS_POPUP | WS_CLIPCHILDREN,
                      RECT{60, 60, 60 + size.cx, 60 + size.cy}, nullptr, 0)) {
            return false;
        }
        SetWindowRgn(RegionFromSkin(skin_.get()), FALSE);
        for (auto& [id, button] : buttons_) button->Create(m_hWnd, id, places_[id].x, places_[id].y);
        buttons_[1009]->EnableWindow(FALSE);  // the back button while the home page shows
        // The title line: bold white on the title band.
        if (!title_.CreateEx(0, "RichEdit20A", "", WS_CHILD | WS_VISIBLE | ES_READONLY, RECT{31, 3, 400, 21},
                             m_hWnd, 309)) {
            return false;
        }
        title_.SetBackgroundColor(FALSE, SkinPixel(skin_.get(), 200, 11));
        title_.SetWindowText("Quellivarno - The Official Quellivarno");
        CHARFORMATA format{};
        format.dwMask = CFM_BOLD | CFM_COLOR;
        format.dwEffects = CFE_BOLD;
        format.crTextColor = RGB(255, 255, 255);
        title_.SetAllCharFormat(format);
        title_.HideSelection(TRUE);
        return page.Create(m_hWnd);
    }
    BOOL OnEraseBkgnd(HDC dc) override {
        DrawSkin(dc, skin_.get(), 0, 0);
        return TRUE;
    }
    void OnPaint() override { qv::framework::PaintDC paint(m_hWnd); }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        static const std::map<int, UINT> pages = {{1002, IDB_HOME_SKIN},
                                                  {1003, IDB_SCAN_SKIN},
                                                  {1005, IDB_SETTINGS_SKIN},
                                                  {1004, IDB_QUARANTINE_SKIN},
                                                  {1006, IDB_IGNORE_LIST_SKIN}};
        auto found = pages.find(LOWORD(wParam));
        if (found == pages.end()) return FALSE;
        page.SetSkin(found->second);
        buttons_[1009]->EnableWindow(found->first != 1002);
        commands.push_back(found->first);
        return TRUE;
    }
    PictureButton& button(int id) { return *buttons_[id]; }
    HBITMAP skin() const { return skin_.get(); }
    Page page;
    std::vector<int> commands;

  private:
    Bitmap skin_;
    CRichEditCtrl title_;
    std::map<int, std::unique_ptr<PictureButton>> buttons_;
    std::map<int, POINT> places_;
};

// The skinned message box: frameless, shaped by its skin; Escape does nothing.
class SkinnedMessage : public CDialog {
  public:
    explicit SkinnedMessage(HWND owner)
        : CDialog(IDD_SKIN_MESSAGE),
          skin_(LoadSkin(IDB_DIALOG_SKIN)),
          yes_(IDB_YES, IDB_YES),
          no_(IDB_NO, IDB_NO),
          close_(IDB_CLOSE, IDB_CLOSE_DOWN) {
        SetParentWindow(owner);
    }
    void DoDataExchange(CDataExchange* dx) override {
        BindControl(dx, IDOK, yes_);
        BindControl(dx, IDCANCEL, no_);
        BindControl(dx, IDC_CLOSE_BOX, close_);
        BindControl(dx, IDC_CAPTION_LINE, caption_);
        BindControl(dx, IDC_TEXT_AREA, text_);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SIZE size = qv::framework::BitmapSize(skin_.get());
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowRgn(RegionFromSkin(skin_.get()), FALSE);
        CenterWindow();
        yes_.MoveWindow(350, 95, 73, 23);
        no_.MoveWindow(270, 95, 73, 23);
        close_.MoveWindow(393, 0, 38, 20);
        GetDlgItem(IDC_MSG_BUTTON3) && ::ShowWindow(GetDlgItem(IDC_MSG_BUTTON3), SW_HIDE);
        caption_.MoveWindow(38, 8, 382, 23);
        caption_.SetBackgroundColor(FALSE, SkinPixel(skin_.get(), 40, 10));
        caption_.SetWindowText("Rescan?");
        CHARFORMATA format{};
        format.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE;
        format.dwEffects = CFE_BOLD;
        format.yHeight = 200;
        format.crTextColor = RGB(255, 255, 255);
        caption_.SetAllCharFormat(format);
        text_.MoveWindow(74, 45, 340, 44);
        text_.SetWindowText("Results from a previous scan are still available. Would you like to view them?");
        text_.HideSelection(TRUE);
        caption_.HideSelection(TRUE);
        yes_.SetFocus();
        return FALSE;  // the focus is set
    }
    BOOL OnEraseBkgnd(HDC dc) override {
        DrawSkin(dc, skin_.get(), 0, 0);
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return FALSE;
        return CDialog::PreTranslateMessage(msg);
    }
    void OnOK() override { EndDialog(IDYES); }
    void OnCancel() override { EndDialog(IDNO); }

  private:
    Bitmap skin_;
    PictureButton yes_, no_, close_;
    CRichEditCtrl caption_, text_;
};

class SkinnedWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(qv::framework::InitRichEdit());
        ASSERT_TRUE(window.Create());
        window.ShowWindow(SW_SHOW);
        window.UpdateWindow();
        qv::testing::PumpPending();
    }
    // A point of the window as the screen shows it.
    COLORREF ScreenPixel(int x, int y) { return qv::testing::CaptureWindow(window).At(x, y); }
    MainWindow window;
};

TEST_F(SkinnedWindow, TheShapeAndTheSkinAreWhatTheScreenShows) {
    qv::testing::Capture shot = qv::testing::CaptureWindow(window);
    ASSERT_EQ(shot.width, 760);
    qv::testing::SaveScreenshot(shot, "framework_skinned_window");
    // Outside the rounded corner the window is cut away: no key colour reaches the screen.
    EXPECT_NE(shot.At(0, 0), kKey);
    EXPECT_NE(shot.At(759, 609), kKey);
    // Inside, the skin shows exactly; the tabs show their normal pictures.
    EXPECT_EQ(shot.At(520, 60), SkinPixel(window.skin(), 520, 60));
    Bitmap home = LoadSkin(IDB_HOME_SKIN);
    EXPECT_EQ(shot.At(14 + 20, 113 + 28), SkinPixel(home.get(), 20, 28));  // the page's title marker
    EXPECT_EQ(shot.At(117 + 19, 27 + 10), SkinPixel(LoadSkin(IDB_TAB_HOME).get(), 19, 10));
    EXPECT_TRUE(window.button(1009).GetStyle() & WS_DISABLED);
}

TEST_F(SkinnedWindow, PostedClicksSwitchPagesAndPushedButtonsShowTheirDownPicture) {
    // Push the scan tab (BM_SETSTATE), as a press does, and read its picture back.
    PictureButton& scan = window.button(1003);
    scan.PostMessage(BM_SETSTATE, TRUE);
    qv::testing::PumpUntil([&] { return scan.GetState() & BST_PUSHED; });
    qv::testing::Capture pushed = qv::testing::CaptureWindow(window);
    EXPECT_EQ(pushed.At(155 + 22, 27 + 71),
              SkinPixel(scan.down(), 22, 71));  // the accent bar under the label
    scan.PostMessage(BM_SETSTATE, FALSE);

    // The click reaches the window's command hook; the page shows the scan skin.
    window.PostMessage(WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED),
                       reinterpret_cast<LPARAM>(scan.GetSafeHwnd()));
    qv::testing::PumpUntil([&] { return !window.commands.empty(); });
    ASSERT_EQ(window.commands, std::vector<int>{1003});
    EXPECT_FALSE(window.button(1009).GetStyle() & WS_DISABLED);
    const qv::testing::Capture scanPage = qv::testing::CaptureWindow(window);
    qv::testing::SaveScreenshot(scanPage, "framework_skinned_window_scan_page");
    const Bitmap scanSkin = LoadSkin(IDB_SCAN_SKIN);
    const Bitmap homeSkin = LoadSkin(IDB_HOME_SKIN);
    const double showsScan = PageShare(scanPage, scanSkin.get());
    EXPECT_GT(showsScan, 0.8);
    EXPECT_LT(PageShare(scanPage, homeSkin.get()), showsScan);

    // A timer-driven click on the page's own button reaches the page, not the window.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0);
    qv::testing::RunSoon([&] { window.page.PostMessage(WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED), 0); });
    qv::testing::PumpUntil([&] { return window.page.clicks == 1; });
    EXPECT_EQ(window.page.clicks, 1);
}

TEST_F(SkinnedWindow, TheSkinnedMessageBoxRunsModallyOverIt) {
    SkinnedMessage box(window);
    qv::testing::Capture boxShot, composed;
    bool escapeIgnored = false;
    qv::testing::RunSoon(
        [&] {
            // A loaded machine may take longer than the delay to show the box.
            qv::testing::PumpUntil([&] { return IsWindow(box) && IsWindowVisible(box); });
            boxShot = qv::testing::CaptureWindow(box);
            qv::testing::SaveScreenshot(boxShot, "framework_skinned_message");
            composed = qv::testing::CaptureWindow(window);
            PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 1);  // a skinned dialog never closes on Escape
            qv::testing::RunSoon(
                [&] {
                    escapeIgnored = IsWindow(box) && !box.IsEnded();
                    EXPECT_FALSE(IsWindowEnabled(window));  // the owner is disabled meanwhile
                    box.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                    reinterpret_cast<LPARAM>(box.GetDlgItem(IDOK)));
                },
                100);
        },
        200);
    EXPECT_EQ(box.DoModal(), IDYES);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_TRUE(IsWindowEnabled(window));
    ASSERT_GT(composed.width, 0);
    qv::testing::SaveScreenshot(composed, "framework_skinned_window_with_message");
    // The box painted: its capture is not one flat colour.
    ASSERT_GT(boxShot.width, 0);
    EXPECT_NE(std::count(boxShot.pixels.begin(), boxShot.pixels.end(), boxShot.pixels.front()),
              static_cast<std::ptrdiff_t>(boxShot.pixels.size()));
}

}  // namespace
