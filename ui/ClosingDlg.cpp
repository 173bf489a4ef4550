#include "ui/ClosingDlg.h"

#include "resources/ResourceIds.h"

namespace {

constexpr COLORREF kKeyColor = RGB(255, 0, 255);

// Title in the band, the two notes, the illustration, and the footer (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_CLOSING_TITLE, 38, 9, 350, 18},
    {IDC_CLOSING_TEXT, 24, 48, 408, 32},
    {IDC_CLOSING_HOW, 24, 86, 408, 32},
    {IDC_CLOSING_PICTURE, 93, 128, 270, 55},
    {IDC_CLOSING_CHECK, 24, 211, 300, 18},
    {IDOK, 359, 209, 73, 23},
    {0, 0, 0, 0, 0},
};

}  // namespace

CClosingDlg::CClosingDlg(CWnd* parent, std::string productName)
    : CBitmapDialog(IDD_CLOSING_NOTICE, parent), m_productName(std::move(productName)) {}

void CClosingDlg::DoDataExchange(CDataExchange* dx) {
    CBitmapDialog::DoDataExchange(dx);
    BindControl(dx, IDC_CLOSING_CHECK, m_checkBox);
    BindControl(dx, IDOK, m_ok);
}

BOOL CClosingDlg::OnInitDialog() {
    CBitmapDialog::OnInitDialog();  // binds the controls
    SetBitmap(IDB_CLOSING_SKIN);
    SetShaped(TRUE);
    SetTransparentColor(kKeyColor);
    SetDrag(TRUE);
    ApplyRegion();
    MoveControls(kPlacements);

    const std::string& p = m_productName;
    const std::string title = "Closing " + p;
    SetWindowText(title.c_str());
    SetDlgItemText(IDC_CLOSING_TITLE, title.c_str());
    SetDlgItemText(
        IDC_CLOSING_TEXT,
        (p + " will continue to protect your computer after closing the " + p + " control panel.").c_str());
    SetDlgItemText(IDC_CLOSING_HOW, ("To fully shut down " + p + ", right-click on the " + p +
                                     " tray icon (see illustration below) and select \"Shut Down\".")
                                        .c_str());
    if (!m_titleFont) {
        LOGFONTA description{};
        if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)))
            GetObjectA(font, sizeof description, &description);
        description.lfWeight = FW_BOLD;
        description.lfHeight = -13;
        m_titleFont.reset(CreateFontIndirectA(&description));
    }
    if (m_titleFont)
        ::SendMessageA(GetDlgItem(IDC_CLOSING_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.get()),
                       FALSE);
    m_ok.SetSkin(IDB_OK, IDB_OK_DOWN, IDB_OK_DOWN, IDB_OK, 0, 0, 0, 0);
    m_ok.SetToolTipText("Close this notice");
    CenterWindow(GetParentWindow());
    m_ok.SetFocus();
    return FALSE;  // the focus is set
}

BOOL CClosingDlg::PreTranslateMessage(MSG* msg) {
    // A notice answers the keys a plain one does: Enter is OK, Escape closes it.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        if (msg->wParam == VK_RETURN) {
            OnOK();
        } else {
            OnCancel();
        }
        return TRUE;
    }
    return CBitmapDialog::PreTranslateMessage(msg);
}

void CClosingDlg::OnOK() {
    m_doNotShowAgain = m_checkBox.GetCheck() > 0;
    EndDialog(IDOK);
}

void CClosingDlg::OnCancel() {
    EndDialog(IDCANCEL);
}

void CClosingDlg::OnClose() {
    OnCancel();
}

HBRUSH CClosingDlg::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH brush = CBitmapDialog::OnCtlColor(dc, control, type);
    if (control && ::GetDlgCtrlID(control) == IDC_CLOSING_TITLE) SetTextColor(dc, RGB(255, 255, 255));
    return brush;
}
