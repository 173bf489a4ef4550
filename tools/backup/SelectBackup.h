// SelectBackup: the window in which the user picks one of the stored full registry
// backups by its date. The choice is read when the user presses Finish; Finish with
// "< Select the date >" still chosen chooses nothing. Without a stored backup the user
// is told so and the window ends with IDCANCEL.
#pragma once

#include <string>
#include <vector>

#include "framework/Dialog.h"
#include "tools/common/ToolHost.h"

class SelectBackup : public CDialog {
  public:
    // The first entry of the date list, which names no backup.
    static constexpr char kPlaceholder[] = "< Select the date >";

    SelectBackup(CWnd* parent, qv::tools::ToolHost& host);

    void SetTitle(std::string title) { m_title = std::move(title); }
    void SetText(std::string text) { m_text = std::move(text); }
    // The backup chosen at Finish ("" for none).
    const std::string& GetChosenName() const { return m_chosen; }
    const std::string& GetDataFolder() const { return m_dataFolder; }
    // The names of the listed backups, in the order of the date list after its first entry.
    const std::vector<std::string>& GetNames() const { return m_names; }

    // Lists the stored backups; false when there are none.
    bool FillBackupList();

    BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    qv::tools::ToolHost& m_host;
    std::string m_title;
    std::string m_text;
    std::string m_chosen;
    std::string m_dataFolder;
    std::vector<std::string> m_names;
};
