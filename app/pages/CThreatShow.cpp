#include "app/pages/CThreatShow.h"

#include "app/OpenPage.h"
#include "resources/ResourceIds.h"

CThreatShow::CThreatShow(CWnd* container) : CSubDialog(IDD_THREAT_WINDOW, container) {}

CThreatShow::~CThreatShow() = default;

void CThreatShow::DoDataExchange(CDataExchange* dx) {
    CSubDialog::DoDataExchange(dx);
    BindControl(dx, IDC_THREAT_BROWSER, m_native);
}

BOOL CThreatShow::OnInitDialog() {
    CSubDialog::OnInitDialog();
    m_native.Build();
    // The report link opens through OpenReport, which says so when no browser starts.
    m_native.ReportLink().SetClickCallback([this](const std::string& address) { OpenReport(address); },
                                           FALSE);
    return TRUE;
}

void CThreatShow::OpenReport(const std::string& address) {
    if (!qv::app::IsWebPageAddress(address)) return;
    qv::app::OpenPageForUser(m_hWnd, address, "the full threat report", "Full Threat Report");
}

void CThreatShow::OnDestroy() {
    m_webView.reset();
    CSubDialog::OnDestroy();
}

BOOL CThreatShow::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_THREAT_CLOSE && HIWORD(wParam) == BN_CLICKED) {
        ShowWindow(SW_HIDE);
        return TRUE;
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

void CThreatShow::ShowThreat(const std::string& name, const std::string& category, int level,
                             const std::string& definitionId) {
    // Everything is stored before anything loads: a document may complete
    // while Navigate still runs, and it must see this threat whole.
    m_threat = qv::app::ThreatFields{name, category, level == 0 ? 1 : level, definitionId};
    m_native.Reset();
    qv::app::FillThreatDocument(m_native, m_threat, m_addresses);
    PrepareWebView();
    if (m_webView) m_webView->Navigate(m_addresses.page);
    if (!IsWindowVisible())
        CenterWindow(GetContainer() ? GetContainer()->GetContainerWnd()->GetSafeHwnd() : nullptr);
    ShowWindow(SW_SHOW);
}

void CThreatShow::PrepareWebView() {
    if (m_webViewTried || !m_native.GetSafeHwnd()) return;
    m_webViewTried = true;
    m_webView = qv::app::CreateWebPageView(m_hWnd, m_native.GetRectInParent());
    if (!m_webView) return;
    m_webView->SetDocumentComplete(
        [this](qv::app::IThreatDocument& document) { OnDocumentComplete(document); });
    m_webView->SetNewWindow([this](const std::string& address) { OnNewWindow(address); });
}

void CThreatShow::OnDocumentComplete(qv::app::IThreatDocument& document) {
    if (!qv::app::IsThreatPage(document)) return;
    qv::app::FillThreatDocument(document, m_threat, m_addresses);
    if (m_webView && !m_webView->IsShown()) {
        m_webView->Show(true);
        m_native.ShowWindow(SW_HIDE);
    }
}

void CThreatShow::OnNewWindow(const std::string& address) {
    OpenReport(address);
}
