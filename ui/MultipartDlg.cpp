#include "ui/MultipartDlg.h"

#include "common/DiagnosticLog.h"
#include "framework/Menu.h"

CMultipartDlg::CMultipartDlg(int templateId, CWnd* parent) : CSubDialog(templateId, parent) {
    SetPageMode(kPagePopup);
}

int CMultipartDlg::AddPage(CSubDialog* page, PageCallback enter, PageCallback leave) {
    if (!page) qv::framework::ThrowInvalidArgument("CMultipartDlg::AddPage: no page");
    int enterIndex = AddCallback(std::move(enter));
    int leaveIndex = AddCallback(std::move(leave));
    page->SetPageCallbacks(enterIndex, leaveIndex);
    int index = static_cast<int>(m_pages.size());
    m_pages.push_back(page);
    page->AttachToContainer(this, index);
    if (page->GetSafeHwnd()) page->ShowWindow(SW_HIDE);
    return index;
}

int CMultipartDlg::FindPage(const CSubDialog* page) const {
    if (!page) return -1;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i] == page) return static_cast<int>(i);
    }
    return -1;
}

CSubDialog* CMultipartDlg::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

bool CMultipartDlg::HoldsPage(int index, const CSubDialog* page) const {
    return page && GetPage(index) == page;
}

int CMultipartDlg::AddCallback(PageCallback callback) {
    if (!callback) return -1;
    m_callbacks.push_back(std::move(callback));
    return static_cast<int>(m_callbacks.size()) - 1;
}

int CMultipartDlg::InvokeCallback(int index, CSubDialog* page, int value) {
    if (index < 0 || index >= static_cast<int>(m_callbacks.size())) {
        qv::framework::ThrowInvalidArgument("CMultipartDlg::InvokeCallback: no such callback");
    }
    // A copy: the callback may register further callbacks while it runs.
    PageCallback callback = m_callbacks[static_cast<size_t>(index)];
    return callback(page ? *page : *this, value);
}

bool CMultipartDlg::Redirect(int index) {
    // Every redirect names a page; a chain longer than the number of pages has
    // come round to a page it passed already and would never end.
    if (m_redirects >= GetPageCount()) {
        qv::diag::Log("Page switch refused: the page callbacks redirect in a cycle (to page %d)", index);
        return false;
    }
    ++m_redirects;
    struct Unwind {
        int& count;
        ~Unwind() { --count; }
    } unwind{m_redirects};
    return SelectPage(index, false);
}

bool CMultipartDlg::SelectPage(int index, bool forced) {
    if (index < 0 || index >= GetPageCount()) return false;
    int current = FindPage(m_current);
    if (index == current) return false;
    CSubDialog* page = m_pages[static_cast<size_t>(index)];
    if (!forced) {
        if (current != -1 && m_current->GetLeaveCallback() != -1) {
            int r = InvokeCallback(m_current->GetLeaveCallback(), nullptr, index);
            if (r == -1) return false;
            if (r != index) return Redirect(r);
        }
        if (page->GetEnterCallback() != -1) {
            int r = InvokeCallback(page->GetEnterCallback(), nullptr, index);
            if (r == -1) return false;
            if (r != index) return Redirect(r);
        }
    }
    if (page->GetPageMode() == kPagePopup) {
        page->ShowWindow(SW_SHOW);
        return true;
    }
    if (m_current) m_current->ShowWindow(SW_HIDE);
    m_current = page;
    page->MoveWindow(m_pageRect.left, m_pageRect.top, m_pageRect.right - m_pageRect.left,
                     m_pageRect.bottom - m_pageRect.top, TRUE);
    page->ShowWindow(SW_SHOW);
    return true;
}

void CMultipartDlg::AddPageButton(UINT id, int target, PageCallback before, PageCallback after) {
    m_ownPageButtons[id] =
        PageButtonEntry{target, AddCallback(std::move(before)), AddCallback(std::move(after))};
}

bool CMultipartDlg::OnPageButton(UINT id) {
    auto found = m_ownPageButtons.find(id);
    if (found == m_ownPageButtons.end()) return false;
    return RunPageButton(*this, found->second);
}

bool CMultipartDlg::RunPageButton(CSubDialog& owner, const PageButtonEntry& entry) {
    int previous = GetCurrentPageIndex();
    int target = entry.target;
    if (entry.before != -1) {
        target = InvokeCallback(entry.before, &owner, entry.target);
        if (target == -1) return false;
    }
    if (!SelectPage(target, false)) return false;
    if (entry.after != -1) {
        int r = InvokeCallback(entry.after, &owner, entry.target);
        // Going back needs a page to go back to.
        if (r == -1 && previous != -1) SelectPage(previous, true);
    }
    return true;
}

bool CMultipartDlg::ShowButtonMenu(UINT id) {
    auto found = m_menuButtons.find(id);
    if (found == m_menuButtons.end()) return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    CMenu menu;
    if (!menu.LoadMenu(found->second.menuId)) return true;  // a menu that does not load shows nothing
    SetForegroundWindow();
    HMENU shown = found->second.submenu == -1 ? menu.get() : menu.GetSubMenu(found->second.submenu).get();
    if (shown) TrackPopupMenu(shown, 0, cursor.x, cursor.y, 0, m_hWnd, nullptr);
    return true;
}

BOOL CMultipartDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == 0) {
        auto listener = m_listeners.find(id);
        if (listener != m_listeners.end() && listener->second) listener->second->OnCommand(id);
        if (lParam) {
            if (m_ownPageButtons.count(id)) return OnPageButton(id) ? TRUE : FALSE;
            if (m_menuButtons.count(id)) return ShowButtonMenu(id) ? TRUE : FALSE;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

LRESULT CMultipartDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MULTIPART_SELECTPAGE:
            return SelectPage(static_cast<int>(wParam), false) ? TRUE : FALSE;
        case WM_MULTIPART_CALLBACK:
            return InvokeCallback(static_cast<int>(wParam), nullptr, static_cast<int>(lParam));
        default:
            return CSubDialog::WindowProc(message, wParam, lParam);
    }
}
