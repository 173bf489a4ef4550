#include "app/pages/CWebBrowser2.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <ocidl.h>
#include <ole2.h>

#include <mutex>

#include "common/AnsiText.h"
#include "common/ComPtr.h"
#include "common/DiagnosticLog.h"
#include "common/Handle.h"

namespace qv::app {

namespace {

std::wstring Wide(const std::string& text) {
    return qv::WideFromAnsi(text);
}

std::string Narrow(const wchar_t* text) {
    return text ? qv::AnsiFromWide(text) : std::string();
}

// A COM interface pointer that releases itself.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    T** out() {
        reset();
        return &m_pointer;
    }
    void reset() {
        if (m_pointer) m_pointer->Release();
        m_pointer = nullptr;
    }

  private:
    T* m_pointer = nullptr;
};

// The loaded HTML document as a threat document: elements are found by id in
// the document's collection of all elements (the first of that id).
class HtmlThreatDocument : public IThreatDocument {
  public:
    explicit HtmlThreatDocument(IHTMLDocument2* document) : m_document(document) {}

    bool HasElement(const char* id, ThreatElementKind kind) override {
        switch (kind) {
            case ThreatElementKind::kText: {
                ComPtr<IHTMLElement> text;
                return FindAs(id, IID_IHTMLElement, text);
            }
            case ThreatElementKind::kImage: {
                ComPtr<IHTMLImgElement> image;
                return FindAs(id, IID_IHTMLImgElement, image);
            }
            case ThreatElementKind::kLink: {
                ComPtr<IHTMLAnchorElement> link;
                return FindAs(id, IID_IHTMLAnchorElement, link);
            }
        }
        return false;
    }

    bool SetElementText(const char* id, const std::string& text) override {
        ComPtr<IHTMLElement> html;
        if (!FindAs(id, IID_IHTMLElement, html)) return false;
        qv::ScopedBstr value(text);
        return SUCCEEDED(html->put_innerText(value.Get()));
    }

    bool SetElementImage(const char* id, const std::string& source, const std::string& alternative) override {
        ComPtr<IHTMLImgElement> image;
        if (!FindAs(id, IID_IHTMLImgElement, image)) return false;
        qv::ScopedBstr src(source), alt(alternative);
        const bool placed = SUCCEEDED(image->put_src(src.Get()));
        image->put_alt(alt.Get());
        return placed;
    }

    bool SetElementLink(const char* id, const std::string& address) override {
        ComPtr<IHTMLAnchorElement> link;
        if (!FindAs(id, IID_IHTMLAnchorElement, link)) return false;
        qv::ScopedBstr href(address);
        return SUCCEEDED(link->put_href(href.Get()));
    }

  private:
    // The element `id` through its interface `iid`; false when it is missing or
    // of another kind.
    template <typename T>
    bool FindAs(const char* id, REFIID iid, ComPtr<T>& found) {
        ComPtr<IDispatch> element;
        return Find(id, element) &&
               SUCCEEDED(element->QueryInterface(iid, reinterpret_cast<void**>(found.out())));
    }

    bool Find(const char* id, ComPtr<IDispatch>& element) {
        ComPtr<IHTMLElementCollection> all;
        if (FAILED(m_document->get_all(all.out())) || !all) return false;
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(Wide(id).c_str());
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = 0;
        const HRESULT found = all->item(name, index, element.out());
        VariantClear(&name);
        return SUCCEEDED(found) && element;
    }

    IHTMLDocument2* m_document;
};

}  // namespace

// The container side of in-place activation: the control draws into the host
// window; the host is its frame too (no menus, no borders, no accelerators).
class CWebBrowser2::Site final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
  public:
    explicit Site(HWND host) : m_host(host) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
            *out = static_cast<IOleClientSite*>(this);
        } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
            *out = static_cast<IOleInPlaceSite*>(this);
        } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
            *out = static_cast<IOleInPlaceFrame*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&m_references));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (for both the site and the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = m_host;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        if (!frame || !document || !position || !clip || !info) return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        ::GetClientRect(m_host, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        info->hwndFrame = m_host;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }

    // IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  private:
    ~Site() = default;
    LONG m_references = 1;
    HWND m_host;
};

