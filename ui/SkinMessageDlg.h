// The program's own message box: a modal, skin-shaped dialog with a caption
// line, a text area, one, two or three skinned buttons, a close button and,
// in one form, a check box that turns a notice off for the future.
//
//   if (SkinMessageBox(parent, "Remove the selected items?", "Quarantine", MB_YESNO) == IDYES) ...
//
// Styles are tested as bits, MB_YESNO (4) first:
//   MB_YESNO (4)        button 1 yes (6), button 2 no (7), close 7;
//   kSkinMessageButton3 (8)  buttons 1, 2, 3 answer 0, 4, 8 (skinned by the caller), close 0;
//   anything else       button 1 OK (1), close 0.
// The icon bits choose the sign at the left: the skin's own information sign
// unless the style names the error (MB_ICONHAND), question (MB_ICONQUESTION)
// or warning (MB_ICONEXCLAMATION) icon, which the system's icon then replaces.
// With MB_DEFBUTTON2 a yes/no question makes No its default: No has the
// keyboard focus and the picture that stands out. Texts are shown as plain
// text, whatever they begin with; a text longer than the text area makes the
// box taller (its skin grows above the buttons), so nothing is cut off. The
// window's title is the caption. Closing the window (Alt+F4, WM_CLOSE) answers
// what the close button answers.
//
// The skin, the button pictures and a few rectangles are defaults shared by all
// message boxes, set once at start-up with the static setters.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/Button.h"
#include "framework/RichEditCtrl.h"
#include "ui/BitmapDialog.h"
#include "ui/SkinButton.h"

namespace qv::ui {

// The style of three buttons that the caller skins ("MB_BUTTON3" of scripts).
constexpr UINT kSkinMessageButton3 = 8;

// The five bitmap resource ids of a skinned button: normal, down, over,
// disabled and mask (0 = none).
struct ButtonSkinIds {
    UINT normal = 0;
    UINT down = 0;
    UINT over = 0;
    UINT disabled = 0;
    UINT mask = 0;
};

// The result of the message box for a press of the button `id` (1, 2, 29185 or
// the close button 29184) in `style`; 0 for a button the style does not show.
int SkinMessageResult(UINT style, int id);

// Shows `text` in a modal skinned message box and returns the result of the
// button pressed (-1 when the dialog cannot be created).
int SkinMessageBox(HWND parent, const char* text, const char* caption, UINT style);
int SkinMessageBoxNoParent(const char* text, const char* caption, UINT style);
// The same with the check box shown, starting in *checkState; the state at the
// moment a button was pressed is written back (a null pointer: unticked, and
// nothing written).
int SkinMessageBoxWithCheck(HWND parent, const char* text, const char* caption, UINT style,
                            const char* checkText, int* checkState);

// A question put to the user through the functions above.
struct SkinMessageRequest {
    HWND parent;
    std::string text;
    std::string caption;
    UINT style;
    bool withCheck;
    int* checkState;  // null unless withCheck
    std::string checkText = std::string();
};
// While set, the three functions above hand every request to `hook` and return
// its answer instead of showing a window (a seam for tests of their callers).
// An empty hook shows windows again.
void SetSkinMessageBoxHook(std::function<int(const SkinMessageRequest&)> hook);
// Shows the window of `request` whatever the hook says (a hook that wants the
// user's view of a question, such as a test's screenshot, calls it).
int ShowSkinMessageWindow(const SkinMessageRequest& request);

// How much taller than `available` pixels a text needs to be: `lineCount`
// lines whose first, second and last lines start at the heights given (the
// text field's own coordinates); 0 when it fits.
int ExtraTextHeight(int lineCount, int firstTop, int secondTop, int lastTop, int available);

}  // namespace qv::ui

class CSkinMessageDlg : public CBitmapDialog {
  public:
    explicit CSkinMessageDlg(HWND parent = nullptr);

    // Shared defaults (set at start-up; read by the constructor or when shown).
    static void SetDefaultSkinBitmap(UINT id);
    static void SetDefaultOkButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultYesButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultNoButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    // Yes and No of a question whose default is No (MB_DEFBUTTON2); unset, the
    // two above are used.
    static void SetDefaultQuietYesButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultStrongNoButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultCloseButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);
    static void SetDefaultCloseButtonRect(const RECT& rect);
    static void SetDefaultCaptionLayout(const RECT& rect, COLORREF color);
    static void SetDefaultCheckBoxRect(const RECT& rect);
    static void SetDefaultCheckBoxTextRect(const RECT& rect);

    void SetText(const char* text) { m_text = text ? text : ""; }
    void SetCaption(const char* caption) { m_caption = caption ? caption : ""; }
    void SetStyle(UINT style) { m_style = style; }
    // Shows the check box with `text`, starting in `state`.
    void SetCheckBox(const char* text, int state);
    // The check box's state when a button was pressed.
    int GetCheckState() const { return m_checkState; }

    // The buttons 1, 2 and 3 (ids 1, 2, 29185) and the close button, for a
    // caller that skins them itself (kSkinMessageButton3).
    CxSkinButton& Button1() { return m_button1; }
    CxSkinButton& Button2() { return m_button2; }
    CxSkinButton& Button3() { return m_button3; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnClose() override;

    // How many pixels the skin grew to hold the text (0 when it fitted).
    int GetGrownHeight() const { return m_grown; }

  private:
    void Finish(int id);
    // Places and fills the text area; makes the skin taller when the text needs it.
    void LayOutText();

    CxSkinButton m_button1, m_button2, m_button3, m_close;
    CRichEditCtrl m_captionLine, m_textArea, m_checkText;
    CButton m_checkBox;

    std::string m_caption;
    std::string m_text;
    std::string m_checkBoxText;
    int m_checkState = 0;
    UINT m_style = MB_OK;
    bool m_showCheckBox = false;

    qv::framework::Bitmap m_grownSkin;
    qv::framework::Bitmap m_iconSkin;  // the skin with the style's icon as its sign
    int m_grown = 0;

    // The layout defaults as they were when this dialog was made.
    UINT m_skinId;
    RECT m_closeRect, m_captionRect, m_checkBoxRect, m_checkTextRect;
    COLORREF m_captionColor;
};
