// CUpdateDlg: the update page (page 12), a popup page that shows a waiting
// animation and, five seconds after it shows, reports that no update is
// available and closes. The main window's update button also runs one of its
// own modally, without a parent.
#pragma once

#include "ui/PictureEx.h"
#include "ui/SubDialog.h"

class CUpdateDlg : public CSubDialog {
  public:
    static constexpr UINT_PTR kReportTimer = 1;
    static constexpr UINT kReportDelayMs = 5000;

    explicit CUpdateDlg(CWnd* container);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    void OnTimer(UINT_PTR id) override;

  private:
    void Close();

    CPictureEx m_animation;
};
