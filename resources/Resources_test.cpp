// The program's resources as the program loads them: the toolkit's templates
// make dialogs with the controls their code binds, the menus hold their
// commands, and every bitmap has the size its place in the windows needs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ResourceIds.h"
#include "framework/App.h"
#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "framework/Menu.h"

namespace {

// The toolkit registers "RICHLABEL" itself; a plain class stands in for it here.
void RegisterLabelStandIn() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "RICHLABEL";
    RegisterClassExA(&wc);
}

class Probe : public CDialog {
  public:
    explicit Probe(UINT id) : CDialog(id) {}
    std::vector<int> missing;
    std::vector<int> expected;
    BOOL OnInitDialog() override {
        for (int id : expected) {
            if (!GetDlgItem(id)) missing.push_back(id);
        }
        EndDialog(IDOK);
        return TRUE;
    }
};

TEST(Templates, EveryToolkitDialogIsMadeWithTheControlsItsCodeBinds) {
    ASSERT_TRUE(qv::framework::InitRichEdit());
    RegisterLabelStandIn();
    struct Row {
        UINT id;
        std::vector<int> controls;
    };
    const Row rows[] = {
        {IDD_SKIN_MESSAGE,
         {IDOK, IDCANCEL, IDC_MSG_BUTTON3, IDC_CLOSE_BOX, IDC_CAPTION_LINE, IDC_TEXT_AREA, IDC_CHECK_BOX,
          IDC_CHECK_TEXT, IDC_ICON_PLACE}},
        {IDD_WARNING, {IDOK, IDCANCEL, IDC_CLOSE_BOX, IDC_WARNING_COUNT}},
        {IDD_PROGRESS_THREAD, {IDC_STATUS_LABEL, IDC_DETAIL_LABEL, IDC_BAR_FRAME, IDC_BAR_FILL, IDCANCEL}},
        {IDD_SPLASH, {IDC_SPLASH_PICTURE}},
        {IDD_CLOSING_NOTICE, {IDOK, IDC_CLOSING_CHECK, IDC_CLOSING_PICTURE}},
    };
    for (const Row& row : rows) {
        Probe probe(row.id);
        probe.expected = row.controls;
        EXPECT_EQ(probe.DoModal(), IDOK) << "template " << row.id;
        EXPECT_TRUE(probe.missing.empty()) << "template " << row.id << " lacks control " << probe.missing[0];
    }
}

TEST(Templates, SkinnedDialogsAreFramelessPopups) {
    for (UINT id : {IDD_SKIN_MESSAGE, IDD_WARNING, IDD_PROGRESS_THREAD, IDD_SPLASH}) {
        HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_DIALOG));
        ASSERT_NE(found, nullptr) << id;
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, found)));
        DWORD style = 0;
        std::memcpy(&style, bytes + 12, sizeof style);  // DLGTEMPLATEEX
        EXPECT_TRUE(style & WS_POPUP) << id;
        EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME)) << id;
    }
}

TEST(Menus, TheListSelectionMenuHoldsItsThreeCommands) {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_LIST_SELECTION_MENU));
    HMENU popup = menu.GetSubMenu(0).get();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(popup), 3);
    const UINT ids[] = {ID_LIST_SELECT_ALL, ID_LIST_DESELECT_ALL, ID_LIST_INVERSE_SELECTION};
    const char* texts[] = {"Select All", "Deselect All", "Inverse Selection"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetMenuItemID(popup, i), ids[i]);
        char text[64] = {};
        GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, texts[i]);
    }
}

