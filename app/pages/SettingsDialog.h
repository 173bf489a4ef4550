// SettingsDialog: the settings page (page 4): what a scan looks at, logging,
// updates, the start with Windows and the upload opt-in. Its controls mirror
// the settings store (app/Settings.h): they are loaded each time the page
// shows and saved each time it hides or is destroyed, and once at creation, so
// every start of the program brings the autostart value in step with
// "Startup".
//
// The autostart value is HKEY_CURRENT_USER\...\CurrentVersion\Run, value named
// by the product, data "\"<module folder>\<product>.exe\" -boot": the path is
// quoted, so a folder with blanks ("C:\Program Files\...") is not taken for a
// program of its first word.
#pragma once

#include <string>

#include "framework/Gdi.h"
#include "ui/SubDialog.h"

namespace qv::app {
class PageHost;
}

class SettingsDialog : public CSubDialog {
  public:
    SettingsDialog(CWnd* container, qv::app::PageHost& host);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Store -> controls: logging by "LogActivities", the check boxes, the
    // component set-up (which may ask the upload question), the upload box,
    // the update radio buttons.
    void LoadControls();
    // Controls -> store: the autostart value, the check boxes in their order,
    // "ScanUpload" only once the question has been answered, logging, the
    // update mode.
    void SaveControls();

    // The autostart value's data for the program in `moduleFolder`.
    static std::string AutostartCommand(const std::string& moduleFolder, const std::string& productName);

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    void OnDestroy() override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  private:
    void WriteAutostartValue(bool on);
    void CheckForUpdates();
    void ShowLogFiles();
    void ExplainUploads();
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    void EnableLogging();

    qv::app::PageHost& m_host;
};
