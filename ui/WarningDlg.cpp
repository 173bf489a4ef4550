#include "ui/WarningDlg.h"

#include <cstdio>

#include "framework/App.h"
#include "resources/ResourceIds.h"
#include "ui/SkinText.h"

namespace {

constexpr COLORREF kKeyColor = RGB(255, 0, 255);
constexpr COLORREF kCountColor = 0x0000BE;  // dark red
constexpr int kCountWidth = 40;
constexpr int kCountHeight = 18;

struct WarningDefaults {
    UINT skinId = 0;
    qv::ui::ButtonSkinIds ok, cancel, close;
    RECT okRect{350, 95, 423, 118};
    RECT cancelRect{270, 95, 343, 118};
    RECT closeRect{490, 4, 511, 22};
    POINT countPos{165, 58};
};
WarningDefaults g_defaults;

void PlaceAndSkin(CxSkinButton& button, const RECT& r, const qv::ui::ButtonSkinIds& ids) {
    button.SetSkin(ids.normal, ids.down, ids.over, ids.disabled, ids.mask, 0, 0, 0);
    button.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

void CWarningDlg::SetDefaultSkinBitmap(UINT id) {
    g_defaults.skinId = id;
}
void CWarningDlg::SetDefaultOkButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
    g_defaults.ok = {normal, down, over, disabled, mask};
}
void CWarningDlg::SetDefaultOkButtonRect(const RECT& rect) {
    g_defaults.okRect = rect;
}
void CWarningDlg::SetDefaultCancelButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
    g_defaults.cancel = {normal, down, over, disabled, mask};
}
void CWarningDlg::SetDefaultCancelButtonRect(const RECT& rect) {
    g_defaults.cancelRect = rect;
}
void CWarningDlg::SetDefaultCloseButtonSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
    g_defaults.close = {normal, down, over, disabled, mask};
}
void CWarningDlg::SetDefaultCloseButtonRect(const RECT& rect) {
    g_defaults.closeRect = rect;
}
void CWarningDlg::SetDefaultCountPos(int x, int y) {
    g_defaults.countPos = POINT{x, y};
}

CWarningDlg::CWarningDlg(HWND parent) : CBitmapDialog(IDD_WARNING) {
    SetParentWindow(parent);
    qv::framework::InitRichEdit();  // the template's number field
}

void CWarningDlg::DoDataExchange(CDataExchange* dx) {
    CBitmapDialog::DoDataExchange(dx);
    BindControl(dx, IDOK, m_ok);
    BindControl(dx, IDCANCEL, m_cancel);
    BindControl(dx, IDC_CLOSE_BOX, m_close);
    BindControl(dx, IDC_WARNING_COUNT, m_countText);
}

BOOL CWarningDlg::OnInitDialog() {
    CBitmapDialog::OnInitDialog();  // binds the controls
    if (g_defaults.skinId) SetBitmap(g_defaults.skinId);
    SetShaped(TRUE);
    SetTransparentColor(kKeyColor);
    SetDrag(TRUE);
    ApplyRegion();
    CenterWindow(GetParentWindow());

    PlaceAndSkin(m_cancel, g_defaults.cancelRect, g_defaults.cancel);
    PlaceAndSkin(m_ok, g_defaults.okRect, g_defaults.ok);
    PlaceAndSkin(m_close, g_defaults.closeRect, g_defaults.close);

    char number[16];
    std::snprintf(number, sizeof number, "%d", m_count);
    qv::ui::SetPlainText(m_countText, number);
    CHARFORMATA format{};
    format.dwMask = CFM_SIZE | CFM_COLOR | CFM_BOLD;
    format.dwEffects = CFE_BOLD;
    format.yHeight = 200;
    format.crTextColor = kCountColor;
    m_countText.SetDefaultCharFormat(format);
    RECT place{g_defaults.countPos.x, g_defaults.countPos.y, g_defaults.countPos.x + kCountWidth,
               g_defaults.countPos.y + kCountHeight};
    m_countText.MoveWindow(place.left, place.top, kCountWidth, kCountHeight);
    qv::ui::MatchSkinBackground(m_countText, GetBitmap(), place);
    return TRUE;
}

BOOL CWarningDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDOK:
                EndDialog(1);
                return TRUE;
            case IDCANCEL:
            case IDC_CLOSE_BOX:
                EndDialog(0);
                return TRUE;
            default:
                break;
        }
    }
    return CBitmapDialog::OnCommand(wParam, lParam);
}

void CWarningDlg::OnClose() {
    EndDialog(0);
}
