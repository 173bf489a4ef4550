// The drive and folder tree over an in-memory drive source: which drives show,
// check boxes through clicks on them, opening and closing branches (as the
// user does, with the keyboard), the checked paths, and the image list.
#include "ui/DirTreeCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui/testing/ControlTestHost.h"
#include "ui/testing/FakeDriveSource.h"

namespace {

using Paths = std::vector<std::string>;

class DirTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        drives = std::make_shared<qv::ui::testing::FakeDriveSource>();
        drives->AddDrive("A:\\", DRIVE_REMOVABLE);
        drives->AddDrive("C:\\", DRIVE_FIXED);
        drives->AddDrive("D:\\", DRIVE_CDROM);
        drives->AddDrive("N:\\", DRIVE_REMOTE);
        drives->AddDrive("R:\\", DRIVE_RAMDISK);
        drives->AddDrive("U:\\", DRIVE_UNKNOWN);
        drives->AddDrive("X:\\", DRIVE_NO_ROOT_DIR);
        drives->AddFolder("C:\\Windows\\System32\\");
        drives->AddFolder("C:\\Windows\\Fonts\\");
        drives->AddFolder("C:\\Program Files\\Web\\");
        drives->AddFolder("C:\\Hidden\\Deep\\");
        drives->AddFile("C:\\boot.ini");
        drives->AddFolder("D:\\Setup\\");
        drives->AddFolder("N:\\Share\\");
        qv::ui::SetDriveSource(drives);
        ASSERT_TRUE(host.Create(40, 320, 300, 280, "Scan locations"));
        ASSERT_TRUE(tree.CreateEx(0, WC_TREEVIEWA, "",
                                  WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                                      TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SHOWSELALWAYS,
                                  RECT{10, 10, 290, 270}, host, 1071));
        tree.DisplayTree(TRUE, FALSE);
    }
    void TearDown() override { qv::ui::SetDriveSource(nullptr); }

    HTREEITEM Item(const char* path) {
        HTREEITEM item = tree.FindItem(path);
        EXPECT_TRUE(item) << path;
        return item;
    }
    std::vector<std::string> Children(HTREEITEM item) {
        std::vector<std::string> texts;
        for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            texts.push_back(tree.GetItemText(child));
        return texts;
    }
    // Opens or closes a branch as the user does: selected, then the keypad's + or -.
    void Open(const char* path) {
        HTREEITEM item = Item(path);
        tree.SelectItem(item);
        tree.SendMessage(WM_KEYDOWN, VK_ADD, 0);
        ASSERT_TRUE(tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) << path;
    }
    void Close(const char* path) {
        HTREEITEM item = Item(path);
        tree.SelectItem(item);
        tree.SendMessage(WM_KEYDOWN, VK_SUBTRACT, 0);
        ASSERT_FALSE(tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) << path;
    }
    // A press and release on the item's check box. Both are posted: the control
    // follows the press in a loop of its own until the release arrives.
    void ClickBox(const char* path) {
        HTREEITEM item = Item(path);
        tree.EnsureVisible(item);
        RECT row{};
        ASSERT_TRUE(tree.GetItemRect(item, &row, TRUE));
        const int y = (row.top + row.bottom) / 2;
        for (int x = 0; x < row.left; ++x) {
            UINT flags = 0;
            if (tree.HitTest(POINT{x, y}, &flags) == item && (flags & TVHT_ONITEMSTATEICON)) {
                tree.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                tree.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                qv::testing::PumpPending();
                return;
            }
        }
        ADD_FAILURE() << "no check box found for " << path;
    }
    Paths Checked() {
        Paths paths;
        tree.GetCheckedPaths(paths);
        return paths;
    }

    std::shared_ptr<qv::ui::testing::FakeDriveSource> drives;
    qv::testing::ControlTestHost host;
    CDirTreeCtrl tree;
};

TEST_F(DirTreeTest, ShowsRemovableFixedAndCdDrivesOnly) {
    HTREEITEM root = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(root), "Drives");
    EXPECT_TRUE(tree.GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(Children(root), (std::vector<std::string>{"A:\\", "C:\\", "D:\\"}));
    for (const char* drive : {"A:\\", "C:\\", "D:\\"}) {
        EXPECT_TRUE(tree.ItemHasChildren(Item(drive))) << drive;  // it can be opened
        EXPECT_EQ(tree.GetItemPath(Item(drive)), drive);
    }
    EXPECT_TRUE(drives->listed.empty());  // nothing is listed before a branch opens
    EXPECT_FALSE(tree.IsRootChecked());
}

TEST_F(DirTreeTest, OpeningListsFoldersWithTheParentsCheckState) {
    ClickBox("C:\\");
    EXPECT_TRUE(tree.GetCheck(Item("C:\\")));
    EXPECT_FALSE(tree.GetCheck(Item("A:\\")));
    Open("C:\\");
    EXPECT_EQ(drives->listed, Paths{"C:\\"});
    EXPECT_EQ(Children(Item("C:\\")), (std::vector<std::string>{"Windows", "Program Files", "Hidden"}));
    for (const char* folder : {"C:\\Windows\\", "C:\\Program Files\\", "C:\\Hidden\\"}) {
        EXPECT_TRUE(tree.GetCheck(Item(folder))) << folder;
        EXPECT_EQ(tree.GetItemPath(Item(folder)), folder);
    }
    Open("C:\\Windows\\");
    EXPECT_TRUE(tree.GetCheck(Item("C:\\Windows\\Fonts\\")));

    // A folder that cannot be listed opens empty.
    drives->Deny("D:\\");
    Open("D:\\");
    EXPECT_TRUE(Children(Item("D:\\")).empty());
}

