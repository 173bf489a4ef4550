// The owner-drawn results tree under Xvfb: recursive check states, the row
// shading and counts by pixel, clicks posted on the box, the glyph and the
// text, the check-changed notification, keyboard steps and the windows
// (links) placed after the rows' texts.
#include "ui/VividTree.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "framework/Gdi.h"
#include "framework/ImageList.h"
#include "resources/ResourceIds.h"
#include "ui/HyperLink.h"
#include "ui/testing/ControlTestHost.h"

namespace {

constexpr int kTreeId = 1086;

// A link that tells when it is deleted.
class CountedLink : public CHyperLink {
  public:
    explicit CountedLink(int* deleted) : deleted_(deleted) {}
    ~CountedLink() override { ++*deleted_; }

  private:
    int* deleted_;
};

class VividTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host.blockLength = sizeof(VividTreeCheckNotify);
        ASSERT_TRUE(host.Create(820, 40, 440, 300, "Results"));
        ASSERT_TRUE(tree.CreateEx(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_SHOWSELALWAYS,
                                  RECT{10, 10, 430, 290}, host, kTreeId));
    }
    // Categories with threats and objects; item data of a category is its count.
    void Fill() {
        spyware = Add("Spyware", TVI_ROOT, 3);
        keylogger = Add("Keylogger.Generic", spyware);
        keyFile = Add("C:\\Windows\\klg.dll", keylogger);
        keyValue = Add("HKLM\\Software\\Run\\klg", keylogger);
        dialer = Add("Dialer.Premium", spyware);
        dialerFile = Add("C:\\Program Files\\Dial\\dial.exe", dialer);
        adware = Add("Adware", TVI_ROOT, 1);
        clicker = Add("Clicker", adware);
        clickerFile = Add("C:\\Clicker\\click.dll", clicker);
        tree.SetItemBold(spyware);
        tree.SetItemBold(adware);
        for (HTREEITEM category : {spyware, adware}) tree.SetCheckRecursive(category, TRUE);
    }
    HTREEITEM Add(const char* text, HTREEITEM parent, DWORD_PTR data = 0) {
        HTREEITEM item = tree.InsertItem(text, parent);
        tree.SetItemData(item, data);
        return item;
    }
    VividTree::RowLayout Layout(HTREEITEM item) {
        VividTree::RowLayout layout;
        EXPECT_TRUE(tree.GetRowLayout(item, layout)) << tree.GetItemText(item);
        return layout;
    }
    static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    void Press(POINT at) {
        tree.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        tree.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        qv::testing::PumpPending();
    }
    bool Open(HTREEITEM item) { return (tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }
    std::map<HTREEITEM, BOOL> Checks() {
        std::map<HTREEITEM, BOOL> checks;
        for (HTREEITEM item :
             {spyware, keylogger, keyFile, keyValue, dialer, dialerFile, adware, clicker, clickerFile})
            checks[item] = tree.GetCheck(item);
        return checks;
    }
    // The check-changed notices the parent received (the native control sends others too).
    std::vector<qv::testing::ControlTestHost::Notice> CheckNotices() {
        std::vector<qv::testing::ControlTestHost::Notice> found;
        for (const auto& notice : host.notices)
            if (notice.header.hwndFrom == tree.GetSafeHwnd() && notice.header.code == kVividTreeCheckChanged)
                found.push_back(notice);
        return found;
    }
    qv::testing::Capture Shot() {
        tree.Invalidate();
        return qv::testing::CaptureWindow(tree);
    }

    qv::testing::ControlTestHost host;
    VividTree tree;
    HTREEITEM spyware{}, keylogger{}, keyFile{}, keyValue{}, dialer{}, dialerFile{}, adware{}, clicker{},
        clickerFile{};
};

