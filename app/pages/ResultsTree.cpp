#include "app/pages/ResultsTree.h"

#include <shlwapi.h>

#include <memory>

#include "app/pages/DisplayPath.h"
#include "common/StringUtil.h"
#include "framework/Gdi.h"
#include "ui/HyperLink.h"

namespace qv::app {

namespace {

constexpr COLORREF kSpywareColour = RGB(255, 0, 0);

// The icon of an object row: 4 registry, 2 cookie, 3 existing file, 1 anything else.
int ObjectImage(const ScanResult& result) {
    if (StartsWithNoCase(result.location, "hkey_")) return 4;
    const std::string command = result.removal.substr(0, result.removal.find(' '));
    if (StartsWithNoCase(command, "QuarantineCookie") || StartsWithNoCase(command, "QuarantineFireFoxCookie"))
        return 2;
    if (PathFileExistsA(result.location.c_str()) && !PathIsDirectoryA(result.location.c_str())) return 3;
    return 1;
}

}  // namespace

void ResultsTree::Prepare(HIMAGELIST images) {
    m_tree.SetImageList(images, TVSIL_NORMAL);
    m_tree.ShowWindow(SW_HIDE);
    m_tree.SendMessage(TVM_SETINDENT, 25);
    // "View Threat Info" links: Arial at 8 points.
    const qv::framework::ClientDC screen(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
    m_linkFont.reset(
        CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, DEFAULT_QUALITY, 0, "Arial"));
}

void ResultsTree::Build(const std::vector<ScanResult>& results) {
    Clear();
    std::vector<std::string> categories;
    for (const ScanResult& result : results) {
        bool seen = false;
        for (const std::string& category : categories) seen = seen || category == result.category;
        if (!seen) categories.push_back(result.category);
    }
    for (const std::string& category : categories) BuildCategory(category, results);
    // Every object starts checked, so the first "Check/Uncheck All" unchecks.
    m_checkToggle = false;
}

void ResultsTree::BuildCategory(const std::string& category, const std::vector<ScanResult>& results) {
    HTREEITEM categoryItem = nullptr;
    for (size_t index = 0; index < results.size(); ++index) {
        const ScanResult& result = results[index];
        if (result.category != category) continue;
        if (!categoryItem) {
            categoryItem = m_tree.InsertItem(category.c_str(), 0, 0, TVI_ROOT, TVI_LAST);
            m_tree.SetItemBold(categoryItem);
            m_groups.push_back(ResultCategoryGroup{categoryItem, {}});
        }
        HTREEITEM nameItem = m_tree.GetChildItem(categoryItem);
        while (nameItem && m_tree.GetItemText(nameItem) != result.threatName)
            nameItem = m_tree.GetNextSiblingItem(nameItem);
        if (!nameItem) {
            nameItem = m_tree.InsertItem(result.threatName.c_str(), 0, 0, categoryItem, TVI_LAST);
            auto link = std::make_unique<CHyperLink>();
            if (link->CreateEx(0, "STATIC", "View Threat Info", WS_CHILD | SS_NOTIFY, RECT{0, 0, 100, 15},
                               m_tree, kLinkId)) {
                link->SetURL(std::to_string(index).c_str());
                link->SetLinkFont(m_linkFont.get());
                link->ModifyLinkStyle(
                    0, CHyperLink::kUnderline | CHyperLink::kHoverColour | CHyperLink::kFitToText);
                link->SetClickCallback(
                    [this](const std::string& address) {
                        if (m_openLink) m_openLink(address);
                    },
                    FALSE);
                m_tree.AttachItemWindow(nameItem, link.release(), TRUE);
            }
        }
        const int image = ObjectImage(result);
        HTREEITEM objectItem = m_tree.InsertItem(result.location.c_str(), image, image, nameItem, TVI_LAST);
        // The row shows the file's own long name; the result keeps the engine's.
        m_tree.SetItemText(objectItem, DisplayPath(result.location).c_str());
        if (EqualsNoCase(result.category, "spyware")) m_tree.SetItemTextColor(nameItem, kSpywareColour);
        m_tree.SetItemData(objectItem, index);
        m_groups.back().entries.push_back(ResultTreeEntry{nameItem, objectItem, static_cast<int>(index)});
        m_tree.Expand(nameItem, TVE_EXPAND);
        m_tree.Expand(objectItem, TVE_EXPAND);
    }
    if (categoryItem) {
        m_tree.Expand(categoryItem, TVE_EXPAND);
        m_tree.SetCheckRecursive(categoryItem, TRUE);
    }
}

void ResultsTree::Clear() {
    m_groups.clear();
    if (m_tree.GetSafeHwnd()) m_tree.DeleteAllItems();
}

void ResultsTree::RemoveChecked() {
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        for (auto entry = group->entries.begin(); entry != group->entries.end();) {
            if (entry->objectItem && m_tree.GetCheck(entry->objectItem)) {
                m_tree.DeleteItem(entry->objectItem);
                if (!m_tree.GetChildItem(entry->nameItem)) m_tree.DeleteItem(entry->nameItem);
                entry = group->entries.erase(entry);
            } else {
                ++entry;
            }
        }
        if (!m_tree.GetChildItem(group->categoryItem)) {
            m_tree.DeleteItem(group->categoryItem);
            group = m_groups.erase(group);
        } else {
            ++group;
        }
    }
    m_tree.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ResultsTree::ToggleAllChecks() {
    for (const ResultCategoryGroup& group : m_groups)
        m_tree.SetCheckRecursive(group.categoryItem, m_checkToggle ? TRUE : FALSE);
    m_checkToggle = !m_checkToggle;
}

std::vector<ResultTreeEntry> ResultsTree::CheckedEntries(std::size_t resultCount) const {
    std::vector<ResultTreeEntry> checked;
    for (const ResultCategoryGroup& group : m_groups) {
        for (const ResultTreeEntry& entry : group.entries) {
            if (!entry.objectItem || !m_tree.GetCheck(entry.objectItem)) continue;
            if (entry.resultIndex < 0 || static_cast<size_t>(entry.resultIndex) >= resultCount) continue;
            checked.push_back(entry);
        }
    }
    return checked;
}

}  // namespace qv::app