TEST_F(DirTreeTest, CheckedPaths) {
    struct Row {
        const char* name;
        std::function<void()> steps;
        Paths expected;
    };
    const std::vector<Row> rows = {
        {"a checked drive", [&] { ClickBox("C:\\"); }, {"C:\\"}},
        {"a click on a folder changes only its own branch",
         [&] {
             ClickBox("C:\\");
             Open("C:\\");
             ClickBox("C:\\Windows\\");
         },
         {"C:\\"}},
        {"a checked folder stands for what is below it",
         [&] {
             Open("C:\\");
             ClickBox("C:\\Windows\\");
             Open("C:\\Windows\\");
         },
         {"C:\\Windows\\"}},
        {"check marks of closed branches are remembered",
         [&] {
             Open("C:\\");
             Open("C:\\Windows\\");
             ClickBox("C:\\Windows\\System32\\");
             ClickBox("D:\\");
             Close("C:\\Windows\\");
             Close("C:\\");
         },
         {"D:\\", "C:\\Windows\\System32\\"}},
        {"deselect all forgets a closed branch's check marks",
         [&] {
             Open("C:\\");
             ClickBox("C:\\Hidden\\");
             Close("C:\\");
             tree.SetCheckAll(FALSE);
         },
         {}},
        {"a click on a folder forgets the check marks below it",
         [&] {
             Open("C:\\");
             Open("C:\\Windows\\");
             ClickBox("C:\\Windows\\Fonts\\");
             Close("C:\\Windows\\");
             ClickBox("C:\\Windows\\");  // checked: the whole branch
             ClickBox("C:\\Windows\\");  // and unchecked again
         },
         {}},
        {"select all", [&] { tree.SetCheckAll(TRUE); }, {"A:\\", "C:\\", "D:\\"}},
        {"select all after remembered marks",
         [&] {
             Open("C:\\");
             ClickBox("C:\\Hidden\\");
             Close("C:\\");
             tree.SetCheckAll(TRUE);
         },
         {"A:\\", "C:\\", "D:\\"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tree.DisplayTree(TRUE, FALSE);
        tree.SetCheckAll(FALSE);
        row.steps();
        EXPECT_EQ(Checked(), row.expected);
    }
}

TEST_F(DirTreeTest, ReopeningABranchChecksTheRememberedFoldersAgain) {
    Open("C:\\");
    Open("C:\\Windows\\");
    ClickBox("C:\\Windows\\System32\\");
    Close("C:\\");
    EXPECT_EQ(tree.GetRememberedPaths(), Paths{"C:\\Windows\\System32\\"});
    EXPECT_FALSE(tree.FindItem("C:\\Windows\\"));
    Open("C:\\");
    Open("C:\\Windows\\");
    EXPECT_TRUE(tree.GetCheck(Item("C:\\Windows\\System32\\")));
    EXPECT_FALSE(tree.GetCheck(Item("C:\\Windows\\Fonts\\")));
    EXPECT_EQ(Checked(), Paths{"C:\\Windows\\System32\\"});
}

TEST_F(DirTreeTest, OpeningAndClosingTwentyTimesKeepsTheImageList) {
    const int baseline = tree.GetImageCount();
    Open("D:\\");  // stays open: its items' images must follow the removals
    const int withD = tree.GetImageCount();
    EXPECT_EQ(withD, baseline + 2);
    for (int round = 0; round < 20; ++round) {
        Open("C:\\");
        EXPECT_EQ(tree.GetImageCount(), withD + 2 * 3);
        Open("C:\\Windows\\");
        EXPECT_EQ(tree.GetImageCount(), withD + 2 * 5);
        Close("C:\\Windows\\");
        Close("C:\\");
        ASSERT_EQ(tree.GetImageCount(), withD) << "round " << round;
    }
    // Every item that owns images points at two of its own inside the list.
    std::set<int> seen;
    std::function<void(HTREEITEM)> visit = [&](HTREEITEM parent) {
        for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
            int image = 0, selected = 0;
            tree.GetItemImage(child, image, selected);
            if (!tree.GetItemText(child).empty() && child != tree.GetRootItem()) {
                EXPECT_LT(selected, tree.GetImageCount());
                EXPECT_TRUE(seen.insert(image).second);
                EXPECT_TRUE(seen.insert(selected).second);
            }
            visit(child);
        }
    };
    visit(TVI_ROOT);
    EXPECT_EQ(seen.size(), 2u * 4u);  // three drives and D:\Setup
}

TEST_F(DirTreeTest, Screenshot) {
    Open("C:\\");
    ClickBox("C:\\Windows\\");
    ClickBox("D:\\");
    Open("C:\\Program Files\\");
    tree.SelectItem(Item("C:\\Program Files\\Web\\"));
    qv::testing::Capture shot = qv::testing::CaptureWindow(host);
    qv::testing::SaveScreenshot(shot, "ui_folder_tree");
    EXPECT_FALSE(qv::testing::IsFlat(shot));
}

}  // namespace
