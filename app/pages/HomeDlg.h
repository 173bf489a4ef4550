// CHomeDlg: the home page (page 0): the program's and the database's versions,
// the scan statistics of the settings, and the buttons that lead to the scan,
// the scheduler, the update check, the quarantine and ignore lists and the
// system tools. The tool buttons run the main window's page buttons of the
// same meaning.
#pragma once

#include "ui/DefaultDialog.h"

namespace qv::app {
class PageHost;
}

class CHomeDlg : public CDefaultDialog {
  public:
    CHomeDlg(CWnd* container, qv::app::PageHost& host);

    // Fills the version and statistics labels.
    void RefreshPage() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;

  private:
    void SelectScanPage();
    void RunMainPageButton(UINT id);
    void ResetStatistics();

    qv::app::PageHost& m_host;
};
