// The page framework: a skinned container with three child pages and a popup
// page, recording callbacks, page buttons, listeners and the container's
// messages, under Xvfb.
#include "ui/MultipartDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Gdi.h"
#include "framework/testing/LogCapture.h"
#include "framework/testing/WindowHarness.h"
#include "resources/ResourceIds.h"
#include "ui/DefaultDialog.h"
#include "ui/SkinTestIds.h"
#include "ui/testing/ControlTestHost.h"

namespace {

using Log = std::vector<std::string>;

TEST(PageStyle, ChildAndPopupPatches) {
    struct Case {
        int mode;
        DWORD style, expected;
    };
    const DWORD other = WS_CLIPCHILDREN | DS_SETFONT;
    const Case cases[] = {
        {kPageChild, WS_POPUP | WS_BORDER | other, WS_CHILD | other},
        {kPageChild, WS_CHILD | WS_BORDER | other, WS_CHILD | WS_BORDER | other},  // already a child
        {kPageChild, other, WS_CHILD | other},
        {kPagePopup, WS_CHILD | WS_BORDER | other, WS_POPUP | WS_BORDER | other},
        {kPagePopup, WS_POPUP | other, WS_POPUP | other},
        {kPagePopup, WS_POPUP | WS_CHILD, WS_POPUP},
        {kPageNotAttached, WS_CHILD | WS_BORDER, WS_CHILD | WS_BORDER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PatchPageStyle(c.mode, c.style), c.expected) << c.mode << " " << std::hex << c.style;
    }
}

class Container;

// A page whose page-button callbacks record their calls on the container's log.
class Page : public CDefaultDialog {
  public:
    Page(int templateId, CWnd* container, Log* log, std::string name)
        : CDefaultDialog(templateId, container), log_(log), name_(std::move(name)) {}
    void RefreshPage() override { ++refreshes; }
    int Before(int target) {
        log_->push_back(name_ + " before " + std::to_string(target));
        return beforeAnswer == kAccept ? target : beforeAnswer;
    }
    int After(int target) {
        log_->push_back(name_ + " after " + std::to_string(target));
        if (GetContainer()) shownAtAfter = GetContainer()->GetCurrentPageIndex();
        return afterAnswer == kAccept ? target : afterAnswer;
    }
    static constexpr int kAccept = -100;
    int beforeAnswer = kAccept;
    int afterAnswer = kAccept;
    int shownAtAfter = -2;
    int refreshes = 0;

  private:
    Log* log_;
    std::string name_;
};

class Container : public CMultipartDlg {
  public:
    Container() : CMultipartDlg(IDD_UI_CONTAINER) {}
    // Every enter and leave callback asks this; by default it accepts.
    std::function<int(const std::string& event, int from, int to)> decide = [](const std::string&, int,
                                                                               int to) { return to; };
    PageCallback EnterOf(int page) {
        return [page](CSubDialog& on, int to) {
            auto& self = dynamic_cast<Container&>(on);
            self.log.push_back("enter " + std::to_string(page));
            return self.decide("enter", page, to);
        };
    }
    PageCallback LeaveOf(int page) {
        return [page](CSubDialog& on, int to) {
            auto& self = dynamic_cast<Container&>(on);
            self.log.push_back("leave " + std::to_string(page) + "->" + std::to_string(to));
            return self.decide("leave", page, to);
        };
    }
    int Twice(int value) { return value * 2; }
    Log log;
};

class Listener : public MultipartListener {
  public:
    explicit Listener(Log* log) : log_(log) {}
    bool OnCommand(UINT id) override {
        log_->push_back("listener " + std::to_string(id));
        return true;
    }

