#include "tools/addremove/AddRemoveDialog.h"

#include "common/Handle.h"
#include "resources/ResourceIds.h"
#include "tools/common/RegistryListing.h"

const PictureButtonEntry AddRemoveDialog::kPageButtons[] = {
    {IDC_TOOL_CANCEL, 178, 179, 179, 0, 0, 0, 0, 0, "Close this dialog"},
    {IDC_ADD_REMOVE_REMOVE, 200, 201, 201, 0, 0, 0, 0, 0, "Remove selected programs"},
    {IDC_ADD_REMOVE_RESTORE, 202, 199, 199, 0, 0, 0, 0, 0, "Restore programs"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

namespace qv::tools {

std::vector<UninstallEntry> ReadUninstallEntries(const char* path) {
    std::vector<UninstallEntry> entries;
    for (const std::string& name : ReadSubkeyNames(HKEY_LOCAL_MACHINE, path)) {
        HKEY opened = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(path) + "\\" + name).c_str(), 0, KEY_READ,
                          &opened) != ERROR_SUCCESS)
            continue;
        const qv::RegKey key(opened);
        UninstallEntry entry{name, std::string(), std::string()};
        if (ReadStringValue(key.get(), "DisplayName", entry.displayName) &&
            ReadStringValue(key.get(), "UninstallString", entry.uninstallCommand))
            entries.push_back(std::move(entry));
    }
    return entries;
}

ToggleOutcome DisableAddRemoveEntry(qv::bridge::IKYR* engine, const std::string& key) {
    return EvalToggle(engine, "ToggleObject", "ADDREMOVEPROG", false, key);
}

ToggleOutcome EnableAddRemoveEntry(qv::bridge::IKYR* engine, const std::string& key) {
    return EvalToggle(engine, "ToggleObject", "ADDREMOVEPROG", true, key);
}

}  // namespace qv::tools

namespace {

constexpr char kNoteText[] =
    "Note: Removal of items below will prevent them from being displayed when you go to Add/Remove "
    "programs but will not remove the actual application from your PC.";
constexpr char kRestorePrompt[] = "\r\nSelect items to restore:";

// The note above the list and the buttons at the foot (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_TOOL_NOTE, 27, 100, 680, 40},
    {IDC_ADD_REMOVE_RESTORE, 27, 432, 150, 28},
    {IDC_ADD_REMOVE_REMOVE, 187, 432, 150, 28},
    {IDC_TOOL_CANCEL, 604, 432, 100, 28},
    {0, 0, 0, 0, 0},
};

const qv::tools::ListColumn kColumns[] = {{"Select", 50}, {"Program Name", 150}, {"Uninstall Path", 400}};

}  // namespace

AddRemoveDialog::AddRemoveDialog(CWnd* container, qv::tools::ToolHost& host)
    : ToggleListPage(IDD_ADD_REMOVE_PAGE, container, host, IDC_ADD_REMOVE_REMOVE, IDC_ADD_REMOVE_RESTORE) {}

BOOL AddRemoveDialog::OnInitDialog() {
    ToggleListPage::OnInitDialog();
    MoveControls(kPlacements);
    qv::tools::SetFieldText(*this, IDC_TOOL_NOTE, kNoteText);
    CreateList(std::make_unique<CMyList>(), kColumns, 3);
    return TRUE;
}

void AddRemoveDialog::ShowModeTexts(Mode mode) {
    qv::tools::SetFieldText(*this, IDC_TOOL_NOTE, mode == Mode::kLive ? kNoteText : kRestorePrompt);
}

void AddRemoveDialog::FillList(Mode mode) {
    const char* path = mode == Mode::kLive ? qv::tools::kUninstallKey : qv::tools::kDisabledUninstallKey;
    for (qv::tools::UninstallEntry& entry : qv::tools::ReadUninstallEntries(path)) {
        AddRow({entry.displayName, entry.uninstallCommand}, static_cast<LPARAM>(m_keys.size()));
        m_keys.push_back(std::move(entry.key));
        m_names.push_back(std::move(entry.displayName));
    }
}

qv::tools::ToggleOutcome AddRemoveDialog::ToggleEntry(LPARAM data, bool on) {
    if (data < 0 || static_cast<size_t>(data) >= m_keys.size())
        return {false, "The entry is no longer listed."};
    const std::string& key = m_keys[static_cast<size_t>(data)];
    return on ? qv::tools::EnableAddRemoveEntry(Host().GetEngine(), key)
              : qv::tools::DisableAddRemoveEntry(Host().GetEngine(), key);
}

std::string AddRemoveDialog::EntryLabel(LPARAM data) const {
    if (data < 0 || static_cast<size_t>(data) >= m_names.size()) return std::string();
    return m_names[static_cast<size_t>(data)];
}
