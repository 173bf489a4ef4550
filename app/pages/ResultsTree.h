// ResultsTree: the results view of the scan page: a tree of category,
// threat-name and object rows over the result list, every object checked,
// with a "View Threat Info" link beside each threat name.
//
// Its index (ResultCategoryGroup, ResultTreeEntry) is what the quarantine run
// and the ignore command read: one group per category row in tree order, one
// entry per object row with the index of its ScanResult in the result list.
//
//   spyware                              <- category row (bold)
//     Keylogger.A   View Threat Info     <- threat-name row (red for spyware)
//       C:\klg.dll                       <- object row (item data: result index),
//                                           the file's long name (DisplayPath.h)
//       HKEY_LOCAL_MACHINE\SOFTWARE\Klg
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ScanResult.h"
#include "framework/Gdi.h"
#include "ui/VividTree.h"

// One object row of the results tree.
struct ResultTreeEntry {
    HTREEITEM nameItem = nullptr;    // its threat-name row
    HTREEITEM objectItem = nullptr;  // the object row (its item data is resultIndex)
    int resultIndex = -1;            // in the result list
};

// One category row and the objects below it, in tree order.
struct ResultCategoryGroup {
    HTREEITEM categoryItem = nullptr;
    std::vector<ResultTreeEntry> entries;
};

namespace qv::app {

class ResultsTree {
  public:
    // The id of the "View Threat Info" links (children of the tree).
    static constexpr int kLinkId = 0xFFFF;

    VividTree& Control() { return m_tree; }
    const std::vector<ResultCategoryGroup>& Groups() const { return m_groups; }
    std::vector<ResultCategoryGroup>& Groups() { return m_groups; }

    // Once the control's window exists: its icons and indent, the links' font.
    void Prepare(HIMAGELIST images);
    // A link's click calls `open` with the link's address (its result's index in decimal).
    void SetLinkHandler(std::function<void(const std::string&)> open) { m_openLink = std::move(open); }

    // Empties the tree and builds it from `results`: one category row per
    // category in the order of first appearance, every object checked.
    void Build(const std::vector<ScanResult>& results);
    // Empties the tree and its index.
    void Clear();
    // Deletes the checked object rows, then name and category rows left empty,
    // with their index entries.
    void RemoveChecked();
    // "Check/Uncheck All": unchecks every object the first time after a
    // Build, then checks, and so on.
    void ToggleAllChecks();
    // The entries of the checked object rows whose index names a result of a
    // list of `resultCount`, in tree order.
    std::vector<ResultTreeEntry> CheckedEntries(std::size_t resultCount) const;

  private:
    void BuildCategory(const std::string& category, const std::vector<ScanResult>& results);

    VividTree m_tree;
    std::vector<ResultCategoryGroup> m_groups;
    bool m_checkToggle = false;
    qv::framework::Font m_linkFont;
    std::function<void(const std::string&)> m_openLink;
};

}  // namespace qv::app