  private:
    Log* log_;
};

const UINT kPageSkins[] = {IDB_HOME_SKIN, IDB_SCAN_SKIN, IDB_SETTINGS_SKIN, IDB_SCHEDULER_SKIN};

class PageFramework : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(container.Create());
        ASSERT_TRUE(container.SetBitmap(IDB_MAIN_SKIN));
        container.SetShaped(TRUE);
        container.SetTransparentColor(RGB(255, 0, 255));
        container.ApplyRegion();
        container.SetWindowPos(nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // away from other tests
        const PictureButtonEntry tabs[] = {
            {IDC_UI_TAB_A, IDB_TAB_HOME, IDB_TAB_HOME_DOWN, 0, 0, 0, 0, 0, 0, "Home"},
            {IDC_UI_TAB_B, IDB_TAB_SCAN, IDB_TAB_SCAN_DOWN, 0, 0, 0, 0, 0, 0, "Scan"},
            {IDC_UI_TAB_C, IDB_TAB_SETTINGS, IDB_TAB_SETTINGS_DOWN, 0, 0, 0, 0, 0, 0, "Settings"},
            {IDC_UI_MENU_BUTTON, 0, 0, 0, 0, 0, 0, 0, 0, "Menu"},  // stays a plain button
            {0},
        };
        container.AddPictureButtons(tabs);
        const ControlPlacement places[] = {{IDC_UI_TAB_A, 117, 27, 38, 74},
                                           {IDC_UI_TAB_B, 155, 27, 45, 74},
                                           {IDC_UI_TAB_C, 222, 27, 57, 74},
                                           {IDC_UI_MENU_BUTTON, 300, 40, 20, 20},
                                           {0}};
        container.MoveControls(places);
        container.SetPageRect(14, 113, 731, 483);

        const int templates[] = {IDD_UI_PAGE_POPUP_STYLE, IDD_UI_PAGE_CHILD_STYLE, IDD_UI_PAGE_CHILD_STYLE,
                                 IDD_UI_PAGE_CHILD_STYLE};
        for (int i = 0; i < 4; ++i) {
            pages.push_back(
                std::make_unique<Page>(templates[i], &container, &container.log, "page" + std::to_string(i)));
            Page& page = *pages.back();
            page.SetPageMode(i == 3 ? kPagePopup : kPageChild);
            ASSERT_TRUE(page.Create());
            ASSERT_TRUE(page.SetBitmap(kPageSkins[i]));
            if (i == 3) {
                page.CenterWindow(container);
                page.SetShaped(TRUE);
                page.SetTransparentColor(RGB(255, 0, 255));
                page.ApplyRegion();
            }
            EXPECT_EQ(container.AddPage(&page, container.EnterOf(i), container.LeaveOf(i)), i);
        }
        container.ShowWindow(SW_SHOW);
        ASSERT_TRUE(container.SelectPage(0, true));
        qv::testing::PumpPending();
    }
    void TearDown() override {
        for (auto& page : pages) page->DestroyWindow();
    }
    Page& page(int i) { return *pages[static_cast<size_t>(i)]; }
    bool Visible(int i) { return page(i).IsWindowVisible() != FALSE; }
    // A click of a button as the button itself reports it to its dialog.
    void Click(CWnd& dialog, int id) {
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(dialog.GetDlgItem(id)));
    }

    Container container;
    std::vector<std::unique_ptr<Page>> pages;
};

TEST_F(PageFramework, PagesAreChildrenOrOwnedPopupsByTheirMode) {
    DWORD child = page(0).GetStyle();  // its template says popup with a border
    EXPECT_TRUE(child & WS_CHILD);
    EXPECT_FALSE(child & (WS_POPUP | WS_BORDER));
    EXPECT_EQ(page(0).GetParent(), container.GetSafeHwnd());
    DWORD popup = page(3).GetStyle();  // its template says child
    EXPECT_TRUE(popup & WS_POPUP);
    EXPECT_FALSE(popup & WS_CHILD);
    EXPECT_EQ(GetAncestor(page(3), GA_ROOT), page(3).GetSafeHwnd());
    // The current child page fills the page rectangle.
    RECT r = page(0).GetRectInParent();
    EXPECT_EQ(r.left, 14);
    EXPECT_EQ(r.top, 113);
    EXPECT_EQ(r.right, 14 + 731);
    EXPECT_EQ(r.bottom, 113 + 483);
}

struct SwitchCase {
    const char* name;
    std::function<int(const std::string&, int, int)> decide;
    int index;
    bool forced;
    bool result;
    int current;
    Log log;
};

