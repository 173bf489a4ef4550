// The check-box list under Xvfb: its selection menu where it opens (keyboard
// and mouse, negative coordinates included), the three commands, and a
// right-button press that leaves the selection alone.
#include "ui/MyList.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/Gdi.h"
#include "framework/ImageList.h"
#include "resources/ResourceIds.h"
#include "ui/testing/ControlTestHost.h"

namespace {

// The popup menu window of this thread that is showing now.
HWND ShownMenu() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            char name[16] = {};
            GetClassNameA(window, name, sizeof name);
            if (lstrcmpA(name, "#32768") == 0 && IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(out) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class ListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(40, 40, 520, 260, "List"));
        ASSERT_TRUE(
            list.CreateEx(0, WC_LISTVIEWA, "",
                          WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                          RECT{12, 12, 508, 248}, host, 340));
        list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 150);
        list.InsertColumn(1, "Location", LVCFMT_LEFT, 320);
        const char* rows[][2] = {{"Adware.Clicker", "C:\\Program Files\\Clicker\\clk.dll"},
                                 {"Tracking cookie", "cookie: ads.example.com"},
                                 {"Spyware.Keylog", "HKLM\\Software\\Keylog"},
                                 {"Browser hijacker", "C:\\Windows\\search.exe"}};
        for (int i = 0; i < 4; ++i) {
            list.InsertItem(i, rows[i][0]);
            list.SetItemText(i, 1, rows[i][1]);
        }
    }
    std::vector<BOOL> Checks() {
        std::vector<BOOL> checks;
        for (int i = 0; i < list.GetItemCount(); ++i) checks.push_back(list.GetCheck(i));
        return checks;
    }
    void SetChecks(const std::vector<BOOL>& checks) {
        for (size_t i = 0; i < checks.size(); ++i) list.SetCheck(static_cast<int>(i), checks[i]);
    }
    // Opens the menu with `open` and, from inside its loop, records where it
    // shows and then runs `inMenu`.
    RECT OpenMenu(const std::function<void()>& open, const std::function<void(HWND)>& inMenu) {
        RECT where{};
        bool seen = false;
        std::function<void()> look = [&] {
            HWND menu = ShownMenu();
            if (!menu) {
                qv::testing::RunSoon(look, 20);
                return;
            }
            seen = true;
            GetWindowRect(menu, &where);
            inMenu(menu);
        };
        qv::testing::RunSoon(look, 20);
        open();
        EXPECT_TRUE(seen);
        return where;
    }
    qv::testing::ControlTestHost host;
    CMyList list;
};

TEST(SelectionMenu, OnlyMinusOneMinusOneMeansTheKeyboard) {
    const POINT caret{300, 200};
    struct Row {
        POINT request, at;
    };
    const Row rows[] = {{{-1, -1}, {302, 214}}, {{-50, 30}, {-50, 30}},         {{-1, 5}, {-1, 5}},
                        {{5, -1}, {5, -1}},     {{-1600, -200}, {-1600, -200}}, {{640, 480}, {640, 480}}};
    for (const Row& row : rows) {
        POINT at = qv::ui::SelectionMenuPoint(row.request, caret);
        EXPECT_EQ(at.x, row.at.x) << row.request.x << "," << row.request.y;
        EXPECT_EQ(at.y, row.at.y) << row.request.x << "," << row.request.y;
    }
}

TEST_F(ListTest, TheMenuCommandsCheckUncheckAndInvertEveryItem) {
    struct Row {
        UINT command;
        std::vector<BOOL> before, after;
    };
    const Row rows[] = {
        {ID_LIST_SELECT_ALL, {0, 1, 0, 0}, {1, 1, 1, 1}},
        {ID_LIST_DESELECT_ALL, {1, 1, 0, 1}, {0, 0, 0, 0}},
        {ID_LIST_INVERSE_SELECTION, {1, 0, 0, 1}, {0, 1, 1, 0}},
    };
    for (const Row& row : rows) {
        SetChecks(row.before);
        list.SendMessage(WM_COMMAND, MAKEWPARAM(row.command, 0), 0);
        EXPECT_EQ(Checks(), row.after) << row.command;
    }
}

TEST_F(ListTest, ARightPressOpensTheMenuThereAndKeepsTheSelection) {
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetChecks({1, 0, 1, 0});
    RECT item{LVIR_BOUNDS, 0, 0, 0};
    list.SendMessage(LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    POINT press{item.left + 40, item.top + 4};
    POINT screen = press;
    ClientToScreen(list, &screen);

    // The menu opens at the press; three steps down and Enter choose "Inverse Selection".
    RECT where = OpenMenu([&] { list.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(press.x, press.y)); },
                          [](HWND menu) {
                              for (int i = 0; i < 3; ++i) PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
                              PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
                          });
    EXPECT_EQ(where.left, screen.x);
    EXPECT_EQ(where.top, screen.y);
    qv::testing::PumpPending();
    EXPECT_EQ(Checks(), (std::vector<BOOL>{0, 1, 0, 1}));
    EXPECT_TRUE(list.GetItemState(0, LVIS_SELECTED));  // the selection did not follow the press
    EXPECT_FALSE(list.GetItemState(2, LVIS_SELECTED));
}

TEST_F(ListTest, TheKeyboardOpensTheMenuAtTheFocusedItem) {
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const POINT caret = list.GetCaretScreenPoint();
    RECT item{LVIR_BOUNDS, 0, 0, 0};
    list.SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    POINT expected{item.left, item.top};
    ClientToScreen(list, &expected);
    EXPECT_EQ(caret.x, expected.x);
    EXPECT_EQ(caret.y, expected.y);

    RECT where = OpenMenu(
        [&] {
            list.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.GetSafeHwnd()),
                             MAKELPARAM(-1, -1));
        },
        [&](HWND menu) {
            qv::testing::SaveScreenshot(host, "ui_list_menu");
            PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        });
    EXPECT_EQ(where.left, caret.x + 2);
    EXPECT_EQ(where.top, caret.y + 14);
}

TEST_F(ListTest, AMouseContextMenuRequestAfterThePressOpensNothingMore) {
    bool opened = false;
    qv::testing::RunSoon(
        [&] {
            if (HWND menu = ShownMenu()) {
                opened = true;
                PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            }
        },
        200);
    list.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.GetSafeHwnd()), MAKELPARAM(-30, 40));
    qv::testing::PumpPending();
    EXPECT_FALSE(opened);
}

TEST_F(ListTest, Screenshot) {
    CImageList icons = qv::testing::LoadListIcons(IDB_LIST_ICONS);
    ASSERT_EQ(icons.GetImageCount(), 5);
    list.SetImageList(icons.get(), LVSIL_SMALL);
    const int images[] = {0, 2, 4, 3};
    for (int i = 0; i < 4; ++i) {
        LVITEMA row{};
        row.mask = LVIF_IMAGE;
        row.iItem = i;
        row.iImage = images[i];
        list.SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&row));
    }
    SetChecks({1, 1, 0, 1});
    list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    qv::testing::Capture shot = qv::testing::CaptureWindow(host);
    qv::testing::SaveScreenshot(shot, "ui_list");
    EXPECT_FALSE(qv::testing::IsFlat(shot));
    list.SetImageList(nullptr, LVSIL_SMALL);
}

}  // namespace
