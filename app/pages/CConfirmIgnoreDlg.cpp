#include "app/pages/CConfirmIgnoreDlg.h"

#include "resources/ResourceIds.h"

namespace {

constexpr COLORREF kKeyColor = RGB(255, 0, 255);

// The title in the band, the texts beside the warning sign, the two choices
// and OK at the foot (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_IGNORE_TITLE, 38, 9, 350, 18},
    {IDC_IGNORE_WARNING, 74, 46, 352, 32},
    {IDC_IGNORE_QUESTION, 74, 84, 352, 18},
    {IDC_IGNORE_YES, 88, 106, 300, 18},
    {IDC_IGNORE_NO, 88, 126, 300, 18},
    {IDOK, 359, 162, 73, 23},
    {0, 0, 0, 0, 0},
};

}  // namespace

CConfirmIgnoreDlg::CConfirmIgnoreDlg(CWnd* parent, std::string caption, std::size_t checked)
    : CBitmapDialog(IDD_CONFIRM_IGNORE, parent), m_caption(std::move(caption)), m_checked(checked) {}

std::string CConfirmIgnoreDlg::QuestionText(std::size_t checked) {
    if (checked == 0) return "Are you sure you want to ignore the checked items?";
    if (checked == 1) return "Are you sure you want to ignore the checked item?";
    return "Are you sure you want to ignore the " + std::to_string(checked) + " checked items?";
}

std::string CConfirmIgnoreDlg::YesText(std::size_t checked) {
    return checked == 1 ? "Yes, ignore it" : "Yes, ignore them";
}

void CConfirmIgnoreDlg::DoDataExchange(CDataExchange* dx) {
    CBitmapDialog::DoDataExchange(dx);
    BindControl(dx, IDOK, m_ok);
}

BOOL CConfirmIgnoreDlg::OnInitDialog() {
    CBitmapDialog::OnInitDialog();  // binds the controls
    SetBitmap(IDB_IGNORE_SKIN);
    SetShaped(TRUE);
    SetTransparentColor(kKeyColor);
    SetDrag(TRUE);
    ApplyRegion();
    MoveControls(kPlacements);

    SetWindowText(m_caption.c_str());  // the box is found by its caption, as a system one is
    SetDlgItemText(IDC_IGNORE_TITLE, m_caption.c_str());
    SetDlgItemText(IDC_IGNORE_QUESTION, QuestionText(m_checked).c_str());
    SetDlgItemText(IDC_IGNORE_YES, YesText(m_checked).c_str());
    CheckRadioButton(m_hWnd, IDC_IGNORE_YES, IDC_IGNORE_NO, IDC_IGNORE_NO);
    if (!m_titleFont) {
        LOGFONTA description{};
        if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)))
            GetObjectA(font, sizeof description, &description);
        description.lfWeight = FW_BOLD;
        description.lfHeight = -13;
        m_titleFont.reset(CreateFontIndirectA(&description));
    }
    if (m_titleFont)
        ::SendMessageA(GetDlgItem(IDC_IGNORE_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.get()),
                       FALSE);
    m_ok.SetSkin(IDB_OK, IDB_OK_DOWN, IDB_OK_DOWN, IDB_OK, 0, 0, 0, 0);
    m_ok.SetWindowText("");  // the picture carries the word
    CenterWindow(GetParentWindow());
    if (HWND no = GetDlgItem(IDC_IGNORE_NO)) ::SetFocus(no);
    return FALSE;  // the focus is set
}

void CConfirmIgnoreDlg::OnOK() {
    EndDialog(IsDlgButtonChecked(m_hWnd, IDC_IGNORE_YES) == BST_CHECKED ? 1 : 0);
}

HBRUSH CConfirmIgnoreDlg::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH brush = CBitmapDialog::OnCtlColor(dc, control, type);
    if (control && ::GetDlgCtrlID(control) == IDC_IGNORE_TITLE) SetTextColor(dc, RGB(255, 255, 255));
    return brush;
}
