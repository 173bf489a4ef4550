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
        qv::testing::When shown(
            "the list's menu",
            [] {
                const HWND menu = ShownMenu();
                return menu && qv::testing::HasPainted(menu);
            },
            [&] {
                const HWND menu = ShownMenu();
                GetWindowRect(menu, &where);
                inMenu(menu);
            });
        open();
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

TEST(ListColumns, WidthsFitHeadingsContentAndTheList) {
    using qv::ui::ColumnNeed;
    const struct {
        const char* name;
        std::vector<ColumnNeed> columns;
        int client, limit;
        std::vector<int> widths;
    } rows[] = {
        {"a heading wider than asked",
         {{40, 52, 0}, {150, 90, 120}, {400, 70, 300}},
         680,
         272,
         {52, 150, 478}},
        {"content wider than asked", {{40, 52, 0}, {150, 90, 230}, {400, 70, 300}}, 680, 272, {52, 230, 398}},
        {"content past the limit", {{40, 52, 0}, {150, 90, 500}, {400, 70, 300}}, 680, 272, {52, 272, 356}},
        {"the last one keeps its heading",
         {{300, 52, 0}, {300, 90, 0}, {400, 70, 0}},
         500,
         200,
         {300, 300, 70}},
        {"one column fills", {{100, 60, 900}}, 400, 160, {400}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(qv::ui::FitColumnWidths(row.columns, row.client, row.limit), row.widths) << row.name;
}

// The columns fit their headings ("Select" is not cut to "Se...") and the last one
// fills the list; a cell still too narrow gives its whole text as the tooltip of
// the mouse over it, a cell that fits gives none.
TEST_F(ListTest, ColumnsFitAndClippedCellsHaveTheirTextInATip) {
    list.DeleteColumn(1);
    list.DeleteColumn(0);
    list.InsertColumn(0, "Select", LVCFMT_LEFT, 40);
    list.InsertColumn(1, "Program Name", LVCFMT_LEFT, 150);
    list.InsertColumn(2, "Run Path", LVCFMT_LEFT, 100);
    const std::string longPath =
        "C:\\Program Files\\Common Files\\A Vendor With A Long Name\\Updater\\background-updater-service.exe "
        "--run-at-logon --quiet";
    list.DeleteAllItems();
    list.InsertItem(0, "");
    list.SetItemText(0, 1, "Tool");
    list.SetItemText(0, 2, longPath.c_str());
    list.InsertItem(1, "");
    list.SetItemText(1, 1, "Other");
    list.SetItemText(1, 2, "C:\\o.exe");
    list.FitColumns();

    const int selectWidth = static_cast<int>(list.SendMessage(LVM_GETCOLUMNWIDTH, 0));
    EXPECT_GE(
        selectWidth,
        static_cast<int>(list.SendMessage(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>("Select"))) + 12);
    int total = 0;
    for (int column = 0; column < 3; ++column)
        total += static_cast<int>(list.SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
    EXPECT_EQ(total, list.GetClientRect().right) << "the last column fills the list";
    // Fitting again keeps the widths (it starts from the widths asked for).
    list.FitColumns();
    EXPECT_EQ(list.SendMessage(LVM_GETCOLUMNWIDTH, 0), selectWidth);

    EXPECT_EQ(list.ClippedCellText(0, 2), longPath);
    EXPECT_EQ(list.ClippedCellText(1, 2), "");
    EXPECT_EQ(list.ClippedCellText(0, 1), "");
    // The mouse over each cell sets the tip's text.
    auto cellCentre = [&](int item, int subItem) {
        RECT cell{};
        cell.top = subItem;
        cell.left = LVIR_LABEL;
        list.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
        return POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    };
    auto tipText = [&]() {
        HWND tip = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM out) -> BOOL {
                char name[64] = {};
                GetClassNameA(window, name, sizeof name);
                if (lstrcmpiA(name, TOOLTIPS_CLASSA) != 0) return TRUE;
                *reinterpret_cast<HWND*>(out) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&tip));
        if (!tip) return std::string("<no tip>");
        // Read wide: the 8-bit message hands out at most 80 characters.
        wchar_t text[512] = {};
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        info.hwnd = host.GetSafeHwnd();
        info.uId = reinterpret_cast<UINT_PTR>(list.GetSafeHwnd());
        info.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&info));
        char narrow[512] = {};
        WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
        return std::string(narrow);
    };
    const POINT longCell = cellCentre(0, 2), shortCell = cellCentre(1, 2);
    list.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(longCell.x, longCell.y));
    EXPECT_EQ(tipText(), longPath);
    list.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(shortCell.x, shortCell.y));
    EXPECT_EQ(tipText(), "");
    EXPECT_EQ(list.TipTextAt(longCell), longPath);
    qv::testing::SaveScreenshot(qv::testing::CaptureWindow(host), "ui_list_fitted");
}

// An empty list says so in the middle of its rows; a list with rows does not.
TEST_F(ListTest, AnEmptyListSaysSo) {
    list.SetEmptyText("No startup programs were found.");
    auto greyPixels = [&]() {
        list.Invalidate(TRUE);
        list.UpdateWindow();
        const qv::testing::Capture shot = qv::testing::CaptureWindow(list);
        const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
        int count = 0;
        for (COLORREF pixel : shot.pixels) count += pixel == grey;
        return count;
    };
    EXPECT_EQ(greyPixels(), 0) << "rows: nothing said";
    list.DeleteAllItems();
    EXPECT_GT(greyPixels(), 20);
    qv::testing::SaveScreenshot(qv::testing::CaptureWindow(host), "ui_list_empty");
    list.SetEmptyText("");
    EXPECT_EQ(greyPixels(), 0);
}

}  // namespace
