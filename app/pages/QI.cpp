#include "app/pages/QI.h"

#include "resources/ResourceIds.h"

namespace {

bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

}  // namespace

QI::QI(CWnd* container) : CSubDialog(IDD_QUARANTINE_PAGE, container) {}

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
    const int mode = m_viewMode;
    if (m_headerFlags[mode]) {
        const bool package = mode == kPackageView;
        if (HWND header = GetDlgItem(IDC_PAGE_HEADER_PICTURE))
            ::ShowWindow(header, package ? SW_SHOW : SW_HIDE);
        if (HWND header = GetDlgItem(IDC_PAGE_RESULTS_HEADER_PICTURE))
            ::ShowWindow(header, package ? SW_HIDE : SW_SHOW);
    }
    if (m_skins[mode]) SetBitmap(m_skins[mode]);
    const RECT& remove = m_removeRects[mode];
    if (HWND button = GetDlgItem(IDC_QUARANTINE_REMOVE); button && !IsEmpty(remove)) {
        ::MoveWindow(button, remove.left, remove.top, remove.right - remove.left, remove.bottom - remove.top,
                     TRUE);
    }
    for (int id : {IDC_QUARANTINE_VIEW, IDC_QUARANTINE_RESTORE}) {
        if (HWND button = GetDlgItem(id)) ::ShowWindow(button, mode == kPackageView ? SW_SHOW : SW_HIDE);
    }
    Invalidate();
}

void QI::OnShowWindow(BOOL show, UINT status) {
    // The button of the view on screen is the one this page disables.
    CSubDialog::SetNavButton(m_viewMode == kPackageView ? m_packageNavButton : m_ignoreNavButton);
    CSubDialog::OnShowWindow(show, status);
    if (show) ApplyView();
}
