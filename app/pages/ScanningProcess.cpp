#include "app/pages/ScanningProcess.h"

#include <commctrl.h>

#include "app/MainDlg.h"
#include "app/QuellivarnoApp.h"
#include "bridge/IKYR.h"
#include "framework/Gdi.h"
#include "resources/ResourceIds.h"
#include "ui/SkinMessageDlg.h"

namespace {

bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

}  // namespace

ScanningProcess::ScanningProcess(CWnd* container) : CSubDialog(IDD_SCAN_PAGE, container) {}

void ScanningProcess::SetViewSkins(UINT scanView, UINT resultsView) {
    m_scanSkin = scanView;
    m_resultsSkin = resultsView;
}

void ScanningProcess::SetCountRects(const RECT& scanView, const RECT& resultsView) {
    m_scanCountRect = scanView;
    m_resultsCountRect = resultsView;
    if (HWND count = GetDlgItem(IDC_SCAN_RESULT_COUNT); count && !IsEmpty(scanView)) {
        ::MoveWindow(count, scanView.left, scanView.top, scanView.right - scanView.left,
                     scanView.bottom - scanView.top, TRUE);
    }
}

void ScanningProcess::DoDataExchange(CDataExchange* dx) {
    CSubDialog::DoDataExchange(dx);
    BindControl(dx, IDC_SCAN_RESULTS_PICTURE, m_resultsPicture);
}

BOOL ScanningProcess::OnInitDialog() {
    CSubDialog::OnInitDialog();
    SetWindowText("Scan/Results Window");
    m_images.Create(18, 16, ILC_COLOR24 | ILC_MASK, 5, 1);
    if (HBITMAP strip = LoadBitmapA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(IDB_LIST_ICONS))) {
        m_images.AddMasked(strip, RGB(255, 255, 255));
        DeleteObject(strip);
    }
    const RECT start{36, 161, 396, 287};
    m_liveList.CreateEx(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
                        start, m_hWnd, IDC_PAGE_LIST);
    m_liveList.SetExtendedStyle(m_liveList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_liveList.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    m_liveList.InsertColumn(1, "Location", LVCFMT_LEFT, 400);
    m_liveList.SetImageList(m_images.get(), LVSIL_SMALL);
    return TRUE;
}

void ScanningProcess::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) {
        if (m_scanSkin) SetBitmap(m_scanSkin);
        if (!IsEmpty(m_liveListRect)) {
            m_liveList.MoveWindow(m_liveListRect.left, m_liveListRect.top,
                                  m_liveListRect.right - m_liveListRect.left,
                                  m_liveListRect.bottom - m_liveListRect.top, TRUE);
        }
    } else {
        m_showPreviousResults = false;
    }
}

void ScanningProcess::BeginScan() {
    // The scan worker, the results view and the progress poll come with the
    // scan page itself; until then the page keeps what it has.
}

bool ScanningProcess::ConfirmStopScan(int showResultsWhenDone) {
    CQuellivarnoApp* app = CQuellivarnoApp::Instance();
    const std::string caption = (app ? app->GetProductName() : std::string()) + ": Warning";
    if (qv::ui::SkinMessageBox(m_hWnd, "This operation will stop scanning.\n Do you want to continue?",
                               caption.c_str(), MB_YESNO) != IDYES)
        return false;
    KillTimer(kProgressTimer);
    m_showResultsWhenDone = showResultsWhenDone != 0;
    if (app && app->GetEngine()) app->GetEngine()->Eval("StopScan");
    if (app && app->GetMainWindow()) app->GetMainWindow()->StopProgressAnimation();
    return true;
}

void ScanningProcess::AddLiveRows(const std::vector<qv::app::LiveRow>& rows) {
    if (!m_liveList.GetSafeHwnd() || rows.empty()) return;
    m_liveList.SendMessage(WM_SETREDRAW, FALSE);
    for (const qv::app::LiveRow& row : rows) {
        const int at = row.atTop ? 0 : m_liveList.GetItemCount();
        const int item = m_liveList.InsertItem(at, row.name.c_str(), row.image);
        if (item >= 0) m_liveList.SetItemText(item, 1, row.location.c_str());
    }
    m_liveList.SendMessage(WM_SETREDRAW, TRUE);
    m_liveList.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void ScanningProcess::OnScanStarted() {
    if (m_liveList.GetSafeHwnd())
        m_liveList.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    if (m_hWnd) SetTimer(kProgressTimer, kProgressPeriodMs);
}

void ScanningProcess::OnScanEnded() {
    m_barLevels[0] = m_barLevels[1] = 100;
}

void ScanningProcess::OnTimer(UINT_PTR id) {
    if (id == kProgressTimer) return;  // the progress poll comes with the scan page
    CSubDialog::OnTimer(id);
}
