#include "app/pages/CQuarantineProgressDlg.h"

#include <cstdio>

#include "resources/ResourceIds.h"

CQuarantineProgressDlg::CQuarantineProgressDlg(ProgressWorker worker, void* userData, HWND parent)
    : CProgressThreadDlg(std::move(worker), userData, parent) {}

std::string CQuarantineProgressDlg::CountText(const char* detail, int position, int low, int high) {
    char count[64];
    std::snprintf(count, sizeof count, "%u/%u", static_cast<unsigned>(position),
                  static_cast<unsigned>(high) - static_cast<unsigned>(low));
    return std::string(detail) + "\n" + count + kCountSuffix;
}

BOOL CQuarantineProgressDlg::OnInitDialog() {
    CProgressThreadDlg::OnInitDialog();
    m_statusLabel.SetWindowText(kStatusText);
    m_detailLabel.SetWindowText(kDetailText);
    return FALSE;  // the Cancel button has the focus
}

void CQuarantineProgressDlg::ShowCount() {
    const char* detail = IsCancelled() ? kCancelNotice : kDetailText;
    m_detailLabel.SetWindowText(CountText(detail, GetPos(), GetRangeLow(), GetRangeHigh()).c_str());
}

void CQuarantineProgressDlg::OnProgressShown() {
    ShowCount();
}

void CQuarantineProgressDlg::OnCancel() {
    CProgressThreadDlg::OnCancel();
    m_cancelButton.EnableWindow(FALSE);
    // Every count shown from here on carries the notice too.
    ShowCount();
}
