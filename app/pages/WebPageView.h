// The web page control as the threat information window uses it: a child
// window that navigates to an address and reports two events, a document that
// has finished loading and a page's request for a new browser window.
//
// The system's control (CWebBrowser2) needs the system's HTML engine; where it
// is missing (Wine runs without one here) no view is made and the window shows
// its native view. Tests install a factory of their own.
//
//   std::unique_ptr<IWebPageView> view = CreateWebPageView(window, rect);
//   if (view) {
//       view->SetDocumentComplete([](IThreatDocument& document) { ... });
//       view->SetNewWindow([](const std::string& address) { ... });  // always cancelled
//       view->Navigate("res://Quellivarno.exe/%2323/%23373");
//   }
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/pages/ThreatDocument.h"

namespace qv::app {

class IWebPageView {
  public:
    using DocumentComplete = std::function<void(IThreatDocument& document)>;
    using NewWindow = std::function<void(const std::string& address)>;

    virtual ~IWebPageView() = default;
    // Starts loading `address`; false when the control refused it.
    virtual bool Navigate(const std::string& address) = 0;
    virtual void Show(bool show) = 0;
    virtual bool IsShown() const = 0;

    // Called on the window's thread for every document that finished loading
    // (the document lives only during the call).
    void SetDocumentComplete(DocumentComplete callback) { m_documentComplete = std::move(callback); }
    // Called with the address a page wanted to open in a new window; the new
    // window itself is always refused.
    void SetNewWindow(NewWindow callback) { m_newWindow = std::move(callback); }

  protected:
    void ReportDocumentComplete(IThreatDocument& document) {
        if (m_documentComplete) m_documentComplete(document);
    }
    void ReportNewWindow(const std::string& address) {
        if (m_newWindow) m_newWindow(address);
    }

  private:
    DocumentComplete m_documentComplete;
    NewWindow m_newWindow;
};

// Makes a web page view as a child of `parent` at `rect` (client coordinates),
// hidden; null when the system cannot host one.
using WebPageViewFactory = std::function<std::unique_ptr<IWebPageView>(HWND parent, const RECT& rect)>;
std::unique_ptr<IWebPageView> CreateWebPageView(HWND parent, const RECT& rect);
// Installs the factory CreateWebPageView uses (null: the system's control again).
void SetWebPageViewFactory(WebPageViewFactory factory);

}  // namespace qv::app
