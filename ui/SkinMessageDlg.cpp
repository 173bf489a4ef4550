#include "ui/SkinMessageDlg.h"

#include <algorithm>
#include <cstring>

#include "framework/App.h"
#include "resources/ResourceIds.h"
#include "ui/SkinText.h"

namespace {

constexpr COLORREF kKeyColor = RGB(255, 0, 255);

// The shared defaults of every message box.
struct MessageDefaults {
    UINT skinId = 0;
    qv::ui::ButtonSkinIds ok, yes, no, close;
    RECT closeRect{430, 5, 451, 21};
    RECT captionRect{8, 3, 210, 19};
    COLORREF captionColor = RGB(255, 255, 255);
    RECT checkBoxRect{30, 85, 47, 97};
    RECT checkTextRect{50, 84, 423, 98};
};
MessageDefaults g_defaults;

// Rectangles of the text area and the three buttons; no setter changes them.
constexpr RECT kTextAreaRect{74, 41, 386, 227};
constexpr RECT kButton1Rect{350, 95, 423, 118};
constexpr RECT kButton2Rect{270, 95, 343, 118};
constexpr RECT kButton3Rect{190, 95, 263, 118};
// The width of the frame that skins draw along their edge.
constexpr int kSkinBorder = 4;

std::function<int(const qv::ui::SkinMessageRequest&)> g_hook;

void Place(CWnd& control, const RECT& r) {
    control.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void Skin(CxSkinButton& button, const qv::ui::ButtonSkinIds& ids) {
    button.SetSkin(ids.normal, ids.down, ids.over, ids.disabled, ids.mask, 0, 0, 0);
}

bool IsYesNo(UINT style) {
    return (style & MB_YESNO) != 0;
}
bool IsButton3(UINT style) {
    return !IsYesNo(style) && (style & qv::ui::kSkinMessageButton3) != 0;
}

int Show(HWND parent, const char* text, const char* caption, UINT style, const char* checkText,
         int* checkState, bool withCheck) {
    if (g_hook) {
        qv::ui::SkinMessageRequest request{parent, text ? text : "", caption ? caption : "",
                                           style,  withCheck,        withCheck ? checkState : nullptr};
        return g_hook(request);
    }
    CSkinMessageDlg dialog(parent);
    dialog.SetText(text);
    dialog.SetCaption(caption);
    dialog.SetStyle(style);
    if (withCheck) dialog.SetCheckBox(checkText, checkState ? *checkState : 0);
    int result = static_cast<int>(dialog.DoModal());
    if (withCheck && checkState && result != -1) *checkState = dialog.GetCheckState();
    return result;
}

}  // namespace

namespace qv::ui {

int SkinMessageResult(UINT style, int id) {
    if (IsYesNo(style)) {
        switch (id) {
            case IDOK:
                return IDYES;
            case IDCANCEL:
            case IDC_CLOSE_BOX:
                return IDNO;
            default:
                return 0;
        }
    }
    if (IsButton3(style)) {
        switch (id) {
            case IDCANCEL:
                return 4;
            case IDC_MSG_BUTTON3:
                return 8;
            default:
                return 0;
        }
    }
    return id == IDOK ? IDOK : 0;
}

int SkinMessageBox(HWND parent, const char* text, const char* caption, UINT style) {
    return Show(parent, text, caption, style, nullptr, nullptr, false);
}

int SkinMessageBoxNoParent(const char* text, const char* caption, UINT style) {
    return Show(nullptr, text, caption, style, nullptr, nullptr, false);
}

int SkinMessageBoxWithCheck(HWND parent, const char* text, const char* caption, UINT style,
                            const char* checkText, int* checkState) {
    return Show(parent, text, caption, style, checkText, checkState, true);
}

void SetSkinMessageBoxHook(std::function<int(const SkinMessageRequest&)> hook) {
    g_hook = std::move(hook);
}

}  // namespace qv::ui

void CSkinMessageDlg::SetDefaultSkinBitmap(UINT id) {
    g_defaults.skinId = id;
}
void CSkinMessageDlg::SetDefaultOkButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
    g_defaults.ok = {normal, down, over, disabled, mask};
}
void CSkinMessageDlg::SetDefaultYesButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
    g_defaults.yes = {normal, down, over, disabled, mask};
}
void CSkinMessageDlg::SetDefaultNoButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
    g_defaults.no = {normal, down, over, disabled, mask};
}
void CSkinMessageDlg::SetDefaultCloseButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
    g_defaults.close = {normal, down, over, disabled, mask};
}
void CSkinMessageDlg::SetDefaultCloseButtonRect(const RECT& rect) {
    g_defaults.closeRect = rect;
}
void CSkinMessageDlg::SetDefaultCaptionLayout(const RECT& rect, COLORREF color) {
    g_defaults.captionRect = rect;
    g_defaults.captionColor = color;
}
void CSkinMessageDlg::SetDefaultCheckBoxRect(const RECT& rect) {
    g_defaults.checkBoxRect = rect;
}
void CSkinMessageDlg::SetDefaultCheckBoxTextRect(const RECT& rect) {
    g_defaults.checkTextRect = rect;
}