TEST_F(PageFramework, SwitchesRunTheirCallbacks) {
    auto accept = [](const std::string&, int, int to) { return to; };
    const SwitchCase cases[] = {
        {"accepted", accept, 1, false, true, 1, {"leave 0->1", "enter 1"}},
        {"the current page again", accept, 0, false, false, 0, {}},
        {"a negative index", accept, -1, false, false, 0, {}},
        {"past the last page", accept, 4, false, false, 0, {}},
        {"forced", accept, 2, true, true, 2, {}},
        {"leave refuses",
         [](const std::string& e, int, int to) { return e == "leave" ? -1 : to; },
         1,
         false,
         false,
         0,
         {"leave 0->1"}},
        {"leave redirects",
         [](const std::string& e, int, int to) { return e == "leave" && to == 1 ? 2 : to; },
         1,
         false,
         true,
         2,
         {"leave 0->1", "leave 0->2", "enter 2"}},
        {"enter refuses",
         [](const std::string& e, int, int to) { return e == "enter" ? -1 : to; },
         1,
         false,
         false,
         0,
         {"leave 0->1", "enter 1"}},
        {"enter redirects",
         [](const std::string& e, int, int to) { return e == "enter" && to == 1 ? 2 : to; },
         1,
         false,
         true,
         2,
         {"leave 0->1", "enter 1", "leave 0->2", "enter 2"}},
    };
    for (const SwitchCase& c : cases) {
        container.decide = accept;
        container.SelectPage(0, true);
        container.log.clear();
        container.decide = c.decide;
        EXPECT_EQ(container.SelectPage(c.index, c.forced), c.result) << c.name;
        EXPECT_EQ(container.GetCurrentPageIndex(), c.current) << c.name;
        EXPECT_EQ(container.log, c.log) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Visible(i), i == c.current) << c.name << " page " << i;
    }
}

TEST_F(PageFramework, CallbacksThatRedirectToEachOtherEndInARefusal) {
    qv::testing::LogCapture logs;
    // Leaving page 0 for 1 goes to 2, for 2 goes to 1: a cycle.
    container.decide = [](const std::string& e, int, int to) { return e == "leave" ? 3 - to : to; };
    EXPECT_FALSE(container.SelectPage(1));
    EXPECT_EQ(container.GetCurrentPageIndex(), 0);
    EXPECT_TRUE(Visible(0));
    EXPECT_TRUE(logs.Contains("cycle"));
    EXPECT_LE(container.log.size(), 8u);
    // Afterwards switching works again.
    container.decide = [](const std::string&, int, int to) { return to; };
    EXPECT_TRUE(container.SelectPage(1));
}

TEST_F(PageFramework, APopupPageFloatsAboveTheCurrentChildPage) {
    EXPECT_TRUE(container.SelectPage(3));
    EXPECT_EQ(container.GetCurrentPageIndex(), 0);
    EXPECT_TRUE(Visible(3));
    EXPECT_TRUE(Visible(0));
    EXPECT_TRUE(container.SelectPage(1));
    EXPECT_FALSE(Visible(0));
    EXPECT_TRUE(Visible(1));
    EXPECT_TRUE(Visible(3));
    // The popup closes itself with a result and leaves the current page as it is.
    page(3).ClosePage(7, -1);
    EXPECT_FALSE(Visible(3));
    EXPECT_EQ(page(3).GetResult(), 7);
    EXPECT_EQ(container.GetCurrentPageIndex(), 1);
    // Closing a child page sends the container back to page 0.
    page(1).ClosePage(0, -1);
    EXPECT_EQ(container.GetCurrentPageIndex(), 0);
    // A popup closing to a page selects it.
    container.SelectPage(3);
    page(3).ClosePage(8, 2);
    EXPECT_FALSE(Visible(3));
    EXPECT_EQ(container.GetCurrentPageIndex(), 2);
}

TEST_F(PageFramework, PageButtonsSwitchWithBeforeAndAfterCallbacks) {
    Page& owner = page(0);
    owner.AddPageButton(IDC_UI_PAGE_BUTTON, 2, PageMember(&Page::Before), PageMember(&Page::After));

    Click(owner, IDC_UI_PAGE_BUTTON);
    EXPECT_EQ(container.GetCurrentPageIndex(), 2);
    EXPECT_EQ(container.log, (Log{"page0 before 2", "leave 0->2", "enter 2", "page0 after 2"}));

    // The after-callback sends the container back, though the target was shown in between.
    container.SelectPage(0, true);
    container.log.clear();
    owner.afterAnswer = -1;
    Click(owner, IDC_UI_PAGE_BUTTON);
    EXPECT_EQ(owner.shownAtAfter, 2);
    EXPECT_EQ(container.GetCurrentPageIndex(), 0);
    EXPECT_TRUE(Visible(0));
    EXPECT_FALSE(Visible(2));
    EXPECT_EQ(container.log,
              (Log{"page0 before 2", "leave 0->2", "enter 2", "page0 after 2"}));  // forced back

    // The before-callback refuses or picks another page.
    owner.afterAnswer = Page::kAccept;
    owner.beforeAnswer = -1;
    EXPECT_FALSE(owner.OnPageButton(IDC_UI_PAGE_BUTTON));
    EXPECT_EQ(container.GetCurrentPageIndex(), 0);
    owner.beforeAnswer = 1;
    EXPECT_TRUE(owner.OnPageButton(IDC_UI_PAGE_BUTTON));
    EXPECT_EQ(container.GetCurrentPageIndex(), 1);
    EXPECT_FALSE(owner.OnPageButton(4242));  // not registered
}