// The control's events, handed to the owner while it lives.
class CWebBrowser2::Events final : public IDispatch {
  public:
    explicit Events(CWebBrowser2* owner) : m_owner(owner) {}
    void Forget() { m_owner = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_DWebBrowserEvents2)
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&m_references));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        try {
            if (id == DISPID_DOCUMENTCOMPLETE) {
                if (m_owner) m_owner->OnDocumentComplete();
            } else if (id == DISPID_NEWWINDOW3 && parameters && parameters->cArgs >= 5) {
                // The words arrive last first: address, context, flags, cancel, new window.
                VARIANT& cancel = parameters->rgvarg[3];
                if (cancel.vt == (VT_BOOL | VT_BYREF) && cancel.pboolVal) *cancel.pboolVal = VARIANT_TRUE;
                const VARIANT& address = parameters->rgvarg[0];
                if (m_owner && address.vt == VT_BSTR) m_owner->OnNewWindow(Narrow(address.bstrVal));
            }
        } catch (...) {
            qv::diag::LogCurrentException("the web page control's event handler");
        }
        return S_OK;
    }

  private:
    ~Events() = default;
    LONG m_references = 1;
    CWebBrowser2* m_owner;
};

std::unique_ptr<CWebBrowser2> CWebBrowser2::Create(HWND parent, const RECT& rect) {
    // The control shows nothing without the system's HTML engine.
    qv::Module engine(LoadLibraryA("mshtml.dll"));
    if (!engine) return nullptr;
    engine.reset();

    std::unique_ptr<CWebBrowser2> view(new CWebBrowser2());
    view->m_host = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_CLIPCHILDREN, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    if (!view->m_host) return nullptr;
    view->m_site = new Site(view->m_host);
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&view->m_object))) ||
        !view->m_object)
        return nullptr;
    if (FAILED(view->m_object->SetClientSite(view->m_site))) return nullptr;
    RECT client{};
    ::GetClientRect(view->m_host, &client);
    if (FAILED(view->m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, view->m_site, 0, view->m_host,
                                      &client)))
        return nullptr;
    if (FAILED(
            view->m_object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&view->m_browser))) ||
        !view->m_browser)
        return nullptr;
    ComPtr<IConnectionPointContainer> points;
    ComPtr<IConnectionPoint> point;
    if (FAILED(view->m_browser->QueryInterface(IID_IConnectionPointContainer,
                                               reinterpret_cast<void**>(points.out()))) ||
        FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, point.out())))
        return nullptr;
    view->m_events = new Events(view.get());
    if (FAILED(point->Advise(view->m_events, &view->m_cookie))) return nullptr;
    return view;
}

CWebBrowser2::~CWebBrowser2() {
    Close();
}

void CWebBrowser2::Close() {
    if (m_events) m_events->Forget();
    if (m_browser && m_cookie) {
        ComPtr<IConnectionPointContainer> points;
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(m_browser->QueryInterface(IID_IConnectionPointContainer,
                                                reinterpret_cast<void**>(points.out()))) &&
            SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, point.out())))
            point->Unadvise(m_cookie);
        m_cookie = 0;
    }
    if (m_browser) m_browser->Release();
    m_browser = nullptr;
    if (m_object) {
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->SetClientSite(nullptr);
        m_object->Release();
        m_object = nullptr;
    }
    if (m_events) m_events->Release();
    m_events = nullptr;
    if (m_site) m_site->Release();
    m_site = nullptr;
    if (m_host) DestroyWindow(m_host);
    m_host = nullptr;
}

bool CWebBrowser2::Navigate(const std::string& address) {
    if (!m_browser) return false;
    qv::ScopedBstr url(address);
    return SUCCEEDED(m_browser->Navigate(url.Get(), nullptr, nullptr, nullptr, nullptr));
}

void CWebBrowser2::Show(bool show) {
    if (m_host) ::ShowWindow(m_host, show ? SW_SHOW : SW_HIDE);
}

bool CWebBrowser2::IsShown() const {
    return m_host && ::IsWindowVisible(m_host);
}

void CWebBrowser2::OnDocumentComplete() {
    if (!m_browser) return;
    ComPtr<IDispatch> loaded;
    ComPtr<IHTMLDocument2> document;
    if (FAILED(m_browser->get_Document(loaded.out())) || !loaded ||
        FAILED(loaded->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(document.out()))))
        return;
    HtmlThreatDocument threatDocument(document.get());
    ReportDocumentComplete(threatDocument);
}

void CWebBrowser2::OnNewWindow(const std::string& address) {
    ReportNewWindow(address);
}

// --- the factory ---

namespace {
std::mutex g_factoryLock;
WebPageViewFactory g_factory;
}  // namespace

std::unique_ptr<IWebPageView> CreateWebPageView(HWND parent, const RECT& rect) {
    WebPageViewFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        factory = g_factory;
    }
    if (factory) return factory(parent, rect);
    return CWebBrowser2::Create(parent, rect);
}

void SetWebPageViewFactory(WebPageViewFactory factory) {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    g_factory = std::move(factory);
}

}  // namespace qv::app
