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
    qv::ui::ButtonSkinIds quietYes, strongNo;  // No is the default (MB_DEFBUTTON2)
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
// Space kept between the text and the buttons below it.
constexpr int kTextGap = 4;
// A grown box stays this far inside the screen's work area.
constexpr int kScreenMargin = 40;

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
bool NoIsDefault(UINT style) {
    return IsYesNo(style) && (style & MB_DEFMASK) == MB_DEFBUTTON2;
}

// `rect` moved down by `dy`.
RECT Lowered(RECT rect, int dy) {
    OffsetRect(&rect, 0, dy);
    return rect;
}

// The top of the line `line` of a rich edit field, in the field's coordinates.
int LineTop(HWND field, int line) {
    const LRESULT index = SendMessageA(field, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    POINTL at{0, 0};
    SendMessageA(field, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), index < 0 ? 0 : index);
    return static_cast<int>(at.y);
}

// `skin` made `extra` pixels taller: the rows from `row` on move down, and the
// row above them fills the gap. The caller owns the result (null on failure).
HBITMAP GrowSkin(HBITMAP skin, int row, int extra) {
    const SIZE size = qv::framework::BitmapSize(skin);
    if (size.cx <= 0 || row <= 0 || row >= size.cy) return nullptr;
    qv::framework::ClientDC screen(nullptr);
    HBITMAP grown = CreateCompatibleBitmap(screen.get(), size.cx, size.cy + extra);
    if (!grown) return nullptr;
    qv::framework::MemoryDC from(screen.get()), to(screen.get());
    qv::framework::SelectScope selectFrom(from.get(), skin);
    qv::framework::SelectScope selectTo(to.get(), grown);
    BitBlt(to.get(), 0, 0, size.cx, row, from.get(), 0, 0, SRCCOPY);
    SetStretchBltMode(to.get(), COLORONCOLOR);
    StretchBlt(to.get(), 0, row, size.cx, extra, from.get(), 0, row - 1, size.cx, 1, SRCCOPY);
    BitBlt(to.get(), 0, row + extra, size.cx, size.cy - row, from.get(), 0, row, SRCCOPY);
    return grown;
}

// The system's icon for the icon bits of a style; null for none or the
// information icon, which the skin itself shows.
HICON StyleIcon(UINT style) {
    switch (style & MB_ICONMASK) {
        case MB_ICONHAND:
            return LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_ERROR));
        case MB_ICONQUESTION:
            return LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_QUESTION));
        case MB_ICONEXCLAMATION:
            return LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING));
        default:
            return nullptr;
    }
}

// Where the skin shows its information sign (centre 40, 64, radius 20): an
// icon of the style covers it.
constexpr RECT kSignRect{18, 42, 63, 87};
constexpr POINT kSurfaceSample{66, 44};

// A copy of `skin` whose sign is `icon` (32 x 32, centred on the sign). The
// caller owns the result (null on failure).
HBITMAP SkinWithIcon(HBITMAP skin, HICON icon) {
    const SIZE size = qv::framework::BitmapSize(skin);
    if (size.cx < kSignRect.right || size.cy < kSignRect.bottom) return nullptr;
    qv::framework::ClientDC screen(nullptr);
    HBITMAP copy = CreateCompatibleBitmap(screen.get(), size.cx, size.cy);
    if (!copy) return nullptr;
    qv::framework::MemoryDC from(screen.get()), to(screen.get());
    qv::framework::SelectScope selectFrom(from.get(), skin);
    qv::framework::SelectScope selectTo(to.get(), copy);
    BitBlt(to.get(), 0, 0, size.cx, size.cy, from.get(), 0, 0, SRCCOPY);
    qv::framework::Brush surface(CreateSolidBrush(GetPixel(from.get(), kSurfaceSample.x, kSurfaceSample.y)));
    FillRect(to.get(), &kSignRect, surface.get());
    const int left = (kSignRect.left + kSignRect.right) / 2 - 16,
              top = (kSignRect.top + kSignRect.bottom) / 2 - 16;
    DrawIconEx(to.get(), left, top, icon, 32, 32, 0, nullptr, DI_NORMAL);
    return copy;
}

