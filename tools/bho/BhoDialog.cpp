#include "tools/bho/BhoDialog.h"

#include <commctrl.h>

#include "resources/ResourceIds.h"
#include "tools/common/RegistryListing.h"

const PictureButtonEntry BhoDialog::kPageButtons[] = {
    {IDC_TOOL_CANCEL, 178, 179, 179, 0, 0, 0, 0, 0, "Close this dialog"},
    {IDC_BHO_REMOVE, 200, 201, 201, 0, 0, 0, 0, 0, "Remove selected programs"},
    {IDC_BHO_RESTORE, 202, 199, 199, 0, 0, 0, 0, 0, "Restore programs"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

namespace qv::tools {

std::vector<BhoEntry> ReadBhoEntries(const char* path) {
    std::vector<BhoEntry> entries;
    for (const std::string& name : ReadSubkeyNames(HKEY_LOCAL_MACHINE, path)) {
        BhoEntry entry{name, std::string()};
        if (ReadStringValue(HKEY_CLASSES_ROOT, "CLSID\\" + name + "\\InprocServer32", "", entry.library))
            entries.push_back(std::move(entry));
    }
    return entries;
}

ToggleOutcome DisableBho(qv::bridge::IKYR* engine, const std::string& classId) {
    return EvalToggle(engine, "ToggleObject", "BHO", false, classId);
}

ToggleOutcome EnableBho(qv::bridge::IKYR* engine, const std::string& classId) {
    return EvalToggle(engine, "ToggleObject", "BHO", true, classId);
}

}  // namespace qv::tools

bool BhoList::OnReflectedNotify(NMHDR* header, LRESULT* result) {
    if (header->code == LVN_ITEMCHANGED) {
        *result = 0;
        return true;
    }
    return CMyList::OnReflectedNotify(header, result);
}

namespace {

constexpr char kIntroText[] =
    "Browser Helper Objects are objects that attach themselves to Internet Explorer, and start each time "
    "your browser is started. These items can include Internet Explorer add-ons such as toolbars. You can "
    "view "
    "details about each item by highlighting an entry below, including the company behind the BHO as well as "
    "the Product Name so you can make an informed decision on what you wish to remove.";
constexpr char kNoteText[] =
    "Note: Removal of items below will prevent them from running when you open Internet Explorer but will "
    "not remove the actual application from your PC.";
constexpr char kRestorePrompt[] = "\r\nSelect Item to Restore:";

// The texts above the list, the details below it and the buttons at the foot (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_TOOL_INTRO, 27, 60, 680, 60},
    {IDC_TOOL_NOTE, 27, 122, 680, 30},
    {IDC_TOOL_DETAIL_LABEL_FIRST, 27, 298, 100, 18},
    {IDC_TOOL_DETAIL_LABEL_FIRST + 1, 27, 318, 100, 18},
    {IDC_TOOL_DETAIL_LABEL_FIRST + 2, 27, 338, 100, 18},
    {IDC_TOOL_DETAIL_LABEL_FIRST + 3, 27, 358, 100, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST, 130, 298, 570, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST + 1, 130, 318, 570, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST + 2, 130, 338, 570, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST + 3, 130, 358, 570, 18},
    {IDC_BHO_RESTORE, 27, 432, 150, 28},
    {IDC_BHO_REMOVE, 187, 432, 150, 28},
    {IDC_TOOL_CANCEL, 604, 432, 100, 28},
    {0, 0, 0, 0, 0},
};

const qv::tools::ListColumn kColumns[] = {{"Select", 50}, {"BHO Path", 400}};

}  // namespace

BhoDialog::BhoDialog(CWnd* container, qv::tools::ToolHost& host)
    : ToggleListPage(IDD_BHO_PAGE, container, host, IDC_BHO_REMOVE, IDC_BHO_RESTORE) {}

BOOL BhoDialog::OnInitDialog() {
    ToggleListPage::OnInitDialog();
    MoveControls(kPlacements);
    UseDetails();
    CreateList(std::make_unique<BhoList>(), kColumns, 2);
    return TRUE;
}

void BhoDialog::ShowModeTexts(Mode mode) {
    const bool live = mode == Mode::kLive;
    qv::tools::SetFieldText(*this, IDC_TOOL_INTRO, live ? kIntroText : "");
    qv::tools::SetFieldText(*this, IDC_TOOL_NOTE, live ? kNoteText : kRestorePrompt);
}

void BhoDialog::FillList(Mode mode) {
    const char* path = mode == Mode::kLive ? qv::tools::kBhoKey : qv::tools::kDisabledBhoKey;
    for (qv::tools::BhoEntry& entry : qv::tools::ReadBhoEntries(path)) {
        AddRow({entry.library}, static_cast<LPARAM>(m_entries.size()));
        m_entries.push_back(std::move(entry));
    }
}

const qv::tools::BhoEntry* BhoDialog::EntryOf(LPARAM data) const {
    if (data < 0 || static_cast<size_t>(data) >= m_entries.size()) return nullptr;
    return &m_entries[static_cast<size_t>(data)];
}

qv::tools::ToggleOutcome BhoDialog::ToggleEntry(LPARAM data, bool on) {
    const qv::tools::BhoEntry* entry = EntryOf(data);
    if (!entry) return {false, "The entry is no longer listed."};
    return on ? qv::tools::EnableBho(Host().GetEngine(), entry->classId)
              : qv::tools::DisableBho(Host().GetEngine(), entry->classId);
}

std::string BhoDialog::EntryLabel(LPARAM data) const {
    const qv::tools::BhoEntry* entry = EntryOf(data);
    return entry ? entry->library : std::string();
}

std::string BhoDialog::DetailsPath(int row) const {
    const qv::tools::BhoEntry* entry = EntryOf(RowData(row));
    return entry ? entry->library : std::string();
}
