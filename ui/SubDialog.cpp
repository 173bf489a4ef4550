#include "ui/SubDialog.h"

DWORD PatchPageStyle(int mode, DWORD style) {
    if (mode == kPagePopup) {
        if (!(style & WS_POPUP) || (style & WS_CHILD)) style = (style & ~(WS_POPUP | WS_CHILD)) | WS_POPUP;
    } else if (mode == kPageChild) {
        if ((style & WS_POPUP) || !(style & WS_CHILD)) {
            style = (style & ~(WS_POPUP | WS_CHILD | WS_BORDER)) | WS_CHILD;
        }
    }
    return style;
}

CSubDialog::CSubDialog(int templateId, CWnd* parent, SkinSource skin)
    : CPictureButtonDlg(templateId, parent, skin) {}

void CSubDialog::PreCreateDialog(DWORD& style, DWORD& exStyle) {
    CPictureButtonDlg::PreCreateDialog(style, exStyle);
    style = PatchPageStyle(m_pageMode, style);
}

void CSubDialog::AttachToContainer(PageContainer* container, int index) {
    m_container = container;
    m_pageIndex = index;
}

const PageButtonEntry* CSubDialog::FindPageButton(UINT id) const {
    auto found = m_pageButtons.find(id);
    return found == m_pageButtons.end() ? nullptr : &found->second;
}

void CSubDialog::AddPageButton(UINT id, int target, PageCallback before, PageCallback after) {
    PageButtonEntry entry{target, -1, -1};
    if (m_container) {
        entry.before = m_container->AddCallback(std::move(before));
        entry.after = m_container->AddCallback(std::move(after));
    }
    m_pageButtons[id] = entry;
}

bool CSubDialog::OnPageButton(UINT id) {
    if (!m_container) return false;
    const PageButtonEntry* entry = FindPageButton(id);
    if (!entry) return false;
    return m_container->RunPageButton(*this, *entry);
}

void CSubDialog::ClosePage(int result, int next) {
    if (!m_container || !m_container->HoldsPage(m_pageIndex, this)) {
        qv::framework::ThrowInvalidArgument("CSubDialog::ClosePage: the page is not attached");
    }
    if (next != -1) {
        m_container->SelectPage(next, false);
        if (m_pageMode == kPagePopup) {
            EndDialog(result);
            ShowWindow(SW_HIDE);
        }
        return;
    }
    if (m_pageMode == kPagePopup) {
        EndDialog(result);
        ShowWindow(SW_HIDE);
    } else {
        m_container->SelectPage(0, false);
    }
}

BOOL CSubDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    if (lParam && HIWORD(wParam) == 0 && HasPageButton(id)) return OnPageButton(id) ? TRUE : FALSE;
    return CPictureButtonDlg::OnCommand(wParam, lParam);
}

void CSubDialog::OnShowWindow(BOOL show, UINT status) {
    CPictureButtonDlg::OnShowWindow(show, status);
    if (m_navButton) ::EnableWindow(m_navButton, show ? FALSE : TRUE);
}
