// ScanLocations: the scan-locations page (page 2): a check-box tree of the
// machine's drives and folders, and "Start Scan" for the checked ones.
//
// "Start Scan" hands the checked folders to the engine ("ClearSelectedFolders;"
// and one `SelectFolder "<path>";` each, the path escaped) and shows the scan
// page, whose scan then covers only those folders. While the scan page's
// worker still runs (the host says so), the engine's folders are left alone
// and the running scan is shown.
//
// While the page shows, a poll (200 ms) follows the "Drives" root's check box:
// checking it checks everything, clearing it clears everything.
//
// The folders of the last "Start Scan" are kept in the settings (ScanFolders)
// and checked again when the page first shows (after the tree's first paint,
// which clears every box) in a later run of the program.
#pragma once

#include <string>
#include <vector>

#include "ui/DirTreeCtrl.h"
#include "ui/SubDialog.h"

namespace qv::app {
class PageHost;
}

class ScanLocations : public CSubDialog {
  public:
    static constexpr UINT_PTR kRootPollTimer = 1;
    static constexpr UINT kRootPollPeriodMs = 200;

    ScanLocations(CWnd* container, qv::app::PageHost& host);

    // "Start Scan": the checked folders go to the engine, then the scan page shows.
    void StartFolderScan();
    // One tick of the root's poll (the first checks the kept folders again).
    void PollRoot();

    CDirTreeCtrl& Tree() { return m_tree; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    void OnTimer(UINT_PTR id) override;

  private:
    qv::app::PageHost& m_host;
    CDirTreeCtrl m_tree;
    BOOL m_rootChecked = FALSE;  // the root's state at the last poll
    bool m_foldersRestored = false;
};
