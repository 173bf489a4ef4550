// CThreatShow: the threat information window, a popup that shows the name,
// category and level picture of one threat of the scan results, with a link to
// the full threat report. The main window makes it (hidden) with its pages and
// fills its three addresses; the scan page's "View Threat Info" links open it.
// The close button hides it.
//
// Two views show the threat page: the web view (the system's web page control
// with the page the program carries as a resource) once it has loaded a
// document with the page's four elements, and until then, or for good where the
// control cannot be hosted (always under Wine), the native view of the
// program's own labels, picture and link. Both are filled by the same routine
// (ThreatDocument.h). A page's request for a new window is refused; an http or
// https address it named, and the native view's report link, open in the
// user's browser (OpenPage.h: when no browser starts, the window says so and
// names the address).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/pages/ThreatDocument.h"
#include "app/pages/ThreatNativeView.h"
#include "app/pages/WebPageView.h"
#include "ui/SubDialog.h"

class CThreatShow : public CSubDialog {
  public:
    explicit CThreatShow(CWnd* container);
    ~CThreatShow() override;

    void SetPageAddress(std::string address) { m_addresses.page = std::move(address); }
    void SetLevelPictures(std::vector<std::string> addresses) {
        m_addresses.levelPictures = std::move(addresses);
    }
    void SetReportAddress(std::string address) { m_addresses.report = std::move(address); }
    const std::string& GetPageAddress() const { return m_addresses.page; }
    const std::vector<std::string>& GetLevelPictures() const { return m_addresses.levelPictures; }

    // Shows the threat: every field is stored first (a level of 0 as 1), then
    // the views are filled or the web view navigates, and the window shows.
    void ShowThreat(const std::string& name, const std::string& category, int level,
                    const std::string& definitionId);
    // The web view's events.
    void OnDocumentComplete(qv::app::IThreatDocument& document);
    void OnNewWindow(const std::string& address);
    // Opens a report's web address (http or https only) in the user's browser.
    void OpenReport(const std::string& address);

    const qv::app::ThreatFields& GetThreat() const { return m_threat; }
    bool IsWebViewShown() const { return m_webView && m_webView->IsShown(); }
    ThreatNativeView& NativeView() { return m_native; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    // The web view goes before the window that hosts it.
    void OnDestroy() override;

  private:
    // Makes the web view over the native view's place, once.
    void PrepareWebView();

    qv::app::ThreatAddresses m_addresses;
    qv::app::ThreatFields m_threat;
    ThreatNativeView m_native;
    std::unique_ptr<qv::app::IWebPageView> m_webView;
    bool m_webViewTried = false;
};
