#include "app/pages/QI.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "app/Settings.h"
#include "app/pages/DisplayPath.h"
#include "app/pages/PageHost.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/AnsiText.h"
#include "common/FileWalk.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "resources/ResourceIds.h"
#include "ui/SkinMessageDlg.h"

namespace {

constexpr char kNothingRestored[] =
    "No items were restored.\nCheck the packages you want to restore, then click Restore Checked.";
constexpr char kAllRestored[] = "The items were restored";
constexpr char kSelectPackage[] = "Please select a quarantine package first.";
// What an empty list says, by what it lists.
constexpr char kNoPackages[] = "No quarantined items were found.";
constexpr char kNoIgnoreItems[] = "No ignored items were found.";
constexpr char kNoRecords[] = "This package holds no items.";
constexpr char kServiceRemoves[] =
    "The checked packages stay in the quarantine: the engine service keeps it, and removes a package itself "
    "once all its items are restored.";

// The package view's own buttons, below its list (pixels): View Content and
// Restore Checked at its left, OK of the record view in View Content's place.
const ControlPlacement kLayout[] = {
    {IDC_QUARANTINE_VIEW, 35, 400, 150, 28},
    {IDC_QUARANTINE_RESTORE, 195, 400, 150, 28},
    {IDC_QUARANTINE_OK, 35, 400, 100, 28},
    {0, 0, 0, 0, 0},
};

bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// An ignore item "category|threat name|object": the object is everything after
// the second "|" (a registry value's name may hold one). Missing fields are empty.
void SplitIgnoreItem(const std::string& item, std::string fields[3]) {
    const std::size_t first = item.find('|');
    fields[0] = item.substr(0, first);
    if (first == std::string::npos) return;
    const std::size_t second = item.find('|', first + 1);
    fields[1] = item.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) fields[2] = item.substr(second + 1);
}

// "1 item" or "n items".
std::string Items(int count) {
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

// An engine command on the ignore item at `index`.
std::string IgnoreItemCommand(const char* command, int index) {
    return qv::bridge::BuildQuotedCommand({command, std::to_string(index)});
}

}  // namespace

QI::QI(CWnd* container, qv::app::PageHost& host) : CSubDialog(IDD_QUARANTINE_PAGE, container), m_host(host) {}

QI::~QI() = default;

std::string QI::QuarantineFolder() const {
    return m_host.GetEngineDataFolder() + "\\Quarantine";
}

bool QI::PackagesOfTheService() const {
    return m_host.GetEngineDataFolder() != m_host.GetDataFolder();
}

void QI::Message(const char* text, UINT style) {
    const HWND owner = m_host.GetOwnerWindow();
    qv::ui::SkinMessageBox(owner ? owner : m_hWnd, text, m_host.GetProductName().c_str(), style);
}

// --- set-up ---

void QI::SetNavButton(HWND button) {
    m_packageNavButton = button;
}

void QI::SetViewSkins(UINT packageView, UINT ignoreView) {
    m_skins[kPackageView] = packageView;
    m_skins[kIgnoreView] = ignoreView;
}

void QI::SetListRects(const RECT& ignoreView, const RECT& packageView) {
    m_listRects[kIgnoreView] = ignoreView;
    m_listRects[kPackageView] = packageView;
}

void QI::SetRemoveRects(const RECT& ignoreView, const RECT& packageView) {
    m_removeRects[kIgnoreView] = ignoreView;
    m_removeRects[kPackageView] = packageView;
}

void QI::SetHeaderFlags(bool ignoreView, bool packageView) {
    m_headerFlags[kIgnoreView] = ignoreView;
    m_headerFlags[kPackageView] = packageView;
}

BOOL QI::OnInitDialog() {
    CSubDialog::OnInitDialog();
    MoveControls(kLayout);
    m_list = std::make_unique<CMyList>();
    m_list->CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
                     m_listRects[kIgnoreView], m_hWnd, IDC_PAGE_LIST);
    m_list->SetExtendedStyle(m_list->GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                             LVS_EX_FULLROWSELECT);
    SetViewMode(kIgnoreView);
    ShowControl(IDC_QUARANTINE_OK, false);
    return TRUE;
}

void QI::OnDestroy() {
    if (m_list && m_list->GetSafeHwnd()) m_list->DestroyWindow();
    m_list.reset();
    CSubDialog::OnDestroy();
}

