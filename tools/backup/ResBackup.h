// ResBackup: the full registry backup page of the main window. The user chooses to
// make a backup of the registry hives or to restore one made before, and presses
// Next. A backup runs the engine's MakeRegistryBackup into a new folder below "Full
// Backups" and is listed for restore once it succeeded; a restore lets the user pick
// a backup by its date, runs the engine's RestoreRegistryBackup and, only when every
// hive was scheduled for replacement, tells the user and restarts Windows.
#pragma once

#include <string>

#include "tools/common/ToolHost.h"
#include "ui/SubDialog.h"

class ResBackup : public CSubDialog {
  public:
    // The skinned buttons the main window gives the page, with their tool tips.
    static const PictureButtonEntry kPageButtons[];
    ResBackup(CWnd* container, qv::tools::ToolHost& host);

    // 284: a backup when "make" is chosen, a restore when "restore" is; else nothing.
    void OnNext();
    // Names, folders, then the engine's backup in a BackupProcess window; true when
    // the backup was saved and listed.
    bool MakeFullBackup();
    // The choice of a backup, the engine's restore and, after a success, the restart
    // notice and the restart; true when a restore succeeded.
    bool RestoreFullBackup();

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Every control of the page is drawn on white.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;

  private:
    // The window the backup's windows are modal over.
    CWnd* ModalOwner();

    qv::tools::ToolHost& m_host;
};