TEST_F(VividTreeTest, ChecksGoDownTheBranchAndUncheckingGoesUp) {
    Fill();
    struct Row {
        const char* name;
        bool startChecked;
        HTREEITEM* item;
        BOOL check;
        std::vector<HTREEITEM*> changed;  // the items whose state differs from the start
    };
    const Row rows[] = {
        {"uncheck a leaf", true, &keyFile, FALSE, {&keyFile, &keylogger, &spyware}},
        {"check a leaf", false, &keyFile, TRUE, {&keyFile}},
        {"check a category",
         false,
         &spyware,
         TRUE,
         {&spyware, &keylogger, &keyFile, &keyValue, &dialer, &dialerFile}},
        {"uncheck a threat", true, &dialer, FALSE, {&dialer, &dialerFile, &spyware}},
        {"check a threat", false, &keylogger, TRUE, {&keylogger, &keyFile, &keyValue}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (HTREEITEM category : {spyware, adware}) tree.SetCheckRecursive(category, row.startChecked);
        tree.SetCheckRecursive(*row.item, row.check);
        for (const auto& [item, state] : Checks()) {
            bool changed = false;
            for (HTREEITEM* c : row.changed) changed |= *c == item;
            EXPECT_EQ(state != FALSE, changed ? !row.startChecked : row.startChecked)
                << tree.GetItemText(item);
        }
    }
}

TEST_F(VividTreeTest, RootRowsWithACountAlternateTheirShading) {
    struct Category {
        const char* text;
        DWORD_PTR count;
        bool shaded;
    };
    // The counter starts odd and only rows with a count advance it; a row
    // without a count is shaded when the counter is even at it.
    const Category categories[] = {{"Spyware", 3, false},
                                   {"Notes", 0, true},
                                   {"Adware", 2, true},
                                   {"Cookies", 4, false},
                                   {"Hijackers", 1, true}};
    std::vector<HTREEITEM> items;
    for (const Category& c : categories) {
        items.push_back(Add(c.text, TVI_ROOT, c.count));
        Add("child", items.back());
    }
    const qv::testing::Capture shot = Shot();
    RECT client = tree.GetClientRect();
    for (size_t i = 0; i < items.size(); ++i) {
        const VividTree::RowLayout layout = Layout(items[i]);
        // Beside the glyph, at the row's left, where the gradient is nearly white.
        const COLORREF beside = shot.At(2 + 1, layout.row.top + 1 + 1);  // the border is one pixel
        EXPECT_EQ(beside == VividTree::kShading, categories[i].shaded) << categories[i].text;
        int red = 0;
        for (int y = layout.row.top; y < layout.row.bottom; ++y)
            for (int x = client.right - 90; x < client.right; ++x)
                red += shot.At(x + 1, y + 1) == VividTree::kCountColour;
        EXPECT_EQ(red > 0, categories[i].count != 0) << categories[i].text;
        EXPECT_EQ(IsRectEmpty(&layout.count), categories[i].count == 0);
    }
}

TEST_F(VividTreeTest, ClicksOnTheBoxCheckTheBranchAndNotifyTheParent) {
    Fill();
    tree.SetCheckRecursive(spyware, FALSE);
    tree.Expand(spyware, TVE_EXPAND);
    tree.Expand(keylogger, TVE_EXPAND);
    Press(Centre(Layout(keylogger).box));
    EXPECT_TRUE(tree.GetCheck(keylogger));
    EXPECT_TRUE(tree.GetCheck(keyFile));
    EXPECT_TRUE(tree.GetCheck(keyValue));
    EXPECT_FALSE(tree.GetCheck(spyware));
    EXPECT_EQ(GetFocus(), tree.GetSafeHwnd());

    const auto notices = CheckNotices();
    ASSERT_EQ(notices.size(), 1u);
    const auto& notice = notices[0];
    EXPECT_EQ(notice.wParam, static_cast<WPARAM>(kTreeId));
    EXPECT_EQ(notice.header.hwndFrom, tree.GetSafeHwnd());
    EXPECT_EQ(notice.header.idFrom, static_cast<UINT_PTR>(kTreeId));
    EXPECT_EQ(notice.header.code, kVividTreeCheckChanged);
    static_assert(offsetof(VividTreeCheckNotify, item) == sizeof(NMHDR), "the item follows the header");
    static_assert(sizeof(VividTreeCheckNotify) == sizeof(NMHDR) + sizeof(HTREEITEM), "pointer-sized fields");
    HTREEITEM item{};
    memcpy(&item, notice.block.data() + offsetof(VividTreeCheckNotify, item), sizeof item);
    EXPECT_EQ(item, keylogger);

    // The leaf's box unchecks the leaf and its ancestors.
    Press(Centre(Layout(keyFile).box));
    EXPECT_FALSE(tree.GetCheck(keyFile));
    EXPECT_FALSE(tree.GetCheck(keylogger));
    EXPECT_TRUE(tree.GetCheck(keyValue));
    EXPECT_EQ(CheckNotices().size(), 2u);
}

TEST_F(VividTreeTest, AColouredRowHasNoBoxAndIgnoresClicksThere) {
    Fill();
    tree.Expand(spyware, TVE_EXPAND);
    tree.SetItemTextColor(dialer, RGB(255, 0, 0));
    const VividTree::RowLayout plain = Layout(keylogger), coloured = Layout(dialer);
    EXPECT_TRUE(IsRectEmpty(&coloured.box));
    EXPECT_EQ(coloured.text.left, plain.text.left);  // the text stays where the others' is
    const BOOL before = tree.GetCheck(dialer);
    Press(POINT{Centre(plain.box).x, Centre(coloured.row).y});
    EXPECT_EQ(tree.GetCheck(dialer), before);
    EXPECT_TRUE(CheckNotices().empty());
    // Its text is drawn in its colour.
    const qv::testing::Capture shot = Shot();
    int red = 0;
    for (int x = coloured.text.left; x < coloured.text.left + coloured.textWidth; ++x)
        for (int y = coloured.text.top; y < coloured.row.bottom; ++y)
            red += shot.At(x + 1, y + 1) == RGB(255, 0, 0);
    EXPECT_GT(red, 10);
}

TEST_F(VividTreeTest, TheGlyphOpensAndClosesTheTextSelectsThenOnlyOpens) {
    Fill();
    Press(Centre(Layout(spyware).glyph));
    EXPECT_TRUE(Open(spyware));
    Press(Centre(Layout(spyware).glyph));
    EXPECT_FALSE(Open(spyware));

    const VividTree::RowLayout adwareRow = Layout(adware);
    const POINT onText{adwareRow.text.left + 3, (adwareRow.text.top + adwareRow.row.bottom) / 2};
    Press(onText);
    EXPECT_EQ(tree.GetSelectedItem(), adware);
    EXPECT_FALSE(Open(adware));
    Press(onText);  // selected already: it opens
    EXPECT_TRUE(Open(adware));
    Press(onText);  // and never closes
    EXPECT_TRUE(Open(adware));

    // Below the last row nothing happens and the focus stays where it was.
    SetFocus(host);
    RECT client = tree.GetClientRect();
    Press(POINT{20, client.bottom - 3});
    EXPECT_EQ(GetFocus(), host.GetSafeHwnd());
    EXPECT_EQ(tree.GetSelectedItem(), adware);
}

TEST_F(VividTreeTest, UpAndDownMoveOneVisibleRow) {
    Fill();
    tree.Expand(spyware, TVE_EXPAND);
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);  // nothing selected: from the first visible row
    EXPECT_EQ(tree.GetSelectedItem(), keylogger);
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(tree.GetSelectedItem(), dialer);  // keylogger is closed
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(tree.GetSelectedItem(), adware);
    tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);  // the last row: it stays
    EXPECT_EQ(tree.GetSelectedItem(), adware);
    tree.SendMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(tree.GetSelectedItem(), dialer);
}