BOOL QI::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_QUARANTINE_REMOVE:
                OnRemoveChecked();
                return TRUE;
            case IDC_QUARANTINE_VIEW:
                ShowPackageItems();
                return TRUE;
            case IDC_QUARANTINE_RESTORE:
                OnRestoreChecked();
                return TRUE;
            case IDC_QUARANTINE_OK:
                LeaveRecordView();
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void QI::ShowControl(int id, bool show) {
    if (HWND control = GetDlgItem(id)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void QI::DeleteColumns() {
    if (!m_list) return;
    HWND header = ListView_GetHeader(m_list->GetSafeHwnd());
    for (int count = header ? Header_GetItemCount(header) : 0; count > 0; --count)
        m_list->DeleteColumn(count - 1);
}

void QI::SetColumns(std::initializer_list<std::pair<const char*, int>> columns) {
    DeleteColumns();
    int at = 0;
    for (const auto& [heading, width] : columns) m_list->InsertColumn(at++, heading, LVCFMT_LEFT, width);
}

std::vector<int> QI::CheckedRows() const {
    std::vector<int> rows;
    for (int row = 0, count = m_list ? m_list->GetItemCount() : 0; row < count; ++row)
        if (m_list->GetCheck(row)) rows.push_back(row);
    return rows;
}

// --- the views ---

void QI::SetViewMode(int mode) {
    if (mode != kIgnoreView && mode != kPackageView) return;
    const HWND before = m_viewMode == kPackageView ? m_packageNavButton : m_ignoreNavButton;
    m_viewMode = mode;
    if (!m_hWnd) return;
    if (IsWindowVisible()) {
        // The page stays on screen in the other view: its button is now the disabled one.
        const HWND now = mode == kPackageView ? m_packageNavButton : m_ignoreNavButton;
        if (before) ::EnableWindow(before, TRUE);
        CSubDialog::SetNavButton(now);
        if (now) ::EnableWindow(now, FALSE);
    }
    ApplyView();
}

void QI::ApplyView() {
    if (!m_list) return;
    const int mode = m_viewMode;
    const bool package = mode == kPackageView;
    m_recordView = false;
    if (m_headerFlags[mode]) {
        ShowControl(IDC_PAGE_HEADER_PICTURE, package);
        ShowControl(IDC_PAGE_RESULTS_HEADER_PICTURE, !package);
    }
    const RECT& list = m_listRects[mode];
    if (!IsEmpty(list))
        m_list->MoveWindow(list.left, list.top, list.right - list.left, list.bottom - list.top);
    ShowControl(IDC_QUARANTINE_OK, false);
    ShowControl(IDC_QUARANTINE_REMOVE, true);
    m_list->DeleteAllItems();
    if (m_skins[mode]) SetBitmap(m_skins[mode]);
    const RECT& remove = m_removeRects[mode];
    if (HWND button = GetDlgItem(IDC_QUARANTINE_REMOVE); button && !IsEmpty(remove)) {
        ::MoveWindow(button, remove.left, remove.top, remove.right - remove.left, remove.bottom - remove.top,
                     TRUE);
    }
    ShowControl(IDC_QUARANTINE_VIEW, package);
    ShowControl(IDC_QUARANTINE_RESTORE, package);
    if (package) {
        SetColumns({{"Package Name", 150}, {"Size", 75}, {"Items", 75}});
        LoadPackages();
    } else {
        SetColumns({{"Type", 75}, {"Category", 75}, {"Object", 75}, {"Location", 75}});
        FillIgnoreList();
    }
    Invalidate();
}

void QI::OnShowWindow(BOOL show, UINT status) {
    // The button of the view on screen is the one this page disables.
    CSubDialog::SetNavButton(m_viewMode == kPackageView ? m_packageNavButton : m_ignoreNavButton);
    CSubDialog::OnShowWindow(show, status);
    if (!m_list) return;
    HWND header = ListView_GetHeader(m_list->GetSafeHwnd());
    if (!show) {
        DeleteColumns();
    } else if (!header || Header_GetItemCount(header) == 0) {
        ApplyView();  // shown without a view button: the view of last time, read again
    }
}

void QI::FillIgnoreList() {
    if (!m_list) return;
    m_list->DeleteAllItems();
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine) return;
    const int count = engine->EvalInt("GetNumberIgnoreItems;");
    for (int i = 0; i < count; ++i) {
        std::string fields[3];
        SplitIgnoreItem(engine->EvalString(IgnoreItemCommand("GetIgnoreItem", i).c_str()), fields);
        // The object as the user knows it: a file's long name (the item keeps the engine's).
        const std::wstring place = qv::app::DisplayPath(fields[2]);
        const int row = m_list->InsertItem(m_list->GetItemCount(), fields[0].c_str());
        if (row < 0) continue;
        m_list->SetItemData(row, i);
        m_list->SetItemText(row, 1, fields[1].c_str());
        m_list->SetItemText(row, 2, qv::app::LastName(place).c_str());
        m_list->SetItemText(row, 3, place.c_str());
    }
    m_list->SetEmptyText(kNoIgnoreItems);
    m_list->FitColumns();
}

void QI::LoadPackages() {
    m_packages.clear();
    if (m_list) {
        m_list->DeleteAllItems();
        m_list->SetEmptyText(kNoPackages);
        m_list->FitColumns();
    }
    const std::string folder = QuarantineFolder();
    qv::walk::FolderSearch search(folder, "*");
    if (!search.Opened()) return;  // no quarantine yet
    std::vector<qv::app::QuarantinePackage> packages;
    int records = 0;
    qv::walk::WalkEntry found;
    while (search.Next(found)) {
        if (!found.IsFolder()) continue;
        qv::app::QuarantinePackage package;
        if (!qv::app::ReadQuarantinePackage(folder, found.Name(), package, m_host.GetLog())) {
            // Listed all the same, so the user sees it and may delete it.
            package = qv::app::QuarantinePackage{};
            package.name = found.Name();
        }
        records += static_cast<int>(package.records.size());
        packages.push_back(std::move(package));
    }
    if (search.Error() != ERROR_NO_MORE_FILES) return;
    m_packages = std::move(packages);
    if (m_list) {
        for (std::size_t i = 0; i < m_packages.size(); ++i) {
            const qv::app::QuarantinePackage& package = m_packages[i];
            const int row = m_list->InsertItem(m_list->GetItemCount(), package.name.c_str());
            if (row < 0) continue;
            m_list->SetItemText(row, 1, qv::app::FormatPackageSize(package.size).c_str());
            m_list->SetItemText(row, 2, std::to_string(package.records.size()).c_str());
            m_list->SetItemData(row, static_cast<LPARAM>(i));
        }
        m_list->FitColumns();
    }
    qv::app::WriteSetting(m_host.Settings(), qv::app::settings::kNumberQuarantine, records);
    m_host.RefreshHomePage();
}

void QI::ShowPackageItems() {
    if (!m_list) return;
    const int selected = static_cast<int>(m_list->SendMessage(LVM_GETSELECTIONMARK));
    if (selected < 0) {
        Message(kSelectPackage);
        return;
    }
    const std::size_t index = static_cast<std::size_t>(m_list->GetItemData(selected));
    if (index >= m_packages.size()) return;
    const qv::app::QuarantinePackage& package = m_packages[index];
    m_list->DeleteAllItems();
    SetColumns({{"Type", 70}, {"Name", 120}, {"Original Path", 400}});
    ShowControl(IDC_QUARANTINE_VIEW, false);
    ShowControl(IDC_QUARANTINE_RESTORE, false);
    ShowControl(IDC_QUARANTINE_REMOVE, false);
    ShowControl(IDC_QUARANTINE_OK, true);
    m_recordView = true;
    for (const qv::app::PackageRecord& record : package.records) {
        const int row = m_list->InsertItem(m_list->GetItemCount(), "");
        if (row < 0) continue;
        const RecordRow shown = ShownRecord(record);
        m_list->SetItemText(row, 0, shown.type.c_str());
        m_list->SetItemText(row, 1, shown.name.c_str());
        m_list->SetItemText(row, 2, shown.place.c_str());
    }
    m_list->SetEmptyText(kNoRecords);
    m_list->FitColumns();
}

// Each item by its original name and place, as the user knew it: a file by its
// long name, from the exact place its origin keeps when there is one; a
// removed line by its number in its file. A record that does not read as one
// is shown as it stands, by its item file.
QI::RecordRow QI::ShownRecord(const qv::app::PackageRecord& record) {
    RecordRow shown;
    if (!record.parsed) {
        shown.type = L"(unreadable)";
        shown.name = qv::WideFromAnsi(record.fileName.substr(0, record.fileName.find('.')) + ".qit");
        shown.place = record.read ? qv::WideFromAnsi(record.text) : L"(too large to read)";
        return shown;
    }
    shown.type = qv::WideFromAnsi(record.record.type);
    shown.place = record.widePath.empty() ? qv::app::DisplayPath(record.record.location)
                                          : qv::app::DisplayPath(record.widePath);
    shown.name = qv::app::LastName(shown.place);
    if (record.record.type == qv::kRecordLineInFile)
        shown.name = L"Line " + std::to_wstring(record.record.lineIndex + 1) + L" of " + shown.name;
    return shown;
}

void QI::LeaveRecordView() {
    if (!m_list) return;
    m_list->DeleteAllItems();
    ShowControl(IDC_QUARANTINE_VIEW, true);
    ShowControl(IDC_QUARANTINE_RESTORE, true);
    ShowControl(IDC_QUARANTINE_REMOVE, true);
    ShowControl(IDC_QUARANTINE_OK, false);
    m_recordView = false;
    SetColumns({{"Package Name", 150}, {"Size", 75}, {"Items in package", 75}});
    LoadPackages();
}

// --- restoring ---

std::string QI::RestoreQuestionText(int items, int packages) {
    const std::string of =
        packages == 1 ? "the checked package" : "the " + std::to_string(packages) + " checked packages";
    if (items == 1)
        return "Restore the item of " + of +
               "?\n\nIt was found as a threat by a scan. Restored, it is back where it was found and can do "
               "harm again.";
    return "Restore the " + std::to_string(items) + " items of " + of +
           "?\n\nThey were found as threats by a scan. Restored, they are back where they were found and "
           "can do harm again.";
}

void QI::OnRestoreChecked() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine || !m_list) return;
    std::vector<std::size_t> chosen;
    int items = 0;
    for (int row : CheckedRows()) {
        const std::size_t index = static_cast<std::size_t>(m_list->GetItemData(row));
        if (index >= m_packages.size()) continue;
        chosen.push_back(index);
        items += static_cast<int>(m_packages[index].records.size());
    }
    // What was found as a threat goes back only when the user says so, once;
    // No is the default.
    if (!chosen.empty()) {
        const std::string question = RestoreQuestionText(items, static_cast<int>(chosen.size()));
        const HWND owner = m_host.GetOwnerWindow();
        if (qv::ui::SkinMessageBox(owner ? owner : m_hWnd, question.c_str(), m_host.GetProductName().c_str(),
                                   MB_YESNO | MB_DEFBUTTON2) != IDYES)
            return;
    }
    LogMessage(m_host.GetLog(), "Restoring quarantined items:");
    engine->Eval("PreUnQuarantine;");
    std::vector<std::size_t> restoredWhole;
    RestoreCount total;
    for (std::size_t index : qv::app::NewestPackagesFirst(m_packages, chosen)) {
        const RestoreCount count = RestorePackage(index);
        total.restored += count.restored;
        total.kept += count.kept;
        if (count.kept == 0) restoredWhole.push_back(index);
    }
    engine->Eval("PostUnQuarantine;");
    // Only a package whose every record came back goes; the others keep what
    // is still in them. The service removes its packages itself.
    std::vector<std::string> wholeNames;
    for (std::size_t index : restoredWhole) {
        wholeNames.push_back(m_packages[index].name);
        if (!PackagesOfTheService()) DeletePackage(index);
    }
    // What is back is no longer removed: "Objects removed" counts what is removed now.
    if (total.restored > 0) {
        qv::app::SettingsStore& store = m_host.Settings();
        const int removed = qv::app::ReadSetting(store, qv::app::settings::kTotalRemove);
        qv::app::WriteSetting(store, qv::app::settings::kTotalRemove,
                              removed > total.restored ? removed - total.restored : 0);
    }
    LoadPackages();
    // A package whose items all came back but that is still there.
    std::string stays;
    int staying = 0;
    for (const qv::app::QuarantinePackage& package : m_packages)
        if (std::find(wholeNames.begin(), wholeNames.end(), package.name) != wholeNames.end())
            stays += (staying++ ? ", " : "") + package.name;
    if (chosen.empty()) {
        Message(kNothingRestored);
    } else if (total.kept == 0 && !stays.empty()) {
        const bool several = staying > 1;
        const std::string why = PackagesOfTheService()
                                    ? "another package still has a line of the same file out, or an item is "
                                      "still being added. The engine service removes a package once nothing "
                                      "needs it."
                                    : std::string(several ? "they" : "it") + " could not be deleted.";
        const std::string text = std::string(kAllRestored) + ".\n" +
                                 (several ? "The packages " : "The package ") + stays +
                                 (several ? " stay" : " stays") + " in the quarantine: " + why;
        Message(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    } else if (total.kept == 0) {
        Message(kAllRestored);
    } else {
        const std::string text = Items(total.restored) + (total.restored == 1 ? " was" : " were") +
                                 " restored.\n" + Items(total.kept) + " could not be restored and " +
                                 (total.kept == 1 ? "stays" : "stay") + " in the quarantine.";
        Message(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
}

QI::RestoreCount QI::RestorePackage(std::size_t index) {
    RestoreCount count;
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine || index >= m_packages.size()) return count;
    CLogFile* log = m_host.GetLog();
    const qv::app::QuarantinePackage& package = m_packages[index];
    const std::string folder = QuarantineFolder() + "\\" + package.name;
    for (const qv::app::PackageRecord* record : qv::app::RestoreOrder(package)) {
        const std::string item =
            folder + "\\" + (record->parsed ? qv::QuarantineItemName(record->record.number) : "");
        std::vector<std::string> words;
        if (!qv::app::UnQuarantineWords(*record, item, words)) {
            LogMessage(log, "\tKept %s\\%s: it is no record this program can restore.", package.name.c_str(),
                       record->fileName.c_str());
            ++count.kept;
            continue;
        }
        if (record->record.type == qv::kRecordRegistry) {
            LogMessage(log, "\tRegistry item: %s", item.c_str());
        } else {
            LogMessage(log, "\tType: %s File item: %s", record->record.type.c_str(), item.c_str());
        }
        const std::string command = qv::bridge::BuildQuotedCommand(words);
        if (!engine->EvalBool(command.c_str())) {
            LogMessage(log, "\tCould not unquarantine using: %s", command.c_str());
            ++count.kept;
            continue;
        }
        // The item is back: its record and origin go, so a later attempt on
        // this package does not send it again (the service marks it itself).
        if (PackagesOfTheService()) {
            ++count.restored;
            continue;
        }
        const int number = record->record.number;
        const std::string recordPath = folder + "\\" + qv::QuarantineRecordName(number);
        const std::string originPath = folder + "\\" + qv::QuarantineOriginName(number);
        if (!DeleteFileA(recordPath.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            LogMessage(log, "\tThe record %s of a restored item could not be deleted (error %lu).",
                       recordPath.c_str(), GetLastError());
            ++count.kept;
            continue;
        }
        DeleteFileA(originPath.c_str());
        ++count.restored;
    }
    return count;
}

// --- removing ---

void QI::OnRemoveChecked() {
    if (!m_list) return;
    LogMessage(m_host.GetLog(), "Removing items:");
    if (m_viewMode == kIgnoreView) {
        qv::bridge::IKYR* engine = m_host.GetEngine();
        if (!engine) return;
        // From the last row up: deleting an item moves the ones after it.
        const std::vector<int> rows = CheckedRows();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            const int index = static_cast<int>(m_list->GetItemData(*row));
            const std::string item = engine->EvalString(IgnoreItemCommand("GetIgnoreItem", index).c_str());
            LogMessage(m_host.GetLog(), "\tRemoving ignore item: %s", item.c_str());
            engine->Eval(IgnoreItemCommand("DeleteIgnoreItem", index).c_str());
        }
        m_host.SaveIgnoreList();
        FillIgnoreList();
        return;
    }
    if (PackagesOfTheService()) {
        if (!CheckedRows().empty()) Message(kServiceRemoves, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    for (int row : CheckedRows()) DeletePackage(static_cast<std::size_t>(m_list->GetItemData(row)));
    LoadPackages();
}

void QI::DeletePackage(std::size_t index) {
    if (index >= m_packages.size()) return;
    const std::string path = QuarantineFolder() + "\\" + m_packages[index].name;
    LogMessage(m_host.GetLog(), "Removing quarantined item: %s", path.c_str());
    if (path.size() > MAX_PATH) return;
    char from[MAX_PATH + 2] = {};
    std::memcpy(from, path.c_str(), path.size());  // ends in two NULs
    SHFILEOPSTRUCTA operation{};
    const HWND owner = m_host.GetOwnerWindow();
    operation.hwnd = owner ? owner : m_hWnd;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationA(&operation);
}
