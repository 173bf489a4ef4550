// HomePageManagerDialog: the home page manager, a popup page of the main window. It
// shows the home page of the default web browser (Firefox's preferences when Firefox
// is the default browser, else Internet Explorer's start page) and lets the user
// replace it. A change that cannot be made is reported and leaves the page open.
#pragma once

#include <optional>
#include <string>

#include "tools/common/ToolHost.h"
#include "tools/homepage/HomePageStore.h"
#include "ui/SubDialog.h"

class HomePageManagerDialog : public CSubDialog {
  public:
    // The skinned buttons the main window gives the page, with their tool tips.
    static const PictureButtonEntry kPageButtons[];
    // What the default button puts into the address field (it is applied only when
    // the user applies it).
    static constexpr char kDefaultAddress[] = "https://www.google.com/";

    HomePageManagerDialog(CWnd* container, qv::tools::ToolHost& host);

    // The folder of the users' profiles that the Firefox files are looked for below,
    // in place of the one the registry names (tests point it at a scratch folder).
    void SetFirefoxProfilesRoot(std::string root) { m_profilesRoot = std::move(root); }

    // The home page of the default browser.
    std::string GetHomePage();
    // Sets it; a failure is reported over the page. True when it was set.
    bool SetHomePage(const std::string& address);

    // 1060: sets the address of the field; 1062: the same, then hides the page.
    bool OnApply();

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    // Shown: centred, with the warning to close Firefox when it is the default
    // browser, and the current home page in the field.
    void OnShowWindow(BOOL show, UINT status) override;

  private:
    std::string ProfilesRoot() const;
    void Close();

    qv::tools::ToolHost& m_host;
    std::optional<std::string> m_profilesRoot;
};
