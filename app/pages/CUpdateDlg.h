// CUpdateDlg: the update page (page 12), a popup page that shows a waiting
// animation, runs the database update check the user asked for (with its
// messages, in the mode the setting "DownloadUpdates" gives a check by hand)
// once it has painted, and closes. The main window's update button also runs
// one of its own modally, without a parent.
#pragma once

#include "ui/PictureEx.h"
#include "ui/SubDialog.h"

namespace qv::app {
class PageHost;
}

class CUpdateDlg : public CSubDialog {
  public:
    // The check starts this long after the page shows, so it paints first.
    static constexpr UINT_PTR kCheckTimer = 1;
    static constexpr UINT kCheckDelayMs = 500;

    CUpdateDlg(CWnd* container, qv::app::PageHost& host);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    void OnTimer(UINT_PTR id) override;

  private:
    void Close();

    qv::app::PageHost& m_host;
    CPictureEx m_animation;
};
