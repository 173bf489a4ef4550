#include "tools/backup/SelectBackup.h"

#include "resources/ResourceIds.h"
#include "tools/backup/BackupFiles.h"
#include "ui/SkinMessageDlg.h"

SelectBackup::SelectBackup(CWnd* parent, qv::tools::ToolHost& host)
    : CDialog(IDD_SELECT_BACKUP, parent), m_host(host) {}

BOOL SelectBackup::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(m_title.c_str());
    SetDlgItemText(IDC_SELECT_BACKUP_TEXT, m_text.c_str());
    if (!FillBackupList()) {
        qv::ui::SkinMessageBox(m_hWnd, "No backups present for restore.", m_host.GetProductName().c_str(),
                               0x40);
        EndDialog(IDCANCEL);
    }
    return TRUE;
}

bool SelectBackup::FillBackupList() {
    HWND dates = GetDlgItem(IDC_SELECT_BACKUP_DATES);
    m_names.clear();
    ::SendMessageA(dates, CB_RESETCONTENT, 0, 0);
    const LRESULT first = ::SendMessageA(dates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPlaceholder));
    ::SendMessageA(dates, CB_SETITEMDATA, static_cast<WPARAM>(first), -1);
    ::SendMessageA(dates, CB_SETCURSEL, static_cast<WPARAM>(first), 0);
    m_dataFolder = m_host.GetDataFolder();
    for (const qv::tools::StoredBackup& backup : qv::tools::ListBackups(m_dataFolder)) {
        const LRESULT item =
            ::SendMessageA(dates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(backup.label.c_str()));
        if (item < 0) continue;
        ::SendMessageA(dates, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(m_names.size()));
        m_names.push_back(backup.name);
    }
    return !m_names.empty();
}

void SelectBackup::OnOK() {
    HWND dates = GetDlgItem(IDC_SELECT_BACKUP_DATES);
    const LRESULT selected = ::SendMessageA(dates, CB_GETCURSEL, 0, 0);
    const LRESULT data =
        selected < 0 ? -1 : ::SendMessageA(dates, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
    m_chosen = data >= 0 && static_cast<size_t>(data) < m_names.size() ? m_names[static_cast<size_t>(data)]
                                                                       : std::string();
    EndDialog(IDOK);
}
