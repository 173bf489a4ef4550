// StartupManagerDialog: the startup-program manager, a page of the main window. It
// lists the programs that Windows starts at logon from the Run keys of the machine
// and of the current user, shows the version details of the program in the selected
// row, switches checked entries off (their values move to the twin key "DisabledRun",
// where Windows does not look) and back on, and starts the selected program.
//
// The page changes nothing itself: each switch is "ToggleObject STARTUPPROG ..." (the
// machine's entries) or "ToggleObjectCurrentUser STARTUPPROG ..." (the user's),
// evaluated through the host's engine client. The same name in both hives gives two
// rows, each switching the value of its own hive.
#pragma once

#include <vector>

#include "tools/common/ToggleListPage.h"
#include "tools/startup/StartupEntries.h"

class StartupManagerDialog : public qv::tools::ToggleListPage {
  public:
    // The skinned buttons the main window gives the page, with their tool tips.
    static const PictureButtonEntry kPageButtons[];
    // Where the main window puts the list (page coordinates, pixels): as wide as the
    // texts above it, so the columns fit without scrolling.
    static constexpr RECT kListRect{27, 135, 707, 265};

    StartupManagerDialog(CWnd* container, qv::tools::ToolHost& host);

    // 324: starts the program the selected row names, alone (nothing when it names
    // none).
    void RunSelectedProgram();

    const std::vector<qv::tools::StartupEntry>& GetEntries() const { return m_entries; }

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    // Live list: the machine's Run values, then the user's; disabled list: the user's
    // "DisabledRun" values, then the machine's.
    void ShowModeTexts(Mode mode) override;
    void FillList(Mode mode) override;
    std::string EmptyText() const override { return "No startup programs were found."; }
    void ClearEntries() override { m_entries.clear(); }
    qv::tools::ToggleOutcome ToggleEntry(LPARAM data, bool on) override;
    std::string EntryLabel(LPARAM data) const override;
    std::string DetailsPath(int row) const override;

  private:
    void FillStartupList(HKEY root, const char* path);
    const qv::tools::StartupEntry* EntryOf(LPARAM data) const;

    std::vector<qv::tools::StartupEntry> m_entries;
};
