#include "tools/common/ToggleListPage.h"

#include <commctrl.h>

#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "resources/ResourceIds.h"
#include "ui/SkinMessageDlg.h"

namespace qv::tools {

ToggleOutcome EvalToggle(qv::bridge::IKYR* engine, const char* command, const char* type, bool on,
                         const std::string& name) {
    if (!engine) return {false, "The engine is not running."};
    const std::string script = qv::bridge::BuildQuotedCommand({command, type, on ? "ON" : "OFF", name});
    if (engine->Eval(script.c_str()) == TCL_OK) return {true, std::string()};
    std::string message = engine->GetResult();
    if (message.empty()) message = "The engine could not make the change.";
    return {false, message};
}

ToggleListPage::ToggleListPage(int templateId, CWnd* container, ToolHost& host, int removeButton,
                               int restoreButton)
    : CSubDialog(templateId, container),
      m_host(host),
      m_removeButton(removeButton),
      m_restoreButton(restoreButton) {}

ToggleListPage::~ToggleListPage() = default;

void ToggleListPage::SetListRect(const RECT& rect) {
    m_listRect = rect;
    if (m_list && m_list->GetSafeHwnd())
        m_list->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void ToggleListPage::CreateList(std::unique_ptr<CMyList> list, const ListColumn* columns, int count) {
    m_list = std::move(list);
    m_list->CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
                     m_listRect, m_hWnd, kToolListId);
    m_list->SetExtendedStyle(m_list->GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                             LVS_EX_FULLROWSELECT);
    for (int i = 0; i < count; ++i)
        m_list->InsertColumn(i, columns[i].heading, LVCFMT_LEFT, columns[i].width);
}

void ToggleListPage::UseDetails() {
    m_hasDetails = true;
    FileDetails::SetLabels(*this);
}

void ToggleListPage::AddRow(const std::vector<std::string>& texts, LPARAM data) {
    if (!m_list) return;
    const int row = m_list->InsertItem(m_list->GetItemCount(), "");
    if (row < 0) return;
    for (size_t i = 0; i < texts.size(); ++i)
        m_list->SetItemText(row, static_cast<int>(i + 1), texts[i].c_str());
    m_list->SetItemData(row, data);
}

LPARAM ToggleListPage::RowData(int row) const {
    if (!m_list || row < 0 || row >= m_list->GetItemCount()) return -1;
    return m_list->GetItemData(row);
}

int ToggleListPage::SelectionMark() const {
    return m_list ? static_cast<int>(m_list->SendMessage(LVM_GETSELECTIONMARK)) : -1;
}

void ToggleListPage::ShowControl(int id, bool show) {
    if (HWND control = GetDlgItem(id)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void ToggleListPage::ShowLiveList() {
    if (m_hasDetails) m_details.Clear(*this);
    m_mode = Mode::kLive;
    ShowModeTexts(m_mode);
    SetDlgItemText(m_restoreButton, "Restore Items");
    ShowControl(m_removeButton, true);
    if (m_list) m_list->DeleteAllItems();
    ClearEntries();
    FillList(m_mode);
    if (m_list) {
        m_list->SetEmptyText(EmptyText());
        m_list->FitColumns();
    }
}

void ToggleListPage::ShowDisabledList() {
    if (m_hasDetails) m_details.Clear(*this);
    m_mode = Mode::kDisabled;
    ShowModeTexts(m_mode);
    SetDlgItemText(m_restoreButton, "Restore Checked");
    ShowControl(m_removeButton, false);
    if (m_list) m_list->DeleteAllItems();
    ClearEntries();
    FillList(m_mode);
    if (m_list) m_list->FitColumns();
    if (m_list && m_list->GetItemCount() == 0) {
        qv::ui::SkinMessageBox(m_hWnd, "No backups present for restore.", m_host.GetProductName().c_str(),
                               0x40);
        ShowLiveList();
    }
}

void ToggleListPage::ToggleCheckedRows(bool on) {
    if (!m_list) return;
    std::string failures;
    for (int row = 0; row < m_list->GetItemCount(); ++row) {
        if (!m_list->GetCheck(row)) continue;
        const LPARAM data = m_list->GetItemData(row);
        const ToggleOutcome outcome = ToggleEntry(data, on);
        if (outcome.ok) {
            m_list->DeleteItem(row);
            --row;
        } else {
            failures += "\r\n" + EntryLabel(data) + ": " + outcome.message;
        }
    }
    if (failures.empty()) return;
    const std::string text = "These entries could not be changed:" + failures;
    qv::ui::SkinMessageBox(m_hWnd, text.c_str(), m_host.GetProductName().c_str(), MB_OK | MB_ICONWARNING);
}

void ToggleListPage::OnRemove() {
    if (m_mode == Mode::kLive) ToggleCheckedRows(false);
}

void ToggleListPage::OnRestore() {
    if (m_mode == Mode::kLive) {
        ShowDisabledList();
        return;
    }
    ToggleCheckedRows(true);
    ShowLiveList();
}

void ToggleListPage::OnBack() {
    if (m_mode == Mode::kDisabled) {
        ShowLiveList();
    } else if (GetContainer()) {
        GetContainer()->SelectPage(0, false);
    }
}

BOOL ToggleListPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        const int id = LOWORD(wParam);
        if (id == m_removeButton) {
            OnRemove();
            return TRUE;
        }
        if (id == m_restoreButton) {
            OnRestore();
            return TRUE;
        }
        if (id == IDC_TOOL_CANCEL) {
            OnBack();
            return TRUE;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void ToggleListPage::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) {
        ShowLiveList();
        if (m_hasDetails) SetTimer(kDetailsTimer, 100);
    } else if (m_hasDetails) {
        KillTimer(kDetailsTimer);
    }
}

void ToggleListPage::OnTimer(UINT_PTR id) {
    if (id == kDetailsTimer && m_hasDetails) {
        const int row = SelectionMark();
        if (row >= 0 && row != m_details.GetShownRow()) m_details.ShowRow(*this, row, DetailsPath(row));
    }
    CSubDialog::OnTimer(id);
}

void ToggleListPage::OnDestroy() {
    if (m_hasDetails) KillTimer(kDetailsTimer);
    if (m_list && m_list->GetSafeHwnd()) {
        m_list->DeleteAllItems();
        m_list->DestroyWindow();
    }
    CSubDialog::OnDestroy();
}

}  // namespace qv::tools
