#include "tools/homepage/HomePageManagerDialog.h"

#include <richedit.h>

#include "framework/RichEditCtrl.h"
#include "resources/ResourceIds.h"
#include "tools/common/PageText.h"
#include "ui/SkinMessageDlg.h"
#include "ui/SkinText.h"

const PictureButtonEntry HomePageManagerDialog::kPageButtons[] = {
    {IDC_HOME_PAGE_CLOSE_BOX, 209, 208, 208, 0, 0, 0, 0, 0, "Exit the program"},
    {IDC_HOME_PAGE_DEFAULT, 197, 192, 192, 0, 0, 0, 0, 0, nullptr},
    {IDC_HOME_PAGE_OK, 195, 196, 196, 0, 0, 0, 0, 0, nullptr},
    {IDC_HOME_PAGE_CANCEL, 178, 179, 179, 0, 0, 0, 0, 0, nullptr},
    {IDC_HOME_PAGE_APPLY, 193, 194, 194, 0, 0, 0, 0, 0, nullptr},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

namespace {

constexpr char kDescription[] =
    "This allows you to reset your home page. Your current home page is displayed in the field below. Simply "
    "enter the home page of your choice if you wish to change it.";
constexpr COLORREF kTitleColour = RGB(255, 255, 255);
constexpr LONG kTitleHeight = 190;  // twips

// The title over the skin's title band, the field below the description, the default
// button under the field and the others at the foot (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_HOME_PAGE_TITLE, 36, 8, 300, 20},
    {IDC_HOME_PAGE_CLOSE_BOX, 370, 7, 38, 20},
    {IDC_HOME_PAGE_TEXT, 16, 46, 388, 58},
    {IDC_HOME_PAGE_ADDRESS, 16, 112, 388, 22},
    {IDC_HOME_PAGE_DEFAULT, 16, 146, 100, 28},
    {IDC_HOME_PAGE_OK, 98, 256, 100, 28},
    {IDC_HOME_PAGE_APPLY, 202, 256, 100, 28},
    {IDC_HOME_PAGE_CANCEL, 306, 256, 100, 28},
    {0, 0, 0, 0, 0},
};

// The title in the title colour and height, with neither selection nor caret showing.
void ShowTitle(CWnd& page) {
    HWND title = page.GetDlgItem(IDC_HOME_PAGE_TITLE);
    if (!title) return;
    CRichEditCtrl control;
    control.Attach(title);
    qv::ui::SetPlainText(control, "Home Page Manager");
    CHARFORMATA format{};
    format.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE;
    format.dwEffects = CFE_BOLD;
    format.crTextColor = kTitleColour;
    format.yHeight = kTitleHeight;
    control.SetAllCharFormat(format);
    control.HideSelection(TRUE);
    ::HideCaret(title);
    control.Detach();
}

}  // namespace

HomePageManagerDialog::HomePageManagerDialog(CWnd* container, qv::tools::ToolHost& host)
    : CSubDialog(IDD_HOME_PAGE_MANAGER, container), m_host(host) {}

BOOL HomePageManagerDialog::OnInitDialog() {
    CSubDialog::OnInitDialog();
    MoveControls(kPlacements);
    ShowTitle(*this);
    qv::tools::SetFieldText(*this, IDC_HOME_PAGE_TEXT, kDescription);
    CenterWindow();
    return TRUE;
}

std::string HomePageManagerDialog::ProfilesRoot() const {
    return m_profilesRoot ? *m_profilesRoot : qv::tools::ReadProfilesRoot();
}

std::string HomePageManagerDialog::GetHomePage() {
    return qv::tools::IsFirefoxDefault() ? qv::tools::GetFirefoxHomePage(ProfilesRoot())
                                         : qv::tools::GetIeStartPage();
}

bool HomePageManagerDialog::SetHomePage(const std::string& address) {
    const qv::tools::HomePageResult result = qv::tools::IsFirefoxDefault()
                                                 ? qv::tools::SetFirefoxHomePage(ProfilesRoot(), address)
                                                 : qv::tools::SetIeStartPage(address);
    if (!result.ok)
        qv::ui::SkinMessageBox(m_hWnd, result.error.c_str(), m_host.GetProductName().c_str(),
                               MB_OK | MB_ICONHAND);
    return result.ok;
}

bool HomePageManagerDialog::OnApply() {
    return SetHomePage(GetDlgItemText(IDC_HOME_PAGE_ADDRESS));
}

void HomePageManagerDialog::Close() {
    if (GetContainer()) {
        ClosePage(IDCANCEL, -1);
    } else {
        ShowWindow(SW_HIDE);
    }
}

BOOL HomePageManagerDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_HOME_PAGE_APPLY:
                OnApply();
                return TRUE;
            case IDC_HOME_PAGE_OK:
                if (OnApply()) Close();
                return TRUE;
            case IDC_HOME_PAGE_DEFAULT:
                SetDlgItemText(IDC_HOME_PAGE_ADDRESS, kDefaultAddress);
                return TRUE;
            case IDC_HOME_PAGE_CLOSE_BOX:
            case IDC_HOME_PAGE_CANCEL:
                Close();
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void HomePageManagerDialog::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (!show) return;
    CenterWindow();
    qv::tools::MatchFieldsToSkin(*this, {IDC_HOME_PAGE_TITLE, IDC_HOME_PAGE_TEXT});
    if (qv::tools::IsFirefoxDefault())
        qv::ui::SkinMessageBox(m_hWnd, "You must close all firefox windows for changes to be saved!",
                               m_host.GetProductName().c_str(), MB_OK);
    SetDlgItemText(IDC_HOME_PAGE_ADDRESS, GetHomePage().c_str());
}
