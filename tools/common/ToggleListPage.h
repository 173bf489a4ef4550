// ToggleListPage: what the startup-program, Add/Remove and browser-helper pages share.
// Each page lists entries of the registry in a check-box list (id 340) and has two
// modes: the live list, whose checked entries the user switches off, and the disabled
// list (reached through the page's restore button), whose checked entries the user
// switches back on. Every switch is one ToggleObject command of the engine (or the
// program's ToggleObjectCurrentUser), evaluated through the host's engine client.
//
//   show page ----------------> live list --(restore button)--> disabled list
//   back, a restore, or an empty disabled list ("No backups present for restore.")
//   lead back to the live list; back from the live list leads to the home page.
//
// A row's item data is the index of its entry in the page's vector; the vector is
// emptied with the list, and rows that go leave the other rows' indexes valid. A row
// whose switch failed stays in the list, and the user is told which entries failed
// and why (the engine's message). Pages with version details show those of the
// selected row's file, looked at every 100 ms while the page is visible. After every
// fill the columns fit their headings and content (a cell still too narrow shows its
// text in a tooltip), and an empty list says that none were found.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/common/FileDetails.h"
#include "tools/common/PageText.h"
#include "tools/common/ToolHost.h"
#include "ui/MyList.h"
#include "ui/SubDialog.h"

namespace qv::tools {

// The list control's id on every tool page.
constexpr int kToolListId = 340;

// One column of a page's list: heading and width in pixels.
struct ListColumn {
    const char* heading;
    int width;
};

// The outcome of one switch: success, or the engine's message.
struct ToggleOutcome {
    bool ok = false;
    std::string message;
};

// Evaluates `<command> <type> <ON|OFF> "<name>";` (the name escaped for Tcl) through
// `engine` on this thread. Success is the Tcl code TCL_OK; otherwise the outcome
// carries the interpreter's result, or a message of its own without an engine.
ToggleOutcome EvalToggle(qv::bridge::IKYR* engine, const char* command, const char* type, bool on,
                         const std::string& name);

class ToggleListPage : public CSubDialog {
  public:
    enum class Mode { kLive, kDisabled };
    static constexpr UINT_PTR kDetailsTimer = 1;

    // `removeButton` switches checked entries off, `restoreButton` leads to the
    // disabled list and switches its checked entries on; the back button is 1161.
    ToggleListPage(int templateId, CWnd* container, ToolHost& host, int removeButton, int restoreButton);
    ~ToggleListPage() override;

    // Stores the rectangle (page coordinates, pixels) and moves the list into it.
    void SetListRect(const RECT& rect);
    Mode GetMode() const { return m_mode; }
    // The list (null before the page's window exists).
    CMyList* GetList() const { return m_list.get(); }
    const FileDetails& GetDetails() const { return m_details; }

    // The live list, read afresh.
    void ShowLiveList();
    // The remove button: switches the checked entries off; the rows of those that
    // moved go. The list is not read again.
    void OnRemove();
    // The restore button: in the live list, the disabled list (or, when it is empty,
    // "No backups present for restore." and the live list again); in the disabled
    // list, switches the checked entries back on and shows the live list.
    void OnRestore();
    // The back button: the live list from the disabled list, else the home page.
    void OnBack();

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    // --- what each page fills in ---
    // The page's texts and buttons of `mode`.
    virtual void ShowModeTexts(Mode mode) = 0;
    // Appends the entries of `mode` to the page's vector and the list (AddRow).
    virtual void FillList(Mode mode) = 0;
    // What the list says while it has no rows in the live list ("None ... were
    // found."); the disabled list never shows empty.
    virtual std::string EmptyText() const = 0;
    virtual void ClearEntries() = 0;
    // Switches the entry of `data` off or on.
    virtual ToggleOutcome ToggleEntry(LPARAM data, bool on) = 0;
    // How the failure message names the entry of `data`.
    virtual std::string EntryLabel(LPARAM data) const = 0;
    // The file whose details row `row` shows ("" shows "<Not available>").
    virtual std::string DetailsPath(int row) const { return std::string(); }

    // Creates the list with id 340 in the list rectangle: a report list with grid
    // lines, check boxes and whole-row selection; the first column holds only the
    // check box. `list` is the control object to use.
    void CreateList(std::unique_ptr<CMyList> list, const ListColumn* columns, int count);
    // The page shows version details: the labels get their texts, and the details
    // timer runs while the page is visible.
    void UseDetails();
    // Appends a row: empty first column, `texts` in the columns after it, `data` as
    // its item data.
    void AddRow(const std::vector<std::string>& texts, LPARAM data);
    // The row's item data, or -1.
    LPARAM RowData(int row) const;
    // The list's selection mark (LVM_GETSELECTIONMARK), -1 for none.
    int SelectionMark() const;
    // Shows or hides the page's control `id`.
    void ShowControl(int id, bool show);
    ToolHost& Host() const { return m_host; }

    void OnShowWindow(BOOL show, UINT status) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

  private:
    void ShowDisabledList();
    void ToggleCheckedRows(bool on);

    ToolHost& m_host;
    int m_removeButton;
    int m_restoreButton;
    std::unique_ptr<CMyList> m_list;
    RECT m_listRect{0, 0, 0, 0};
    Mode m_mode = Mode::kLive;
    bool m_hasDetails = false;
    FileDetails m_details;
};

}  // namespace qv::tools