TEST_F(PageFramework, AnAfterCallbackAskingBackWithNoPreviousPageDoesNothing) {
    Container bare;
    ASSERT_TRUE(bare.Create());
    Page only(IDD_UI_PAGE_CHILD_STYLE, &bare, &bare.log, "only");
    only.SetPageMode(kPageChild);
    ASSERT_TRUE(only.Create());
    bare.AddPage(&only);
    bare.AddPageButton(IDC_UI_TAB_A, 0, {}, [](CSubDialog&, int) { return -1; });
    EXPECT_EQ(bare.GetCurrentPageIndex(), -1);
    EXPECT_TRUE(bare.OnPageButton(IDC_UI_TAB_A));
    EXPECT_EQ(bare.GetCurrentPageIndex(), 0);
    only.DestroyWindow();
}

TEST_F(PageFramework, APageButtonRegisteredBeforeThePageJoinsHasNoCallbacks) {
    Page late(IDD_UI_PAGE_CHILD_STYLE, &container, &container.log, "late");
    late.SetPageMode(kPageChild);
    ASSERT_TRUE(late.Create());
    late.AddPageButton(IDC_UI_PAGE_BUTTON, 1, PageMember(&Page::Before), PageMember(&Page::After));
    const PageButtonEntry* entry = late.FindPageButton(IDC_UI_PAGE_BUTTON);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->target, 1);
    EXPECT_EQ(entry->before, -1);
    EXPECT_EQ(entry->after, -1);
    EXPECT_FALSE(late.OnPageButton(IDC_UI_PAGE_BUTTON));  // no container yet
    late.DestroyWindow();
}

TEST_F(PageFramework, AListenerSeesACommandBeforeTheNormalHandling) {
    Listener listener(&container.log);
    container.AddCommandListener(IDC_UI_TAB_B, &listener);
    container.AddPageButton(IDC_UI_TAB_B, 1);
    container.AddPageButton(IDC_UI_TAB_A, 0);
    container.log.clear();
    Click(container, IDC_UI_TAB_B);
    EXPECT_EQ(container.log, (Log{"listener " + std::to_string(IDC_UI_TAB_B), "leave 0->1", "enter 1"}));
    EXPECT_EQ(container.GetCurrentPageIndex(), 1);
    // A menu command (no control) reaches the listener too.
    container.log.clear();
    container.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UI_TAB_B, 0), 0);
    EXPECT_EQ(container.log, (Log{"listener " + std::to_string(IDC_UI_TAB_B)}));
}