TEST_F(VividTreeTest, ALongTextWidensItsRowAndIsDrawnWhole) {
    const std::string longText(120, 'W');
    HTREEITEM item = Add(longText.c_str(), TVI_ROOT);
    const VividTree::RowLayout layout = Layout(item);
    EXPECT_GT(layout.text.right, static_cast<LONG>(tree.GetClientRect().right));
    EXPECT_EQ(layout.text.right - layout.text.left, layout.textWidth);
}

// A row's text in wide characters the code page cannot carry is measured (and
// drawn) as it is, not as the "?" its 8-bit form would give.
TEST_F(VividTreeTest, AWideTextIsMeasuredAsItIs) {
    const std::wstring wide = L"C:\\\u0432\u0438\u0440\u0443\u0441\u0432\u0438\u0440\u0443\u0441.exe";
    HTREEITEM item = Add("", TVI_ROOT);
    ASSERT_TRUE(tree.SetItemText(item, wide.c_str()));
    EXPECT_EQ(tree.GetItemTextW(item), wide);
    const VividTree::RowLayout layout = Layout(item);
    const qv::framework::ClientDC treeDC(tree);
    const HDC dc = treeDC.get();
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(tree.SendMessage(WM_GETFONT)));
    SIZE asIs{}, asQuestionMarks{};
    const std::string narrow = tree.GetItemText(item);
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &asIs);
    GetTextExtentPoint32A(dc, narrow.c_str(), static_cast<int>(narrow.size()), &asQuestionMarks);
    SelectObject(dc, old);
    ASSERT_NE(asIs.cx, asQuestionMarks.cx);
    EXPECT_EQ(layout.textWidth, asIs.cx);
}

