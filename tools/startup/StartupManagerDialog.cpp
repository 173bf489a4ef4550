#include "tools/startup/StartupManagerDialog.h"

#include "resources/ResourceIds.h"

const PictureButtonEntry StartupManagerDialog::kPageButtons[] = {
    {IDC_TOOL_CANCEL, 178, 179, 179, 0, 0, 0, 0, 0, "Close this dialog"},
    {IDC_STARTUP_REMOVE, 200, 201, 201, 0, 0, 0, 0, 0, "Remove selected programs"},
    {IDC_STARTUP_RESTORE, 202, 199, 199, 0, 0, 0, 0, 0, "Restore programs"},
    {IDC_STARTUP_RUN, 204, 203, 203, 0, 0, 0, 0, 0, "Run selected program"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

using qv::tools::StartupEntry;

namespace {

constexpr char kIntroText[] =
    "Startup Programs are applications that run each time you start your computer. You can view details "
    "about each item by highlighting an entry below, including the company behind the application as well as "
    "the Product Name so you can make an informed decision on what you wish to remove.";
constexpr char kNoteText[] =
    "Note: Removal of items below will prevent them from running when you start your computer but will not "
    "remove the actual application from your PC.";
constexpr char kRestorePrompt[] = "\r\nSelect Item to Restore:";

// The texts above the list, the details below it and the buttons at the foot (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_TOOL_INTRO, 27, 62, 680, 44},
    {IDC_TOOL_NOTE, 27, 106, 680, 28},
    {IDC_TOOL_DETAIL_LABEL_FIRST, 27, 278, 100, 18},
    {IDC_TOOL_DETAIL_LABEL_FIRST + 1, 27, 298, 100, 18},
    {IDC_TOOL_DETAIL_LABEL_FIRST + 2, 27, 318, 100, 18},
    {IDC_TOOL_DETAIL_LABEL_FIRST + 3, 27, 338, 100, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST, 130, 278, 570, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST + 1, 130, 298, 570, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST + 2, 130, 318, 570, 18},
    {IDC_TOOL_DETAIL_VALUE_FIRST + 3, 130, 338, 570, 18},
    {IDC_STARTUP_RESTORE, 27, 432, 150, 28},
    {IDC_STARTUP_REMOVE, 187, 432, 150, 28},
    {IDC_STARTUP_RUN, 347, 432, 150, 28},
    {IDC_TOOL_CANCEL, 604, 432, 100, 28},
    {0, 0, 0, 0, 0},
};

const qv::tools::ListColumn kColumns[] = {{"Select", 40}, {"Program Name", 150}, {"Run Path", 400}};

}  // namespace

StartupManagerDialog::StartupManagerDialog(CWnd* container, qv::tools::ToolHost& host)
    : ToggleListPage(IDD_STARTUP_PAGE, container, host, IDC_STARTUP_REMOVE, IDC_STARTUP_RESTORE) {}

BOOL StartupManagerDialog::OnInitDialog() {
    ToggleListPage::OnInitDialog();
    MoveControls(kPlacements);
    UseDetails();
    CreateList(std::make_unique<CMyList>(), kColumns, 3);
    return TRUE;
}

BOOL StartupManagerDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_STARTUP_RUN) {
        RunSelectedProgram();
        return TRUE;
    }
    return ToggleListPage::OnCommand(wParam, lParam);
}

void StartupManagerDialog::ShowModeTexts(Mode mode) {
    const bool live = mode == Mode::kLive;
    qv::tools::SetFieldText(*this, IDC_TOOL_INTRO, live ? kIntroText : "");
    qv::tools::SetFieldText(*this, IDC_TOOL_NOTE, live ? kNoteText : kRestorePrompt);
    ShowControl(IDC_STARTUP_RUN, live);
}

void StartupManagerDialog::FillList(Mode mode) {
    if (mode == Mode::kLive) {
        FillStartupList(HKEY_LOCAL_MACHINE, qv::tools::kRunKey);
        FillStartupList(HKEY_CURRENT_USER, qv::tools::kRunKey);
    } else {
        FillStartupList(HKEY_CURRENT_USER, qv::tools::kDisabledRunKey);
        FillStartupList(HKEY_LOCAL_MACHINE, qv::tools::kDisabledRunKey);
    }
}

void StartupManagerDialog::FillStartupList(HKEY root, const char* path) {
    for (StartupEntry& entry : qv::tools::ReadStartupEntries(root, path)) {
        m_entries.push_back(std::move(entry));
        const StartupEntry& added = m_entries.back();
        AddRow({added.name, added.commandLine}, static_cast<LPARAM>(m_entries.size() - 1));
    }
}

const StartupEntry* StartupManagerDialog::EntryOf(LPARAM data) const {
    if (data < 0 || static_cast<size_t>(data) >= m_entries.size()) return nullptr;
    return &m_entries[static_cast<size_t>(data)];
}

qv::tools::ToggleOutcome StartupManagerDialog::ToggleEntry(LPARAM data, bool on) {
    const StartupEntry* entry = EntryOf(data);
    if (!entry) return {false, "The entry is no longer listed."};
    const char* command = entry->root == HKEY_LOCAL_MACHINE ? "ToggleObject" : "ToggleObjectCurrentUser";
    return qv::tools::EvalToggle(Host().GetEngine(), command, "STARTUPPROG", on, entry->name);
}

std::string StartupManagerDialog::EntryLabel(LPARAM data) const {
    const StartupEntry* entry = EntryOf(data);
    return entry ? entry->name : std::string();
}

std::string StartupManagerDialog::DetailsPath(int row) const {
    const StartupEntry* entry = EntryOf(RowData(row));
    return entry ? qv::tools::ResolveProgramPath(qv::tools::ProgramOfCommand(entry->commandLine))
                 : std::string();
}

void StartupManagerDialog::RunSelectedProgram() {
    const int row = SelectionMark();
    if (row < 0) return;
    const std::string program = DetailsPath(row);
    if (program.empty()) return;
    Host().StartProgram(program, "\"" + program + "\"");
}
