#include "app/SkinDefaults.h"

#include "resources/ResourceIds.h"
#include "ui/ProgressThreadDlg.h"
#include "ui/SkinMessageDlg.h"
#include "ui/WarningDlg.h"

namespace qv::app {

namespace {
constexpr COLORREF kWhite = RGB(255, 255, 255);
}

void SetSkinDefaults() {
    CSkinMessageDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
    CSkinMessageDlg::SetDefaultYesButtonSkin(346, 346, 346, 346, 0);
    CSkinMessageDlg::SetDefaultNoButtonSkin(345, 345, 345, 346, 0);
    CSkinMessageDlg::SetDefaultQuietYesButtonSkin(IDB_YES_QUIET, IDB_YES_QUIET, IDB_YES_QUIET, IDB_YES_QUIET,
                                                  0);
    CSkinMessageDlg::SetDefaultStrongNoButtonSkin(IDB_NO_DEFAULT, IDB_NO_DEFAULT, IDB_NO_DEFAULT,
                                                  IDB_YES_QUIET, 0);
    CSkinMessageDlg::SetDefaultOkButtonSkin(180, 177, 177, 180, 0);
    CSkinMessageDlg::SetDefaultCloseButtonSkin(133, 134, 134, 134, 0);
    CSkinMessageDlg::SetDefaultCaptionLayout(RECT{38, 8, 420, 31}, kWhite);
    CSkinMessageDlg::SetDefaultCloseButtonRect(RECT{393, 0, 431, 20});
    CSkinMessageDlg::SetDefaultCheckBoxRect(RECT{30, 125, 47, 137});
    CSkinMessageDlg::SetDefaultCheckBoxTextRect(RECT{50, 124, 423, 138});
    CProgressThreadDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
    CProgressThreadDlg::SetDefaultBarBitmap(IDB_BAR_ACTIVITY);
    CWarningDlg::SetDefaultSkinBitmap(IDB_WARNING_SKIN);
    CWarningDlg::SetDefaultOkButtonSkin(346, 346, 346, 346, 0);
    CWarningDlg::SetDefaultCancelButtonSkin(345, 345, 345, 346, 0);
    CWarningDlg::SetDefaultCloseButtonSkin(133, 134, 134, 134, 0);
    CWarningDlg::SetDefaultCloseButtonRect(RECT{393, 0, 431, 20});
    CWarningDlg::SetDefaultOkButtonRect(RECT{350, 115, 423, 138});
    CWarningDlg::SetDefaultCancelButtonRect(RECT{270, 115, 343, 138});
    CWarningDlg::SetDefaultCountPos(325, 62);
    CProgressThreadDlg::SetDefaultStatusLabel(RECT{35, 5, 200, 20}, kWhite);
    CProgressThreadDlg::SetDefaultCancelButtonSkin(IDB_CANCEL_BUTTON, IDB_CANCEL_BUTTON_DOWN,
                                                   IDB_CANCEL_BUTTON_DOWN, IDB_CANCEL_BUTTON_DISABLED, 0);
}

}  // namespace qv::app
