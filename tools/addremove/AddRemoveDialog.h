// AddRemoveDialog: the Add/Remove Programs editor, a page of the main window. It lists
// the programs that the Windows "Add/Remove Programs" list shows (subkeys of the
// machine's Uninstall key with a display name and an uninstall command), hides checked
// ones from that list (their keys move whole to "DisabledUninstall") and brings them
// back, each through the engine's "ToggleObject ADDREMOVEPROG ...".
#pragma once

#include <string>
#include <vector>

#include "tools/common/ToggleListPage.h"

namespace qv::tools {

constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kDisabledUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledUninstall";

// One listed program: its key's name, display name and uninstall command.
struct UninstallEntry {
    std::string key;
    std::string displayName;
    std::string uninstallCommand;
};

// The subkeys of HKEY_LOCAL_MACHINE\path that have both a "DisplayName" and an
// "UninstallString" (string values of any length), in the registry's order; every key
// is opened for reading only.
std::vector<UninstallEntry> ReadUninstallEntries(const char* path);

// The scripts that hide and bring back the entry of `key`.
ToggleOutcome DisableAddRemoveEntry(qv::bridge::IKYR* engine, const std::string& key);
ToggleOutcome EnableAddRemoveEntry(qv::bridge::IKYR* engine, const std::string& key);

}  // namespace qv::tools

class AddRemoveDialog : public qv::tools::ToggleListPage {
  public:
    // The skinned buttons the main window gives the page, with their tool tips.
    static const PictureButtonEntry kPageButtons[];
    // Where the main window puts the list (page coordinates, pixels): as wide as the
    // texts above it, so the columns fit without scrolling.
    static constexpr RECT kListRect{27, 149, 707, 330};

    AddRemoveDialog(CWnd* container, qv::tools::ToolHost& host);

    // The key names of the rows, by item data.
    const std::vector<std::string>& GetKeys() const { return m_keys; }

    BOOL OnInitDialog() override;

  protected:
    void ShowModeTexts(Mode mode) override;
    void FillList(Mode mode) override;
    std::string EmptyText() const override { return "No Add/Remove Programs entries were found."; }
    void ClearEntries() override {
        m_keys.clear();
        m_names.clear();
    }
    qv::tools::ToggleOutcome ToggleEntry(LPARAM data, bool on) override;
    std::string EntryLabel(LPARAM data) const override;

  private:
    std::vector<std::string> m_keys;
    std::vector<std::string> m_names;  // display names, for messages
};