int Show(HWND parent, const char* text, const char* caption, UINT style, const char* checkText,
         int* checkState, bool withCheck) {
    qv::ui::SkinMessageRequest request{parent, text ? text : "", caption ? caption : "",
                                       style,  withCheck,        withCheck ? checkState : nullptr};
    if (withCheck) request.checkText = checkText ? checkText : "";
    if (g_hook) return g_hook(request);
    return qv::ui::ShowSkinMessageWindow(request);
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

int ShowSkinMessageWindow(const SkinMessageRequest& request) {
    CSkinMessageDlg dialog(request.parent);
    dialog.SetText(request.text.c_str());
    dialog.SetCaption(request.caption.c_str());
    dialog.SetStyle(request.style);
    if (request.withCheck)
        dialog.SetCheckBox(request.checkText.c_str(), request.checkState ? *request.checkState : 0);
    int result = static_cast<int>(dialog.DoModal());
    if (request.withCheck && request.checkState && result != -1) *request.checkState = dialog.GetCheckState();
    return result;
}

int ExtraTextHeight(int lineCount, int firstTop, int secondTop, int lastTop, int available) {
    if (lineCount <= 1) return 0;
    const int lineHeight = secondTop - firstTop;
    if (lineHeight <= 0) return 0;
    // The field keeps the margin above the first line below the last one too.
    const int needed = lastTop + lineHeight + firstTop;
    return needed > available ? needed - available : 0;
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
void CSkinMessageDlg::SetDefaultQuietYesButtonSkin(UINT normal, UINT down, UINT over, UINT disabled,
                                                   UINT mask) {
    g_defaults.quietYes = {normal, down, over, disabled, mask};
}
void CSkinMessageDlg::SetDefaultStrongNoButtonSkin(UINT normal, UINT down, UINT over, UINT disabled,
                                                   UINT mask) {
    g_defaults.strongNo = {normal, down, over, disabled, mask};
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
    SetWindowText(m_caption.c_str());  // the box is found by its caption, as a system one is
    LayOutText();
    if (HICON icon = StyleIcon(m_style)) {
        if (HBITMAP marked = SkinWithIcon(GetBitmap(), icon)) {
            m_iconSkin.reset(marked);
            AttachBitmap(marked);
        }
    }
    ApplyRegion();
    CenterWindow(GetParentWindow());

    // Everything below the text moves down as far as the skin grew.
    const int dy = m_grown;
    bool focusSet = false;
    if (IsYesNo(m_style)) {
        const bool noFirst = NoIsDefault(m_style);
        Place(m_button2, Lowered(kButton2Rect, dy));
        Place(m_button1, Lowered(kButton1Rect, dy));
        Skin(m_button2, noFirst && g_defaults.strongNo.normal ? g_defaults.strongNo : g_defaults.no);
        Skin(m_button1, noFirst && g_defaults.quietYes.normal ? g_defaults.quietYes : g_defaults.yes);
        m_button3.ShowWindow(SW_HIDE);
        if (noFirst) {
            m_button2.SetFocus();
            focusSet = true;
        }
    } else if (IsButton3(m_style)) {
        Place(m_button3, Lowered(kButton3Rect, dy));
        Place(m_button2, Lowered(kButton2Rect, dy));
        Place(m_button1, Lowered(kButton1Rect, dy));
    } else {
        m_button2.ShowWindow(SW_HIDE);
        m_button3.ShowWindow(SW_HIDE);
        Place(m_button1, Lowered(kButton1Rect, dy));
        Skin(m_button1, g_defaults.ok);
    }
    Place(m_close, m_closeRect);
    Skin(m_close, g_defaults.close);

    Place(m_captionLine, m_captionRect);
    qv::ui::MatchSkinBackground(m_captionLine, GetBitmap(), m_captionRect);
    qv::ui::SetPlainText(m_captionLine, m_caption);
    m_captionLine.HideSelection(TRUE);

    if (m_showCheckBox) {
        const RECT checkText = Lowered(m_checkTextRect, dy);
        Place(m_checkBox, Lowered(m_checkBoxRect, dy));
        Place(m_checkText, checkText);
        qv::ui::MatchSkinBackground(m_checkText, GetBitmap(), checkText);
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
    return focusSet ? FALSE : TRUE;
}

void CSkinMessageDlg::LayOutText() {
    // Measured in the area down to the skin's bottom border, so that the field
    // never paints over the frame of a skin shorter than the area.
    RECT textArea = kTextAreaRect;
    SIZE skin = qv::framework::BitmapSize(GetBitmap());
    if (skin.cy > 0) textArea.bottom = std::min<LONG>(textArea.bottom, skin.cy - kSkinBorder);
    Place(m_textArea, textArea);
    qv::ui::SetPlainText(m_textArea, m_text);
    m_textArea.HideSelection(TRUE);

    // A text that does not end above the buttons makes the skin taller.
    m_grown = 0;
    const HWND field = m_textArea.GetSafeHwnd();
    const int lines = static_cast<int>(::SendMessageA(field, EM_GETLINECOUNT, 0, 0));
    const int available = kButton1Rect.top - kTextGap - textArea.top;
    int extra = lines > 1 ? qv::ui::ExtraTextHeight(lines, LineTop(field, 0), LineTop(field, 1),
                                                    LineTop(field, lines - 1), available)
                          : 0;
    if (extra > 0 && skin.cy > 0) {
        RECT work{0, 0, 0, 0};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        const int room = static_cast<int>(work.bottom - work.top) - skin.cy - kScreenMargin;
        extra = std::min(extra, std::max(0, room));
    }
    if (extra > 0) {
        if (HBITMAP grown = GrowSkin(GetBitmap(), kButton1Rect.top - kTextGap, extra)) {
            m_grownSkin.reset(grown);
            AttachBitmap(grown);
            m_grown = extra;
        }
    }
    // The text ends above the buttons.
    textArea.bottom = kButton1Rect.top - kTextGap + m_grown;
    Place(m_textArea, textArea);
    qv::ui::MatchSkinBackground(m_textArea, GetBitmap(), textArea);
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