TEST_F(PageFramework, TheContainersMessages) {
    qv::testing::LogCapture logs;
    EXPECT_EQ(container.SendMessage(WM_MULTIPART_SELECTPAGE, 1), TRUE);
    EXPECT_EQ(container.GetCurrentPageIndex(), 1);
    EXPECT_EQ(container.SendMessage(WM_MULTIPART_SELECTPAGE, 1), FALSE);
    EXPECT_EQ(container.SendMessage(WM_MULTIPART_SELECTPAGE, static_cast<WPARAM>(-1)), FALSE);

    int twice = container.AddCallback(PageMember(&Container::Twice));
    EXPECT_EQ(container.SendMessage(WM_MULTIPART_CALLBACK, twice, 21), 42);
    EXPECT_EQ(container.SendMessage(WM_MULTIPART_CALLBACK, 999, 21), 0);  // no such callback: logged
    EXPECT_TRUE(logs.Contains("no such callback"));
    EXPECT_EQ(container.SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
}

TEST_F(PageFramework, OutOfRangeIndexesAreInvalidArguments) {
    EXPECT_THROW(container.InvokeCallback(999, nullptr, 0), std::invalid_argument);
    EXPECT_THROW(container.InvokeCallback(-1, nullptr, 0), std::invalid_argument);
    Page stray(IDD_UI_PAGE_CHILD_STYLE, &container, &container.log, "stray");
    EXPECT_THROW(stray.ClosePage(0, -1), std::invalid_argument);
    // A member callback of the wrong class.
    int pageCallback = container.AddCallback(PageMember(&Page::Before));
    EXPECT_THROW(container.InvokeCallback(pageCallback, nullptr, 1), std::invalid_argument);
    EXPECT_EQ(container.InvokeCallback(pageCallback, &page(1), 1), 1);
}

TEST_F(PageFramework, TheNavigationButtonIsDisabledWhileItsPageShows) {
    HWND nav = container.GetDlgItem(IDC_UI_TAB_B);
    page(1).SetNavButton(nav);
    container.SelectPage(1);
    EXPECT_FALSE(IsWindowEnabled(nav));
    container.SelectPage(0);
    EXPECT_TRUE(IsWindowEnabled(nav));
}

TEST_F(PageFramework, AMenuButtonPopsUpItsMenuAtTheCursor) {
    container.AddMenuButton(IDC_UI_MENU_BUTTON, IDR_LIST_SELECTION_MENU, 0);
    bool menuShown = false;
    {
        // The popup menu window of this process (other tests may show theirs).
        const auto shownMenu = [] {
            for (HWND menu = FindWindowA("#32768", nullptr); menu;
                 menu = FindWindowExA(nullptr, menu, "#32768", nullptr)) {
                DWORD process = 0;
                GetWindowThreadProcessId(menu, &process);
                if (process == GetCurrentProcessId() && IsWindowVisible(menu)) return true;
            }
            return false;
        };
        qv::testing::When shown("the button's menu", shownMenu, [&] {
            menuShown = true;
            EndMenu();
        });
        Click(container, IDC_UI_MENU_BUTTON);
    }
    EXPECT_TRUE(menuShown);
    EXPECT_FALSE(container.ShowButtonMenu(4242));     // not a menu button
    container.AddMenuButton(IDC_UI_TAB_C, 4711, -1);  // a menu that does not load: nothing shows
    EXPECT_TRUE(container.ShowButtonMenu(IDC_UI_TAB_C));
}

TEST_F(PageFramework, APageWithoutTemplateIsNotCreated) {
    Page nameless(-1, &container, &container.log, "nameless");
    EXPECT_FALSE(nameless.Create());
    EXPECT_EQ(nameless.GetSafeHwnd(), nullptr);
}

// How much of the page rectangle of `shot` shows the skin `id` (sampled).
double PageShows(const qv::testing::Capture& shot, UINT id) {
    qv::framework::Bitmap skin(static_cast<HBITMAP>(LoadImageA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    qv::framework::MemoryDC dc;
    qv::framework::SelectScope select(dc.get(), skin.get());
    int same = 0, all = 0;
    for (int y = 0; y < 483; y += 3) {
        for (int x = 0; x < 731; x += 3, ++all) {
            if (shot.At(14 + x, 113 + y) == GetPixel(dc.get(), x, y)) ++same;
        }
    }
    return static_cast<double>(same) / all;
}

TEST_F(PageFramework, TwoPagesOnTheScreen) {
    container.AddPageButton(IDC_UI_TAB_B, 1);
    HWND plain = container.GetDlgItem(IDC_UI_MENU_BUTTON);
    EXPECT_NE(GetWindowLongPtrA(plain, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);  // a record without picture
    ShowWindow(plain, SW_HIDE);
    for (auto& p : pages) ShowWindow(p->GetDlgItem(IDC_UI_PAGE_LABEL), SW_HIDE);

    qv::testing::Capture home = qv::testing::CaptureWindow(container);
    qv::testing::SaveScreenshot(home, "ui_multipart_page_home");
    EXPECT_GT(PageShows(home, IDB_HOME_SKIN), 0.95);

    // The scan tab's own click switches the page.
    HWND tab = container.GetDlgItem(IDC_UI_TAB_B);
    SendMessageA(tab, BM_CLICK, 0, 0);
    qv::testing::PumpPending();
    EXPECT_EQ(container.GetCurrentPageIndex(), 1);
    qv::testing::Capture scan = qv::testing::CaptureWindow(container);
    qv::testing::SaveScreenshot(scan, "ui_multipart_page_scan");
    EXPECT_GT(PageShows(scan, IDB_SCAN_SKIN), 0.95);
    EXPECT_LT(PageShows(scan, IDB_HOME_SKIN), 0.9);

    // The popup page floats over it where its template places it: the capture of
    // the container is no longer the scan page alone.
    container.SelectPage(3);
    qv::testing::PumpPending();
    ASSERT_TRUE(IsWindowVisible(page(3).GetSafeHwnd()));
    qv::testing::Capture withPopup = qv::testing::CaptureWindow(container);
    qv::testing::SaveScreenshot(withPopup, "ui_multipart_with_popup");
    EXPECT_FALSE(qv::testing::IsFlat(withPopup));
    EXPECT_NE(withPopup.pixels, scan.pixels);
}

}  // namespace
