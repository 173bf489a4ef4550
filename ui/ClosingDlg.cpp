#include "ui/ClosingDlg.h"

#include <algorithm>

#include "resources/ResourceIds.h"

using qv::framework::SelectScope;

CClosingDlg::CClosingDlg(CWnd* parent, std::string productName)
    : CDialog(IDD_CLOSING_NOTICE, parent), m_productName(std::move(productName)) {}

void CClosingDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    BindControl(dx, IDC_CLOSING_CHECK, m_checkBox);
}

BOOL CClosingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(("Closing " + m_productName).c_str());
    if (!m_white) m_white.reset(CreateSolidBrush(RGB(255, 255, 255)));
    if (!m_font) {
        LOGFONTA description{};
        description.lfHeight = 15;
        lstrcpyA(description.lfFaceName, "Arial");
        m_font.reset(CreateFontIndirectA(&description));
    }
    ::MoveWindow(GetDlgItem(IDC_CLOSING_PICTURE), 171, 90, 270, 55, TRUE);
    m_checkBox.MoveWindow(12, 150, 18, 18);
    ::MoveWindow(GetDlgItem(IDOK), 189, 170, 75, 23, TRUE);
    MoveWindow(237, 203, 455, 237);
    CenterWindow(GetParentWindow());
    return TRUE;
}

void CClosingDlg::OnOK() {
    m_doNotShowAgain = m_checkBox.GetCheck() > 0;
    CDialog::OnOK();
}

HBRUSH CClosingDlg::OnCtlColor(HDC dc, HWND control, UINT type) {
    CDialog::OnCtlColor(dc, control, type);
    SetBkColor(dc, RGB(255, 255, 255));
    return m_white ? m_white.get() : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void CClosingDlg::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    HDC dc = paint.get();
    RECT client = GetClientRect();
    {
        SelectScope brush(dc, GetStockObject(WHITE_BRUSH));
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
    }
    SelectScope font(dc, m_font.get());
    SetBkMode(dc, TRANSPARENT);
    const std::string& p = m_productName;
    const std::string texts[] = {
        p + " will continue to protect your computer after closing the\n" + p + " control panel.",
        "To fully shut down " + p + ", right-click on the " + p +
            "\ntray icon (see illustration below) and select \"Shut Down\".",
        "Don't show this message again",
    };
    // The notes break where their width ends: with a long product name the fixed
    // break would leave the end of the first line outside the window.
    const LONG right = client.right - 10 > 420 ? client.right - 10 : 420;
    RECT places[] = {{10, 10, right, 40}, {10, 45, right, 75}, {30, 150, 250, 170}};
    for (int i = 0; i < 3; ++i) {
        std::string text = texts[i];
        std::replace(text.begin(), text.end(), '\n', ' ');
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &places[i], DT_WORDBREAK);
    }
}