TEST_F(VividTreeTest, LinksArePlacedAfterTheTextWhereThereIsRoomAndHiddenWhenRowsMove) {
    Fill();
    tree.Expand(spyware, TVE_EXPAND);
    int deleted = 0;
    auto makeLink = [&](HTREEITEM item) {
        auto* link = new CountedLink(&deleted);
        EXPECT_TRUE(link->CreateEx(0, "STATIC", "View Threat Info", WS_CHILD | SS_NOTIFY, RECT{0, 0, 100, 15},
                                   tree, 0xFFFF));
        link->SetURL("7");
        link->ModifyLinkStyle(0, CHyperLink::kUnderline | CHyperLink::kHoverColour | CHyperLink::kFitToText);
        tree.AttachItemWindow(item, link, TRUE);
        EXPECT_FALSE(link->IsWindowVisible());
        return link;
    };
    CountedLink* fits = makeLink(keylogger);
    const std::string wide(60, 'M');
    HTREEITEM crowded = Add(wide.c_str(), spyware);
    CountedLink* noRoom = makeLink(crowded);
    tree.UpdateWindow();
    qv::testing::PumpPending();

    const VividTree::RowLayout row = Layout(keylogger);
    EXPECT_TRUE(fits->IsWindowVisible());
    const RECT placed = fits->GetRectInParent();
    EXPECT_EQ(placed.left, row.text.left + row.textWidth + 6);
    EXPECT_EQ(placed.top, row.text.top);
    EXPECT_EQ(placed.bottom, row.row.bottom);
    EXPECT_FALSE(noRoom->IsWindowVisible());

    for (UINT message : {WM_VSCROLL, WM_MOUSEWHEEL}) {
        tree.SendMessage(message, message == WM_VSCROLL ? SB_LINEDOWN : MAKEWPARAM(0, -WHEEL_DELTA), 0);
        EXPECT_FALSE(fits->IsWindowVisible()) << message;
        tree.SendMessage(WM_VSCROLL, SB_TOP, 0);
        tree.UpdateWindow();
        EXPECT_TRUE(fits->IsWindowVisible()) << message;
    }
    Press(Centre(Layout(spyware).glyph));  // closing the category
    EXPECT_FALSE(Open(spyware));
    tree.UpdateWindow();
    EXPECT_FALSE(fits->IsWindowVisible());

    tree.DeleteItem(keylogger);  // an owned link goes with its row
    EXPECT_EQ(deleted, 1);
    tree.DestroyWindow();  // and the rest with the tree
    EXPECT_EQ(deleted, 2);
}

TEST_F(VividTreeTest, Screenshot) {
    CImageList icons = qv::testing::LoadListIcons(IDB_LIST_ICONS);
    ASSERT_EQ(icons.GetImageCount(), 5);
    tree.SetImageList(icons.get(), TVSIL_NORMAL);
    Fill();
    HTREEITEM cookies = Add("Tracking Cookie", TVI_ROOT, 2);
    tree.SetItemBold(cookies);
    HTREEITEM counter = Add("Counter.Ads", cookies);
    HTREEITEM cookie1 = Add("cookie: ads.example.com", counter);
    HTREEITEM cookie2 = Add("cookie: track.example.net", counter);
    struct Image {
        HTREEITEM item;
        int image;
    };
    for (const Image& i : std::vector<Image>{{spyware, 0},
                                             {adware, 0},
                                             {cookies, 0},
                                             {keylogger, 0},
                                             {dialer, 0},
                                             {clicker, 0},
                                             {counter, 0},
                                             {keyFile, 3},
                                             {keyValue, 4},
                                             {dialerFile, 3},
                                             {clickerFile, 3},
                                             {cookie1, 2},
                                             {cookie2, 2}}) {
        tree.SetItemImage(i.item, i.image, i.image);
    }
    tree.SetItemTextColor(keylogger, RGB(255, 0, 0));
    tree.SetItemTextColor(dialer, RGB(255, 0, 0));
    qv::framework::Font linkFont(
        CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
    for (HTREEITEM threat : {keylogger, dialer, clicker, counter}) {
        auto* link = new CHyperLink;
        ASSERT_TRUE(link->CreateEx(0, "STATIC", "View Threat Info", WS_CHILD | SS_NOTIFY, RECT{0, 0, 100, 15},
                                   tree, 0xFFFF));
        link->SetLinkFont(linkFont.get());
        link->ModifyLinkStyle(0, CHyperLink::kUnderline | CHyperLink::kHoverColour | CHyperLink::kFitToText);
        tree.AttachItemWindow(threat, link, TRUE);
    }
    for (HTREEITEM item : {spyware, keylogger, dialer, adware, clicker, cookies, counter})
        tree.Expand(item, TVE_EXPAND);
    tree.SetCheckRecursive(cookies, TRUE);
    tree.SetCheckRecursive(keyValue, FALSE);
    tree.SelectItem(dialerFile);
    qv::testing::Capture shot = qv::testing::CaptureWindow(host);
    qv::testing::SaveScreenshot(shot, "ui_check_tree");
    EXPECT_FALSE(qv::testing::IsFlat(shot));
    tree.SetImageList(nullptr, TVSIL_NORMAL);
}

}  // namespace
