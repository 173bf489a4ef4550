#include "ui/SkinMessageDlg.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/testing/WindowHarness.h"
#include "resources/ResourceIds.h"
#include "ui/WarningDlg.h"

namespace {

constexpr int kClose = IDC_CLOSE_BOX;
constexpr int kButton3 = IDC_MSG_BUTTON3;
// Actions besides pressing a button.
constexpr int kWmClose = -1;
constexpr int kAltF4 = -2;
constexpr int kNoAction = -3;  // the test answers by itself

// The skins and places the program sets at start-up.
void SetProgramDefaults() {
    CSkinMessageDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
    CSkinMessageDlg::SetDefaultYesButtonSkin(IDB_YES, IDB_YES, IDB_YES, IDB_YES, 0);
    CSkinMessageDlg::SetDefaultNoButtonSkin(IDB_NO, IDB_NO, IDB_NO, IDB_YES, 0);
    CSkinMessageDlg::SetDefaultQuietYesButtonSkin(IDB_YES_QUIET, IDB_YES_QUIET, IDB_YES_QUIET, IDB_YES_QUIET,
                                                  0);
    CSkinMessageDlg::SetDefaultStrongNoButtonSkin(IDB_NO_DEFAULT, IDB_NO_DEFAULT, IDB_NO_DEFAULT,
                                                  IDB_YES_QUIET, 0);
    CSkinMessageDlg::SetDefaultOkButtonSkin(IDB_OK, IDB_OK_DOWN, IDB_OK_DOWN, IDB_OK, 0);
    CSkinMessageDlg::SetDefaultCloseButtonSkin(IDB_CLOSE, IDB_CLOSE_DOWN, IDB_CLOSE_DOWN, IDB_CLOSE_DOWN, 0);
    CSkinMessageDlg::SetDefaultCaptionLayout(RECT{38, 8, 420, 31}, RGB(255, 255, 255));
    CSkinMessageDlg::SetDefaultCloseButtonRect(RECT{393, 0, 431, 20});
    CSkinMessageDlg::SetDefaultCheckBoxRect(RECT{30, 125, 47, 137});
    CSkinMessageDlg::SetDefaultCheckBoxTextRect(RECT{50, 124, 423, 138});
    CWarningDlg::SetDefaultSkinBitmap(IDB_WARNING_SKIN);
    CWarningDlg::SetDefaultOkButtonSkin(IDB_YES, IDB_YES, IDB_YES, IDB_YES, 0);
    CWarningDlg::SetDefaultCancelButtonSkin(IDB_NO, IDB_NO, IDB_NO, IDB_YES, 0);
    CWarningDlg::SetDefaultCloseButtonSkin(IDB_CLOSE, IDB_CLOSE_DOWN, IDB_CLOSE_DOWN, IDB_CLOSE_DOWN, 0);
    CWarningDlg::SetDefaultCloseButtonRect(RECT{393, 0, 431, 20});
    CWarningDlg::SetDefaultOkButtonRect(RECT{350, 115, 423, 138});
    CWarningDlg::SetDefaultCancelButtonRect(RECT{270, 115, 343, 138});
    CWarningDlg::SetDefaultCountPos(325, 62);
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && GetDlgItem(window, IDC_CLOSE_BOX)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The skinned dialog this thread shows now.
HWND ShownDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// What a user does to the dialog: presses a button (as a click does), closes
// the window, or presses Alt+F4.
void Act(HWND dialog, int action) {
    if (action == kNoAction) return;
    if (action == kWmClose) {
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    } else if (action == kAltF4) {
        PostMessageA(dialog, WM_SYSKEYDOWN, VK_F4, 0x20000001);  // context code: Alt is down
    } else {
        PostMessageA(GetDlgItem(dialog, action), BM_CLICK, 0, 0);
    }
}

std::string Text(HWND dialog, int id) {
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

std::set<int> VisibleButtons(HWND dialog) {
    std::set<int> visible;
    for (int id : {IDOK, IDCANCEL, kButton3, kClose}) {
        if (IsWindowVisible(GetDlgItem(dialog, id))) visible.insert(id);
    }
    return visible;
}

// A plain top-level window that owns the message boxes.
class Owner : public CWnd {
  public:
    bool Create() {
        return CreateEx(0, DefaultClassName(), "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        RECT{100, 100, 700, 500}, nullptr, 0);
    }
};

class SkinMessage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { SetProgramDefaults(); }
    void SetUp() override { ASSERT_TRUE(owner.Create()); }

    // Runs `show` with `during` called from inside its modal loop, once the
    // dialog is shown and painted (then `act` is done to it).
    template <typename Show>
    int Run(Show show, const std::function<void(HWND)>& during, int action) {
        qv::testing::AnswerWhenShown answer("the message box", ShownDialog, [&, action](HWND dialog) {
            if (during) during(dialog);
            Act(dialog, action);
        });
        return show();
    }
    Owner owner;
};

TEST_F(SkinMessage, EachStyleShowsItsButtonsAndAnswersByTheButtonPressed) {
    struct Row {
        UINT style;
        int action;
        int expected;
        std::set<int> visible;
    };
    const std::set<int> one{IDOK, kClose}, two{IDOK, IDCANCEL, kClose},
        three{IDOK, IDCANCEL, kButton3, kClose};
    const Row rows[] = {
        {MB_OK, IDOK, IDOK, one},
        {MB_OK, kClose, 0, one},
        {MB_OK, kWmClose, 0, one},
        {MB_YESNO, IDOK, IDYES, two},
        {MB_YESNO, IDCANCEL, IDNO, two},
        {MB_YESNO, kClose, IDNO, two},
        {MB_YESNO, kWmClose, IDNO, two},
        {MB_YESNO, kAltF4, IDNO, two},
        {8, IDOK, 0, three},
        {8, IDCANCEL, 4, three},
        {8, kButton3, 8, three},
        {8, kClose, 0, three},
        {8, kWmClose, 0, three},  // closing the window is the close button, not button 2
        {8, kAltF4, 0, three},
        {48, IDOK, IDOK, one},  // icon bits are ignored
        {48, kClose, 0, one},
        {52, IDOK, IDYES, two},
        {52, IDCANCEL, IDNO, two},
        {52, kClose, IDNO, two},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("style " + std::to_string(row.style) + ", action " + std::to_string(row.action));
        std::set<int> visible;
        bool ownerDisabled = false;
        int result = Run(
            [&] {
                return qv::ui::SkinMessageBox(owner, "Remove the selected items?", "Quarantine", row.style);
            },
            [&](HWND dialog) {
                visible = VisibleButtons(dialog);
                ownerDisabled = !IsWindowEnabled(owner);
            },
            row.action);
        EXPECT_EQ(result, row.expected);
        EXPECT_EQ(visible, row.visible);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(SkinMessage, TheCheckBoxStateIsWrittenBackOnEveryButton) {
    struct Row {
        int start;
        bool toggle;
        int action;
        int expected;
        int written;
    };
    const Row rows[] = {
        {0, true, IDOK, IDYES, 1},      // ticked, then yes
        {0, true, kClose, IDNO, 1},     // ticked, then closed
        {1, false, IDCANCEL, IDNO, 1},  // left ticked
        {1, true, IDOK, IDYES, 0},      // unticked
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("start " + std::to_string(row.start) + ", action " + std::to_string(row.action));
        int state = row.start;
        bool shown = false;
        std::string checkText;
        int result = Run(
            [&] {
                return qv::ui::SkinMessageBoxWithCheck(owner, "Results from a previous scan are available.",
                                                       "Scan", MB_YESNO, "Do not show this again", &state);
            },
            [&](HWND dialog) {
                HWND box = GetDlgItem(dialog, IDC_CHECK_BOX);
                shown = IsWindowVisible(box) && IsWindowVisible(GetDlgItem(dialog, IDC_CHECK_TEXT));
                checkText = Text(dialog, IDC_CHECK_TEXT);
                EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), row.start);
                if (row.toggle) SendMessageA(box, BM_CLICK, 0, 0);
            },
            row.action);
        EXPECT_EQ(result, row.expected);
        EXPECT_EQ(state, row.written);
        EXPECT_TRUE(shown);
        EXPECT_EQ(checkText, "Do not show this again");
    }
    // Without the check box it stays hidden.
    bool hidden = false;
    Run([&] { return qv::ui::SkinMessageBoxNoParent("Done.", "Scan", MB_OK); },
        [&](HWND dialog) { hidden = !IsWindowVisible(GetDlgItem(dialog, IDC_CHECK_BOX)); }, IDOK);
    EXPECT_TRUE(hidden);
}

TEST_F(SkinMessage, TextsAreShownAsPlainTextAndTheCaptionBoldAndWhite) {
    const std::string rtf = "{\\rtf1\\ansi {\\b Not bold}}";
    std::string text, caption;
    CHARFORMATA format{};
    int result = Run([&] { return qv::ui::SkinMessageBox(owner, rtf.c_str(), "{\\rtf1 caption}", MB_OK); },
                     [&](HWND dialog) {
                         text = Text(dialog, IDC_TEXT_AREA);
                         caption = Text(dialog, IDC_CAPTION_LINE);
                         format.cbSize = sizeof format;
                         SendMessageA(GetDlgItem(dialog, IDC_CAPTION_LINE), EM_GETCHARFORMAT, SCF_DEFAULT,
                                      reinterpret_cast<LPARAM>(&format));
                     },
                     IDOK);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(text, rtf);
    EXPECT_EQ(caption, "{\\rtf1 caption}");
    EXPECT_TRUE(format.dwEffects & CFE_BOLD);
    EXPECT_EQ(format.yHeight, 200);
    EXPECT_EQ(format.crTextColor, RGB(255, 255, 255));
}

TEST_F(SkinMessage, TheDialogIsShapedByItsSkinAndPlacesItsButtons) {
    RECT window{}, yes{}, no{}, close{}, text{};
    qv::testing::Capture shot;
    Run([&] { return qv::ui::SkinMessageBox(owner, "Remove the selected items?", "Quarantine", MB_YESNO); },
        [&](HWND dialog) {
            GetWindowRect(dialog, &window);
            GetWindowRect(GetDlgItem(dialog, IDOK), &yes);
            GetWindowRect(GetDlgItem(dialog, IDCANCEL), &no);
            GetWindowRect(GetDlgItem(dialog, kClose), &close);
            GetWindowRect(GetDlgItem(dialog, IDC_TEXT_AREA), &text);
            shot = qv::testing::CaptureWindow(dialog);
        },
        IDOK);
    EXPECT_EQ(window.right - window.left, 446);
    EXPECT_EQ(window.bottom - window.top, 150);
    EXPECT_EQ(yes.left - window.left, 350);
    EXPECT_EQ(yes.top - window.top, 95);
    EXPECT_EQ(no.left - window.left, 270);
    EXPECT_EQ(close.left - window.left, 393);
    EXPECT_EQ(close.right - close.left, 38);
    EXPECT_EQ(text.left - window.left, 74);
    EXPECT_LE(text.bottom - window.top, 146);  // inside the skin's bottom frame
    ASSERT_EQ(shot.width, 446);
    EXPECT_NE(shot.At(0, 0), RGB(255, 0, 255));  // the key colour never shows
    EXPECT_NE(shot.At(445, 149), RGB(255, 0, 255));
}

TEST_F(SkinMessage, ThreeButtonsCarryTheCallersSkins) {
    CSkinMessageDlg dialog(owner);
    dialog.SetText("The scan is complete. What would you like to do next?");
    dialog.SetCaption("Scan complete");
    dialog.SetStyle(qv::ui::kSkinMessageButton3);
    dialog.Button1().SetSkin(IDB_PROMPT_VIEW_RESULTS, IDB_PROMPT_VIEW_RESULTS, IDB_PROMPT_VIEW_RESULTS, 0, 0,
                             0, 0, 0);
    dialog.Button2().SetSkin(IDB_PROMPT_SCAN_AGAIN, IDB_PROMPT_SCAN_AGAIN, IDB_PROMPT_SCAN_AGAIN, 0, 0, 0, 0,
                             0);
    dialog.Button3().SetSkin(IDB_PROMPT_MAIN_WINDOW, IDB_PROMPT_MAIN_WINDOW, IDB_PROMPT_MAIN_WINDOW, 0, 0, 0,
                             0, 4);
    qv::testing::AnswerWhenShown answer(dialog, "the three-button box", [&](HWND shown) {
        qv::testing::SaveScreenshot(qv::testing::CaptureWindow(owner), "ui_message_box_three_buttons");
        Act(shown, kButton3);
    });
    EXPECT_EQ(dialog.DoModal(), 8);
}

TEST_F(SkinMessage, ScreenshotsOfEachForm) {
    struct Row {
        UINT style;
        const char* text;
        const char* caption;
        bool check;
        const char* name;
    };
    const Row rows[] = {
        {MB_OK, "The definitions are up to date.", "Live Update", false, "ui_message_box_ok"},
        {MB_YESNO, "Quarantine the 3 selected items? They can be restored later from the Quarantine page.",
         "Quarantine", false, "ui_message_box_yes_no"},
        {MB_YESNO, "Results from a previous scan are still available. Would you like to view them?",
         "Rescan?", true, "ui_message_box_with_check"},
    };
    for (const Row& row : rows) {
        int state = 0;
        Run(
            [&] {
                return row.check ? qv::ui::SkinMessageBoxWithCheck(owner, row.text, row.caption, row.style,
                                                                   "Don't ask me again", &state)
                                 : qv::ui::SkinMessageBox(owner, row.text, row.caption, row.style);
            },
            [&](HWND dialog) { qv::testing::SaveScreenshot(dialog, row.name); }, IDOK);
    }
}

// A failure shows the warning or the error sign where the box shows its
// information sign, a question the question sign; each form looks different there.
TEST_F(SkinMessage, TheIconBitsChooseTheSign) {
    struct Row {
        UINT style;
        const char* name;
    };
    const Row rows[] = {
        {MB_OK, "ui_message_box_information"},
        {MB_OK | MB_ICONEXCLAMATION, "ui_message_box_warning"},
        {MB_OK | MB_ICONHAND, "ui_message_box_error"},
        {MB_YESNO | MB_ICONQUESTION, "ui_message_box_question"},
    };
    std::vector<std::vector<COLORREF>> signs;
    for (const Row& row : rows) {
        std::vector<COLORREF> sign;
        Run(
            [&] {
                return qv::ui::SkinMessageBox(owner, "The registry backup could not be created.", "Backup",
                                              row.style);
            },
            [&](HWND dialog) {
                for (int y = 48; y <= 80; y += 4)
                    for (int x = 24; x <= 56; x += 4)
                        sign.push_back(qv::testing::ReadClientPixel(dialog, x, y));
                qv::testing::SaveScreenshot(dialog, row.name);
            },
            IDOK);
        for (size_t i = 0; i < signs.size(); ++i)
            EXPECT_NE(sign, signs[i]) << row.name << " looks like row " << i;
        signs.push_back(sign);
    }
}

// A text longer than the area above the buttons makes the box taller: every
// line shows above the buttons, which keep their places at the foot, and the
// grown skin keeps its shape.
TEST_F(SkinMessage, ALongTextGrowsTheBoxAboveItsButtons) {
    std::string longText = "Quellivarno Threat Watch\n\n";
    for (int i = 1; i <= 12; ++i)
        longText += "Line " + std::to_string(i) + " of a question that says what it is about.\n";
    longText += "The last line.";
    const struct {
        const char* name;
        std::string text;
        bool check;
        bool grows;
    } rows[] = {
        {"short", "Remove the selected items?", false, false},
        {"long", longText, false, true},
        {"long, with a check box", longText, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RECT window{}, yes{}, text{}, check{};
        int lastLineBottom = 0;
        qv::testing::Capture shot;
        int state = 0;
        Run(
            [&] {
                return row.check ? qv::ui::SkinMessageBoxWithCheck(owner, row.text.c_str(), "Question",
                                                                   MB_YESNO, "Don't ask me again", &state)
                                 : qv::ui::SkinMessageBox(owner, row.text.c_str(), "Question", MB_YESNO);
            },
            [&](HWND dialog) {
                GetWindowRect(dialog, &window);
                GetWindowRect(GetDlgItem(dialog, IDOK), &yes);
                GetWindowRect(GetDlgItem(dialog, IDC_TEXT_AREA), &text);
                GetWindowRect(GetDlgItem(dialog, IDC_CHECK_BOX), &check);
                HWND field = GetDlgItem(dialog, IDC_TEXT_AREA);
                const int length = GetWindowTextLengthA(field);
                POINTL last{0, 0};
                SendMessageA(field, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last), length - 1);
                lastLineBottom = text.top + static_cast<int>(last.y) + 12;  // a line is taller than 12
                shot = qv::testing::CaptureWindow(dialog);
                if (row.check) qv::testing::SaveScreenshot(dialog, "ui_message_box_long_text");
            },
            IDCANCEL);
        const int height = window.bottom - window.top;
        EXPECT_EQ(height > 150, row.grows) << height;
        EXPECT_EQ(window.right - window.left, 446);
        EXPECT_EQ(window.bottom - yes.top, 150 - 95) << "the buttons stay at the foot";
        EXPECT_LE(lastLineBottom, yes.top) << "the last line shows above the buttons";
        EXPECT_LE(text.bottom, yes.top);
        if (row.check) {
            EXPECT_EQ(window.bottom - check.top, 150 - 125);
        }
        ASSERT_EQ(shot.height, height);
        EXPECT_NE(shot.At(0, 0), RGB(255, 0, 255)) << "the key colour never shows";
        EXPECT_NE(shot.At(445, height - 1), RGB(255, 0, 255));
        EXPECT_NE(shot.At(2, height / 2), RGB(255, 0, 255));
    }
}

TEST(SkinMessageGrowth, ExtraHeightOfAText) {
    const struct {
        int lines, first, second, last, available, extra;
    } rows[] = {
        {1, 1, 0, 1, 50, 0},                             // one line always fits
        {3, 1, 15, 29, 50, 0},                           // 29 + 14 + 1 = 44
        {4, 1, 15, 43, 50, 8},                           // 43 + 14 + 1 = 58
        {20, 2, 16, 268, 50, 234}, {3, 1, 1, 1, 50, 0},  // no line height: nothing to go by
    };
    for (const auto& row : rows)
        EXPECT_EQ(qv::ui::ExtraTextHeight(row.lines, row.first, row.second, row.last, row.available),
                  row.extra)
            << row.lines << " lines";
}

// MB_DEFBUTTON2: No has the focus, so the keyboard answers No, and No's picture
// is the one that stands out (the accent colour, where Yes is plain).
TEST_F(SkinMessage, NoIsTheDefaultWithDefButton2) {
    const struct {
        UINT style;
        bool noFirst;
    } rows[] = {
        {MB_YESNO | MB_DEFBUTTON2, true},
        {MB_YESNO, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style);
        HWND focused = nullptr, no = nullptr;
        COLORREF yesColour = 0, noColour = 0;
        std::string title;
        const int result = Run(
            [&] { return qv::ui::SkinMessageBox(owner, "Join the Threat Watch?", "Quellivarno", row.style); },
            [&](HWND dialog) {
                // The focus is the active window's: other programs' windows may
                // have taken the activation since the box showed.
                EXPECT_TRUE(qv::testing::Activate(dialog)) << "the box could not be made active";
                focused = GetFocus();
                no = GetDlgItem(dialog, IDCANCEL);
                char text[64] = {};
                GetWindowTextA(dialog, text, sizeof text);
                title = text;
                RECT yes{}, noRect{}, window{};
                GetWindowRect(dialog, &window);
                GetWindowRect(GetDlgItem(dialog, IDOK), &yes);
                GetWindowRect(no, &noRect);
                const qv::testing::Capture shot = qv::testing::CaptureWindow(dialog);
                // Left of each label, inside the button's face.
                yesColour = shot.At(yes.left - window.left + 8, (yes.top + yes.bottom) / 2 - window.top);
                noColour =
                    shot.At(noRect.left - window.left + 8, (noRect.top + noRect.bottom) / 2 - window.top);
                if (row.noFirst) {
                    qv::testing::SaveScreenshot(dialog, "ui_message_box_no_first");
                    // The keyboard presses the focused button.
                    qv::testing::PressKey(focused, VK_SPACE);
                }
            },
            row.noFirst ? kNoAction : IDOK);
        EXPECT_EQ(title, "Quellivarno");
        const COLORREF accent = RGB(0x14, 0xB8, 0xA6);
        auto similar = [](COLORREF a, COLORREF b) {
            return std::abs(GetRValue(a) - GetRValue(b)) < 40 && std::abs(GetGValue(a) - GetGValue(b)) < 40 &&
                   std::abs(GetBValue(a) - GetBValue(b)) < 40;
        };
        if (row.noFirst) {
            EXPECT_EQ(focused, no);
            EXPECT_EQ(result, IDNO);
            EXPECT_TRUE(similar(noColour, accent)) << std::hex << noColour;
            EXPECT_FALSE(similar(yesColour, accent)) << std::hex << yesColour;
        } else {
            EXPECT_EQ(result, IDYES);
            EXPECT_TRUE(similar(yesColour, accent)) << std::hex << yesColour;
            EXPECT_FALSE(similar(noColour, accent)) << std::hex << noColour;
        }
    }
}

TEST_F(SkinMessage, AHookAnswersInsteadOfAWindow) {
    std::vector<qv::ui::SkinMessageRequest> asked;
    qv::ui::SetSkinMessageBoxHook([&](const qv::ui::SkinMessageRequest& request) {
        asked.push_back(request);
        if (request.checkState) *request.checkState = 1;
        return IDYES;
    });
    int state = 0;
    EXPECT_EQ(qv::ui::SkinMessageBox(owner, "Text", "Caption", MB_YESNO), IDYES);
    EXPECT_EQ(qv::ui::SkinMessageBoxWithCheck(nullptr, "T", "C", MB_OK, "Check", &state), IDYES);
    qv::ui::SetSkinMessageBoxHook(nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Text");
    EXPECT_EQ(asked[0].style, static_cast<UINT>(MB_YESNO));
    EXPECT_FALSE(asked[0].withCheck);
    EXPECT_TRUE(asked[1].withCheck);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(ShownDialog(), nullptr);
}

TEST(SkinMessageResult, FollowsTheTable) {
    struct Row {
        UINT style;
        int id;
        int result;
    };
    const Row rows[] =
        {
            {0, IDOK, 1},     {0, IDCANCEL, 0}, {0, kClose, 0}, {4, IDOK, 6},
            {4, IDCANCEL, 7}, {4, kClose, 7},   {8, IDOK, 0},   {8, IDCANCEL, 4},
            {8, kButton3, 8}, {8, kClose, 0},   {12, IDOK, 6},  // both bits: yes/no first
            {48, IDOK, 1},    {52, kClose, 7},
        };
    for (const Row& row : rows) {
        EXPECT_EQ(qv::ui::SkinMessageResult(row.style, row.id), row.result)
            << "style " << row.style << ", id " << row.id;
    }
}

class Warning : public SkinMessage {};

TEST_F(Warning, ShowsTheNumberAndAnswersOneForOkOnly) {
    struct Row {
        int count;
        int action;
        int expected;
    };
    const Row rows[] = {{0, IDOK, 1}, {12, IDCANCEL, 0}, {7, kClose, 0}, {-3, kWmClose, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE("count " + std::to_string(row.count));
        CWarningDlg warning(owner);
        warning.SetCount(row.count);
        std::string shown;
        RECT place{}, window{};
        CHARFORMATA format{};
        qv::testing::AnswerWhenShown answer(warning, "the warning", [&](HWND) {
            shown = Text(warning, IDC_WARNING_COUNT);
            GetWindowRect(warning.GetDlgItem(IDC_WARNING_COUNT), &place);
            GetWindowRect(warning, &window);
            format.cbSize = sizeof format;
            SendMessageA(warning.GetDlgItem(IDC_WARNING_COUNT), EM_GETCHARFORMAT, SCF_DEFAULT,
                         reinterpret_cast<LPARAM>(&format));
            if (row.count == 12) qv::testing::SaveScreenshot(warning, "ui_warning");
            Act(warning, row.action);
        });
        EXPECT_EQ(warning.DoModal(), row.expected);
        EXPECT_EQ(shown, std::to_string(row.count));
        EXPECT_EQ(place.left - window.left, 325);
        EXPECT_EQ(place.top - window.top, 62);
        EXPECT_EQ(place.right - place.left, 40);
        EXPECT_EQ(format.crTextColor, static_cast<COLORREF>(0x0000BE));
        EXPECT_TRUE(format.dwEffects & CFE_BOLD);
    }
}

}  // namespace