qv::framework::Bitmap Load(UINT id) {
    return qv::framework::Bitmap(static_cast<HBITMAP>(LoadImageA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

TEST(Artwork, BitmapsHaveTheSizesOfTheirPlaces) {
    struct Row {
        UINT id;
        int width, height;
    };
    const Row rows[] = {
        // Skins: the main window holds the page rectangle (14, 113)-(745, 596) and its buttons.
        {IDB_MAIN_SKIN, 760, 610},
        {IDB_HOME_SKIN, 731, 483},
        {IDB_SCAN_SKIN, 731, 483},
        {IDB_RESULTS_SKIN, 731, 483},
        {IDB_LOCATIONS_SKIN, 731, 483},
        {IDB_QUARANTINE_SKIN, 731, 483},
        {IDB_IGNORE_LIST_SKIN, 731, 483},
        {IDB_SETTINGS_SKIN, 731, 483},
        {IDB_BHO_SKIN, 731, 483},
        {IDB_STARTUP_SKIN, 731, 483},
        {IDB_ADD_REMOVE_SKIN, 731, 483},
        {IDB_REGISTRY_BACKUP_SKIN, 731, 483},
        // The message box, the progress dialog (cancel at x 442) and the warning share one frame.
        {IDB_DIALOG_SKIN, 446, 150},
        {IDB_WARNING_SKIN, 446, 150},
        {IDB_SPLASH_SKIN, 480, 200},
        {IDB_THREAT_SKIN, 364, 262},
        {IDB_TRAY_ILLUSTRATION, 270, 55},
        {IDB_CLOSING_SKIN, 456, 246},
        // Buttons at the rectangles the main window gives them.
        {IDB_CLOSE, 38, 20},
        {IDB_CLOSE_DOWN, 38, 20},
        {IDB_MINIMIZE, 26, 20},
        {IDB_HELP, 27, 20},
        {IDB_TAB_HOME, 38, 74},
        {IDB_TAB_SCAN, 45, 74},
        {IDB_TAB_QUARANTINE, 93, 74},
        {IDB_TAB_SETTINGS, 57, 74},
        {IDB_TAB_IGNORE_LIST, 67, 74},
        {IDB_BACK, 30, 28},
        {IDB_BACK_DISABLED, 30, 28},
        {IDB_FORWARD_ACTIVE, 30, 28},
        {IDB_SCAN_MENU, 22, 26},
        // Dialog buttons at the message box's rectangles.
        {IDB_YES, 73, 23},
        {IDB_NO, 73, 23},
        {IDB_OK, 73, 23},
        {IDB_OK_DOWN, 73, 23},
        {IDB_PROMPT_VIEW_RESULTS, 73, 23},
        {IDB_PROMPT_SCAN_AGAIN, 73, 23},
        {IDB_PROMPT_MAIN_WINDOW, 73, 23},
        {IDB_YES_QUIET, 73, 23},
        {IDB_NO_DEFAULT, 73, 23},
        // Tree glyphs and check boxes, the list icons (five of 18 x 16).
        {IDB_TREE_COLLAPSED, 16, 16},
        {IDB_TREE_EXPANDED, 16, 16},
        {IDB_BOX_UNCHECKED, 13, 13},
        {IDB_BOX_CHECKED, 13, 13},
        {IDB_LIST_ICONS, 90, 16},
    };
    for (const Row& row : rows) {
        qv::framework::Bitmap bitmap = Load(row.id);
        ASSERT_TRUE(bitmap) << "bitmap " << row.id;
        SIZE size = qv::framework::BitmapSize(bitmap.get());
        EXPECT_EQ(size.cx, row.width) << "bitmap " << row.id;
        EXPECT_EQ(size.cy, row.height) << "bitmap " << row.id;
    }
}

TEST(Artwork, ShapedSkinsHaveTheExactKeyColourOutsideTheirShape) {
    for (UINT id : {IDB_MAIN_SKIN, IDB_DIALOG_SKIN, IDB_CLOSING_SKIN, IDB_WARNING_SKIN, IDB_SPLASH_SKIN,
                    IDB_THREAT_SKIN, IDB_HOME_PAGE_MANAGER_SKIN, IDB_SCHEDULER_SKIN, IDB_UPDATE_SKIN}) {
        qv::framework::Bitmap bitmap = Load(id);
        ASSERT_TRUE(bitmap) << id;
        SIZE size = qv::framework::BitmapSize(bitmap.get());
        qv::framework::MemoryDC dc;
        qv::framework::SelectScope select(dc.get(), bitmap.get());
        EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(255, 0, 255)) << id;
        EXPECT_EQ(GetPixel(dc.get(), size.cx - 1, size.cy - 1), RGB(255, 0, 255)) << id;
        EXPECT_NE(GetPixel(dc.get(), size.cx / 2, size.cy / 2), RGB(255, 0, 255)) << id;
        EXPECT_NE(GetPixel(dc.get(), size.cx / 2, 0), RGB(255, 0, 255)) << id;  // the top edge is body
    }
}

TEST(Artwork, AnimationsAreGifPicturesAndIconsLoad) {
    for (UINT id : {IDG_SCAN_ANIMATION, IDG_UPDATE_ANIMATION, IDG_RESULTS_PICTURE, IDG_THREAT_LEVEL_1,
                    IDG_THREAT_LEVEL_2}) {
        HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_SKINS_NAME);
        ASSERT_NE(found, nullptr) << id;
        ASSERT_GT(SizeofResource(nullptr, found), 6u);
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
        EXPECT_EQ(std::memcmp(bytes, "GIF89a", 6), 0) << id;
    }
    // The threat page's ten level pictures, addressed as HTML resources.
    for (UINT id = IDH_THREAT_LEVEL_FIRST; id < IDH_THREAT_LEVEL_FIRST + 10; ++id) {
        HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(23));
        ASSERT_NE(found, nullptr) << id;
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, found)));
        EXPECT_EQ(std::memcmp(bytes, "GIF89a", 6), 0) << id;
        EXPECT_EQ(bytes[6] | (bytes[7] << 8), 279) << id;
        EXPECT_EQ(bytes[8] | (bytes[9] << 8), 126) << id;
    }
    for (UINT id : {IDI_PROGRAM, IDI_TRAY}) {
        for (int size : {16, 32}) {
            const qv::Icon icon(static_cast<HICON>(
                LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0)));
            EXPECT_TRUE(icon) << id << " at " << size;
        }
    }
}

}  // namespace
