// CHomeDlg: the home page (page 0): the program's and the database's versions,
// the scan statistics of the settings, and the buttons that lead to the scan,
// the scheduler, the update check, the quarantine and ignore lists and the
// system tools. The tool buttons run the main window's page buttons of the
// same meaning.
#pragma once

#include "ui/DefaultDialog.h"

class CHomeDlg : public CDefaultDialog {
  public:
    explicit CHomeDlg(CWnd* container);

    void SetSchedulerPageIndex(int index) { m_schedulerPage = index; }
    void SetUpdatePageIndex(int index) { m_updatePage = index; }
    int GetSchedulerPageIndex() const { return m_schedulerPage; }
    int GetUpdatePageIndex() const { return m_updatePage; }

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

    int m_schedulerPage = -1;
    int m_updatePage = -1;
};
