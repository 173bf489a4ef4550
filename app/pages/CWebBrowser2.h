// CWebBrowser2: the system's web page control (the WebBrowser ActiveX control)
// hosted in a child window of its own, as a web page view (WebPageView.h).
//
// The program is the control's container: a small client site that activates
// it in place inside the host window, and an event sink for the two events the
// threat window needs, DocumentComplete (the loaded document, offered through
// the threat document interface over the HTML document's elements) and
// NewWindow3 (cancelled; its address is reported).
//
// Create answers null where the system has no HTML engine or no control, so
// the caller falls back to a view of its own.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/pages/WebPageView.h"

struct IOleObject;
struct IWebBrowser2;

namespace qv::app {

class CWebBrowser2 : public IWebPageView {
  public:
    ~CWebBrowser2() override;
    CWebBrowser2(const CWebBrowser2&) = delete;
    CWebBrowser2& operator=(const CWebBrowser2&) = delete;

    // The control in a new hidden child window of `parent` at `rect`; null when
    // it cannot be made.
    static std::unique_ptr<CWebBrowser2> Create(HWND parent, const RECT& rect);

    bool Navigate(const std::string& address) override;
    void Show(bool show) override;
    bool IsShown() const override;

    // The control's events (called by the event sink on the window's thread).
    void OnDocumentComplete();
    void OnNewWindow(const std::string& address);

  private:
    class Site;
    class Events;

    CWebBrowser2() = default;
    void Close();

    HWND m_host = nullptr;
    Site* m_site = nullptr;
    Events* m_events = nullptr;
    IOleObject* m_object = nullptr;
    IWebBrowser2* m_browser = nullptr;
    DWORD m_cookie = 0;
};

}  // namespace qv::app
