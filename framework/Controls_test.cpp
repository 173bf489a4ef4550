// The control wrappers where they do more than forward one message: check
// states kept as state images, tools of a tooltip, and hover tracking.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include "framework/ListCtrl.h"
#include "framework/ToolTipCtrl.h"
#include "framework/TreeCtrl.h"
#include "framework/testing/WindowHarness.h"

namespace {

RECT Rect(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

class Host : public CWnd {
  public:
    bool Create() { return CreateEx(0, DefaultClassName(), "", WS_POPUP, Rect(0, 0, 300, 200), nullptr, 0); }
};

TEST(TreeCtrl, CheckStatesAreTheItemsStateImages) {
    Host host;
    ASSERT_TRUE(host.Create());
    CTreeCtrl tree;
    ASSERT_TRUE(tree.CreateEx(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES | TVS_HASBUTTONS,
                              Rect(0, 0, 200, 150), host, 1));
    HTREEITEM root = tree.InsertItem("Drives");
    HTREEITEM child = tree.InsertItem("C:\\", root);
    tree.SetItemData(child, 42);
    EXPECT_EQ(tree.GetItemData(child), 42u);
    EXPECT_EQ(tree.GetItemText(child), "C:\\");
    EXPECT_EQ(tree.GetParentItem(child), root);
    EXPECT_EQ(tree.GetChildItem(root), child);
    EXPECT_FALSE(tree.GetCheck(child));
    EXPECT_TRUE(tree.SetCheck(child, TRUE));
    EXPECT_TRUE(tree.GetCheck(child));
    EXPECT_FALSE(tree.GetCheck(root));
    tree.SetCheck(child, FALSE);
    EXPECT_FALSE(tree.GetCheck(child));
}

TEST(ListCtrl, CheckStatesTextAndDataRoundTrip) {
    Host host;
    ASSERT_TRUE(host.Create());
    CListCtrl list;
    ASSERT_TRUE(list.CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, Rect(0, 0, 280, 150),
                              host, 1));
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    ASSERT_EQ(list.InsertColumn(0, "Name", LVCFMT_LEFT, 120), 0);
    ASSERT_EQ(list.InsertColumn(1, "Location", LVCFMT_LEFT, 150), 1);
    ASSERT_EQ(list.InsertItem(0, "first"), 0);
    ASSERT_EQ(list.InsertItem(1, "second"), 1);
    list.SetItemText(1, 1, "C:\\x");
    list.SetItemData(1, 7);
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 1), "C:\\x");
    EXPECT_EQ(list.GetItemData(1), 7);
    list.SetCheck(0, TRUE);
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_FALSE(list.GetCheck(1));
    list.SetCheck(0, FALSE);
    EXPECT_FALSE(list.GetCheck(0));
}

TEST(ToolTipCtrl, ToolsAreAddedUpdatedAndRemoved) {
    Host host;
    ASSERT_TRUE(host.Create());
    CWnd button;
    ASSERT_TRUE(button.CreateEx(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE, Rect(10, 10, 60, 20), host, 5));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(button));
    EXPECT_TRUE(tip.AddTool(button, "Exit the program"));
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.UpdateTipText("Close", button);
    char text[80] = {};
    TOOLINFOA info{};
    info.cbSize = TTTOOLINFOA_V1_SIZE;
    info.uFlags = TTF_IDISHWND;
    info.hwnd = host;
    info.uId = reinterpret_cast<UINT_PTR>(button.GetSafeHwnd());
    info.lpszText = text;
    tip.SendMessage(TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, "Close");
    tip.DelTool(button);
    EXPECT_EQ(tip.GetToolCount(), 0);
}

class Hover : public CWnd {
  public:
    int enters = 0;
    int leaves = 0;
    void OnMouseEnter() override { ++enters; }
    void OnMouseLeave() override { ++leaves; }
};

TEST(HoverTracking, AMoveStartsHoveringAndALeaveEndsIt) {
    Hover window;
    window.EnableHoverTracking(true);
    ASSERT_TRUE(window.CreateEx(0, CWnd::DefaultClassName(), "", WS_POPUP | WS_VISIBLE,
                                Rect(400, 400, 50, 50), nullptr, 0));
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(12, 10));  // still hovering: no second enter
    EXPECT_EQ(window.enters, 1);
    EXPECT_TRUE(window.IsHovering());
    window.SendMessage(WM_MOUSELEAVE);  // what the system sends when the pointer goes
    EXPECT_EQ(window.leaves, 1);
    EXPECT_FALSE(window.IsHovering());
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(11, 10));
    EXPECT_EQ(window.enters, 2);
}

}  // namespace