CSkinMessageDlg::CSkinMessageDlg(HWND parent)
    : CBitmapDialog(IDD_SKIN_MESSAGE),
      m_skinId(g_defaults.skinId),
      m_closeRect(g_defaults.closeRect),
      m_captionRect(g_defaults.captionRect),
      m_checkBoxRect(g_defaults.checkBoxRect),
      m_checkTextRect(g_defaults.checkTextRect),
      m_captionColor(g_defaults.captionColor) {
    SetParentWindow(parent);
    qv::framework::InitRichEdit();  // the template's text fields
}

void CSkinMessageDlg::SetCheckBox(const char* text, int state) {
    m_showCheckBox = true;
    m_checkBoxText = text ? text : "";
    m_checkState = state;
}

void CSkinMessageDlg::DoDataExchange(CDataExchange* dx) {
    CBitmapDialog::DoDataExchange(dx);
    BindControl(dx, IDOK, m_button1);
    BindControl(dx, IDCANCEL, m_button2);
    BindControl(dx, IDC_MSG_BUTTON3, m_button3);
    BindControl(dx, IDC_CLOSE_BOX, m_close);
    BindControl(dx, IDC_CAPTION_LINE, m_captionLine);
    BindControl(dx, IDC_TEXT_AREA, m_textArea);
    BindControl(dx, IDC_CHECK_BOX, m_checkBox);
    BindControl(dx, IDC_CHECK_TEXT, m_checkText);
}

BOOL CSkinMessageDlg::OnInitDialog() {
    CBitmapDialog::OnInitDialog();  // binds the controls
    if (m_skinId) SetBitmap(m_skinId);
    SetShaped(TRUE);
    SetTransparentColor(kKeyColor);
    SetDrag(TRUE);
    ApplyRegion();
    CenterWindow(GetParentWindow());

    if (IsYesNo(m_style)) {
        Place(m_button2, kButton2Rect);
        Place(m_button1, kButton1Rect);
        Skin(m_button2, g_defaults.no);
        Skin(m_button1, g_defaults.yes);
        m_button3.ShowWindow(SW_HIDE);
    } else if (IsButton3(m_style)) {
        Place(m_button3, kButton3Rect);
        Place(m_button2, kButton2Rect);
        Place(m_button1, kButton1Rect);
    } else {
        m_button2.ShowWindow(SW_HIDE);
        m_button3.ShowWindow(SW_HIDE);
        Place(m_button1, kButton1Rect);
        Skin(m_button1, g_defaults.ok);
    }
    Place(m_close, m_closeRect);
    Skin(m_close, g_defaults.close);

    Place(m_captionLine, m_captionRect);
    qv::ui::MatchSkinBackground(m_captionLine, GetBitmap(), m_captionRect);
    qv::ui::SetPlainText(m_captionLine, m_caption);
    // The text area ends inside the skin's bottom border, so that it never
    // paints over the frame of a skin shorter than the area.
    RECT textArea = kTextAreaRect;
    SIZE skin = qv::framework::BitmapSize(GetBitmap());
    if (skin.cy > 0) textArea.bottom = std::min<LONG>(textArea.bottom, skin.cy - kSkinBorder);
    Place(m_textArea, textArea);
    qv::ui::MatchSkinBackground(m_textArea, GetBitmap(), textArea);
    qv::ui::SetPlainText(m_textArea, m_text);
    m_textArea.HideSelection(TRUE);
    m_captionLine.HideSelection(TRUE);

    if (m_showCheckBox) {
        Place(m_checkBox, m_checkBoxRect);
        Place(m_checkText, m_checkTextRect);
        qv::ui::MatchSkinBackground(m_checkText, GetBitmap(), m_checkTextRect);
        m_checkBox.ShowWindow(SW_SHOW);
        m_checkText.ShowWindow(SW_SHOW);
        m_checkBox.SetCheck(m_checkState);
        qv::ui::SetPlainText(m_checkText, m_checkBoxText);
        m_checkText.HideSelection(TRUE);
    }

    CHARFORMATA format{};
    format.dwMask = CFM_SIZE | CFM_COLOR | CFM_BOLD;
    format.dwEffects = CFE_BOLD;
    format.yHeight = 200;
    format.crTextColor = m_captionColor;
    m_captionLine.SetDefaultCharFormat(format);
    return TRUE;
}

BOOL CSkinMessageDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED &&
        (id == IDOK || id == IDCANCEL || id == IDC_MSG_BUTTON3 || id == IDC_CLOSE_BOX)) {
        Finish(id);
        return TRUE;
    }
    return CBitmapDialog::OnCommand(wParam, lParam);
}

void CSkinMessageDlg::OnClose() {
    Finish(IDC_CLOSE_BOX);  // closing the window is the close button
}

void CSkinMessageDlg::Finish(int id) {
    if (m_checkBox.GetSafeHwnd()) m_checkState = m_checkBox.GetCheck();
    EndDialog(qv::ui::SkinMessageResult(m_style, id));
}
