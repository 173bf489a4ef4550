#include "tools/backup/ResBackup.h"

#include "resources/ResourceIds.h"
#include "tools/backup/BackupFiles.h"
#include "tools/backup/BackupProcess.h"
#include "tools/backup/SelectBackup.h"
#include "tools/common/PageText.h"
#include "ui/SkinMessageDlg.h"

const PictureButtonEntry ResBackup::kPageButtons[] = {
    {IDC_BACKUP_NEXT, 207, 206, 206, 0, 0, 0, 0, 0, "Perform operation"},
    {IDC_BACKUP_CANCEL, IDB_PAGE_CANCEL, IDB_PAGE_CANCEL_DOWN, IDB_PAGE_CANCEL_DOWN, 0, 0, 0, 0, 0,
     "Back to the home page"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

namespace {

constexpr char kIntroText[] =
    "The Full Registry Backup Utility will allow you to make full registry backups whenever you wish to "
    "preserve a working copy of your Windows registry. You can also use the utility to restore a previous "
    "registry backup that you have made utilizing this utility. To get started, simply choose an option "
    "below and select \"Perform operation\".";
constexpr char kSelectTitle[] = "Full Registry Backup";
constexpr char kSelectText[] =
    "To restore a previously created registry backup, please select a date below. Note: Any change made to "
    "your registry after your backup date will not be available after you restore the backup.";
constexpr char kRestartText[] = "You must restart your computer to complete the restore process.";

// The introduction, the two choices and the buttons at the foot (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_BACKUP_INTRO, 27, 62, 680, 60},    {IDC_BACKUP_MAKE, 40, 140, 400, 20},
    {IDC_BACKUP_RESTORE, 40, 166, 400, 20}, {IDC_BACKUP_CANCEL, 426, 434, 100, 28},
    {IDC_BACKUP_NEXT, 534, 432, 170, 32},   {0, 0, 0, 0, 0},
};

const int kShownControls[] = {IDC_BACKUP_CANCEL, IDC_BACKUP_NEXT, IDC_BACKUP_MAKE, IDC_BACKUP_RESTORE};

}  // namespace

ResBackup::ResBackup(CWnd* container, qv::tools::ToolHost& host)
    : CSubDialog(IDD_REGISTRY_BACKUP_PAGE, container), m_host(host) {}

BOOL ResBackup::OnInitDialog() {
    CSubDialog::OnInitDialog();
    MoveControls(kPlacements);
    qv::tools::SetFieldText(*this, IDC_BACKUP_INTRO, kIntroText);
    return TRUE;
}

void ResBackup::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (!show) return;
    for (int id : kShownControls)
        if (HWND control = GetDlgItem(id)) ::ShowWindow(control, SW_SHOW);
}

HBRUSH ResBackup::OnCtlColor(HDC dc, HWND control, UINT type) {
    CSubDialog::OnCtlColor(dc, control, type);
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

BOOL ResBackup::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_BACKUP_CANCEL:
                if (GetContainer()) GetContainer()->SelectPage(0, false);
                return TRUE;
            case IDC_BACKUP_NEXT:
                OnNext();
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void ResBackup::OnNext() {
    if (IsDlgButtonChecked(m_hWnd, IDC_BACKUP_MAKE) == BST_CHECKED) {
        MakeFullBackup();
    } else if (IsDlgButtonChecked(m_hWnd, IDC_BACKUP_RESTORE) == BST_CHECKED) {
        RestoreFullBackup();
    }
}

CWnd* ResBackup::ModalOwner() {
    return GetContainer() ? GetContainer()->GetContainerWnd() : this;
}

bool ResBackup::MakeFullBackup() {
    const std::string data = m_host.GetDataFolder();
    const std::string name = qv::tools::NewBackupName(data);
    // Through the service, the service makes the backup's folder (and refuses a name
    // of a complete backup).
    const bool service = m_host.DataFolderIsTheService();
    if (name.empty() || (!service && !qv::tools::CreateBackupFolders(data, name))) {
        const std::string text =
            "The registry backup could not be created: its folder could not be made in " + data +
            qv::tools::kFullBackupsFolder + ". Nothing was changed.";
        qv::ui::SkinMessageBox(m_hWnd, text.c_str(), m_host.GetProductName().c_str(), MB_OK | MB_ICONHAND);
        return false;
    }
    BackupProcess process(ModalOwner(), m_host);
    process.SetMode(BackupProcess::Mode::kMake);
    process.SetFolder(data + qv::tools::kFullBackupsFolder + "\\" + name);
    process.SetMarker(data, name);
    return process.DoModal() == IDOK;
}

bool ResBackup::RestoreFullBackup() {
    SelectBackup select(ModalOwner(), m_host);
    select.SetTitle(kSelectTitle);
    select.SetText(kSelectText);
    if (select.DoModal() != IDOK || select.GetChosenName().empty()) return false;
    BackupProcess process(ModalOwner(), m_host);
    process.SetMode(BackupProcess::Mode::kRestore);
    process.SetFolder(select.GetDataFolder() + qv::tools::kFullBackupsFolder + "\\" + select.GetChosenName());
    if (process.DoModal() != IDOK) return false;
    m_host.ShowPlainMessage(m_hWnd, kRestartText, "Restart Required", MB_ICONEXCLAMATION | MB_OK);
    m_host.RestartWindows();
    return true;
}
