#include "framework/Window.h"

#include <stdexcept>
#include <vector>

#include "common/DiagnosticLog.h"

namespace qv::framework {

HINSTANCE ResourceModule() {
    return GetModuleHandleA(nullptr);
}
void ThrowInvalidArgument(const char* what) {
    throw std::invalid_argument(what);
}
bool TrackMouseLeave(HWND window) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
    return TrackMouseEvent(&track) != FALSE;
}

}  // namespace qv::framework

namespace {

constexpr const char kLinkProperty[] = "QvFrameworkWnd";

POINT PointFromLParam(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// The value a message answers when its handler threw.
LRESULT ErrorResult(UINT message) {
    switch (message) {
        case WM_CREATE:
            return -1;
        case WM_NCCREATE:
            return FALSE;
        default:
            return 0;
    }
}

}  // namespace

CWnd::~CWnd() {
    if (!m_hWnd) return;
    HWND window = m_hWnd;
    bool created = m_created;
    Unlink();
    if (created) ::DestroyWindow(window);
}

CWnd* CWnd::FromHandle(HWND window) {
    if (!window) return nullptr;
    return static_cast<CWnd*>(GetPropA(window, kLinkProperty));
}

const char* CWnd::RegisterFrameworkClass(const char* name, UINT style, HBRUSH background, HCURSOR cursor,
                                         HICON icon) {
    WNDCLASSEXA wc{};
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (GetClassInfoExA(instance, name, &wc)) return name;
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = StaticWindowProc;
    wc.hInstance = instance;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        qv::diag::Log("RegisterClassExA(%s) failed: %lu", name, GetLastError());
        return nullptr;
    }
    return name;
}

const char* CWnd::DefaultClassName() {
    static const char* name = RegisterFrameworkClass(
        "QvFrameworkWindow", CS_DBLCLKS, GetSysColorBrush(COLOR_WINDOW), LoadCursorA(nullptr, IDC_ARROW));
    return name;
}

bool CWnd::CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& rect,
                    HWND parent, UINT_PTR idOrMenu) {
    if (m_hWnd) qv::framework::ThrowInvalidArgument("CWnd::CreateEx: the object already has a window");
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    bool framework =
        GetClassInfoExA(GetModuleHandleA(nullptr), className, &wc) && wc.lpfnWndProc == StaticWindowProc;
    HWND window = CreateWindowExA(
        exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
        parent, reinterpret_cast<HMENU>(idOrMenu), GetModuleHandleA(nullptr), framework ? this : nullptr);
    if (!window) return false;
    if (!framework && !SubclassWindow(window)) {
        ::DestroyWindow(window);
        return false;
    }
    if (m_hWnd != window) {  // WM_CREATE failed after the link, or the window is gone already
        return false;
    }
    m_created = true;
    return true;
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

void CWnd::Link(HWND window, WNDPROC previous, bool subclassed) {
    m_hWnd = window;
    m_previousProc = previous;
    m_subclassed = subclassed;
    SetPropA(window, kLinkProperty, this);
}

void CWnd::Unlink() {
    if (!m_hWnd) return;
    if (m_subclassed &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) == StaticWindowProc) {
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
    }
    if (GetPropA(m_hWnd, kLinkProperty) == this) RemovePropA(m_hWnd, kLinkProperty);
    m_hWnd = nullptr;
    m_previousProc = nullptr;
    m_subclassed = false;
    m_created = false;
    m_hovering = false;
}

bool CWnd::SubclassWindow(HWND window) {
    if (!window || !IsWindow(window) || m_hWnd || FromHandle(window)) return false;
    m_hWnd = window;  // PreSubclassWindow may use the window before our procedure runs
    try {
        PreSubclassWindow();
    } catch (...) {
        m_hWnd = nullptr;
        throw;
    }
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWindowProc)));
    if (!previous) {
        m_hWnd = nullptr;
        return false;
    }
    Link(window, previous, true);
    return true;
}

bool CWnd::SubclassDlgItem(int id, HWND parent) {
    return SubclassWindow(::GetDlgItem(parent, id));
}

void CWnd::Attach(HWND window) {
    if (m_hWnd) qv::framework::ThrowInvalidArgument("CWnd::Attach: the object already has a window");
    m_hWnd = window;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (FromHandle(window) == this) {
        Unlink();
    } else {
        m_hWnd = nullptr;
    }
    return window;
}

bool CWnd::WalkPreTranslateTree(MSG* msg) {
    for (HWND window = msg->hwnd; window;) {
        if (CWnd* object = FromHandle(window)) {
            try {
                if (object->PreTranslateMessage(msg)) return true;
            } catch (...) {
                qv::diag::LogCurrentException("PreTranslateMessage");
                return false;
            }
        }
        if (!(GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD)) break;  // top-level reached
        window = ::GetParent(window);
    }
    return false;
}

LRESULT CWnd::Default() {
    const CurrentMessage& m = m_current;
    if (!m_hWnd) return DefWindowProcA(nullptr, m.message, m.wParam, m.lParam);
    if (!m_previousProc) return DefWindowProcA(m_hWnd, m.message, m.wParam, m.lParam);
    return CallWindowProcA(m_previousProc, m_hWnd, m.message, m.wParam, m.lParam);
}

LRESULT CALLBACK CWnd::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* object = FromHandle(window);
    if (!object && message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        object = static_cast<CWnd*>(create->lpCreateParams);
        if (object) object->Link(window, nullptr);
    }
    if (!object) return DefWindowProcA(window, message, wParam, lParam);
    return object->Route(window, message, wParam, lParam);
}

LRESULT CWnd::Route(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CurrentMessage saved = m_current;
    m_current = CurrentMessage{message, wParam, lParam};
    ++m_dispatchDepth;
    LRESULT result;
    try {
        if (!FrameworkFirst(message, wParam, lParam, &result)) result = WindowProc(message, wParam, lParam);
    } catch (...) {
        char where[96];
        wsprintfA(where, "window procedure (message 0x%04X)", message);
        qv::diag::LogCurrentException(where);
        result = ErrorResult(message);
    }
    if (message == WM_NCDESTROY) {
        Unlink();
        m_ncDestroyPending = true;
    }
    m_current = saved;
    if (--m_dispatchDepth == 0 && m_ncDestroyPending) {
        m_ncDestroyPending = false;
        try {
            PostNcDestroy();  // may delete this
        } catch (...) {
            qv::diag::LogCurrentException("PostNcDestroy");
        }
    }
    return result;
}

bool CWnd::FrameworkFirst(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_COMMAND:
            return lParam && ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, result);
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            return header && ReflectToChild(header->hwndFrom, message, wParam, lParam, result);
        }
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            return item && item->CtlType != ODT_MENU &&
                   ReflectToChild(item->hwndItem, message, wParam, lParam, result);
        }
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            return item && item->CtlType != ODT_MENU &&
                   ReflectToChild(::GetDlgItem(m_hWnd, item->CtlID), message, wParam, lParam, result);
        }
        case WM_MOUSEMOVE:
            if (m_trackHover && !m_hovering && qv::framework::TrackMouseLeave(m_hWnd)) {
                m_hovering = true;
                OnMouseEnter();
            }
            return false;
        case WM_MOUSELEAVE:
            if (m_hovering) {
                m_hovering = false;
                OnMouseLeave();
            }
            return false;
        default:
            return false;
    }
}

bool CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    CWnd* object = FromHandle(child);
    if (!object || object == this) return false;
    return object->OnChildNotify(message, wParam, lParam, result);
}

bool CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_COMMAND:
            if (OnReflectedCommand(HIWORD(wParam))) {
                *result = 0;
                return true;
            }
            return false;
        case WM_NOTIFY:
            return OnReflectedNotify(reinterpret_cast<NMHDR*>(lParam), result);
        case WM_DRAWITEM:
            DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            *result = TRUE;
            return true;
        case WM_MEASUREITEM:
            MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            *result = TRUE;
            return true;
        default:
            if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
                HBRUSH brush = CtlColor(reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX);
                *result = reinterpret_cast<LRESULT>(brush);
                return brush != nullptr;
            }
            return false;
    }
}

HBRUSH CWnd::OnCtlColor(HDC dc, HWND control, UINT type) {
    LRESULT reflected = 0;
    if (ReflectToChild(control, m_current.message, m_current.wParam, m_current.lParam, &reflected)) {
        return reinterpret_cast<HBRUSH>(reflected);
    }
    return reinterpret_cast<HBRUSH>(Default());
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            return OnCommand(wParam, lParam) ? 0 : Default();
        case WM_NOTIFY: {
            LRESULT result = 0;
            return OnNotify(wParam, lParam, &result) ? result : Default();
        }
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
            return Default();
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<LRESULT>(OnCtlColor(
                reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message - WM_CTLCOLORMSGBOX));
        case WM_CREATE:
            return OnCreate(reinterpret_cast<CREATESTRUCTA*>(lParam));
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
        case WM_SIZE:
            OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SHOWWINDOW:
            OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
            return 0;
        case WM_WINDOWPOSCHANGING:
            OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
            return 0;
        case WM_WINDOWPOSCHANGED:
            OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
            return 0;
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(static_cast<UINT>(wParam), PointFromLParam(lParam));
            return 0;
        case WM_LBUTTONUP:
            OnLButtonUp(static_cast<UINT>(wParam), PointFromLParam(lParam));
            return 0;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(static_cast<UINT>(wParam), PointFromLParam(lParam));
            return 0;
        case WM_RBUTTONDOWN:
            OnRButtonDown(static_cast<UINT>(wParam), PointFromLParam(lParam));
            return 0;
        case WM_RBUTTONUP:
            OnRButtonUp(static_cast<UINT>(wParam), PointFromLParam(lParam));
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(static_cast<UINT>(wParam), PointFromLParam(lParam));
            return 0;
        case WM_MOUSEWHEEL:
            return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam),
                                PointFromLParam(lParam));
        case WM_SETCURSOR:
            return OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam));
        case WM_NCHITTEST:
            return OnNcHitTest(PointFromLParam(lParam));
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_CHAR:
            OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SETFOCUS:
            OnSetFocus(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_KILLFOCUS:
            OnKillFocus(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_HSCROLL:
            OnHScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_VSCROLL:
            OnVScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_CONTEXTMENU:
            OnContextMenu(reinterpret_cast<HWND>(wParam), PointFromLParam(lParam));
            return 0;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_QUERYENDSESSION:
            return OnQueryEndSession();
        case WM_ENDSESSION:
            OnEndSession(static_cast<BOOL>(wParam));
            return 0;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(OnQueryDragIcon());
        default:
            return Default();
    }
}

std::string CWnd::GetWindowText() const {
    int length = GetWindowTextLengthA(m_hWnd);
    if (length <= 0) return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    int copied = ::GetWindowTextA(m_hWnd, text.data(), length + 1);
    return std::string(text.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

std::string CWnd::GetDlgItemText(int id) const {
    HWND item = GetDlgItem(id);
    if (!item) return std::string();
    int length = GetWindowTextLengthA(item);
    if (length <= 0) return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    int copied = ::GetWindowTextA(item, text.data(), length + 1);
    return std::string(text.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

RECT CWnd::GetClientRect() const {
    RECT rect{};
    ::GetClientRect(m_hWnd, &rect);
    return rect;
}

RECT CWnd::GetWindowRect() const {
    RECT rect{};
    ::GetWindowRect(m_hWnd, &rect);
    return rect;
}

RECT CWnd::GetRectInParent() const {
    RECT rect = GetWindowRect();
    HWND parent = GetParent();
    if (parent && (GetStyle() & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool CWnd::ModifyStyle(DWORD remove, DWORD add) {
    DWORD style = GetStyle();
    DWORD changed = (style & ~remove) | add;
    if (changed == style) return false;
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    return true;
}

bool CWnd::ModifyStyleEx(DWORD remove, DWORD add) {
    DWORD style = GetExStyle();
    DWORD changed = (style & ~remove) | add;
    if (changed == style) return false;
    SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(changed));
    return true;
}

void CWnd::CenterWindow(HWND over) {
    if (!over) over = (GetStyle() & WS_CHILD) ? GetParent() : ::GetWindow(m_hWnd, GW_OWNER);
    RECT area{};
    if (GetStyle() & WS_CHILD) {
        ::GetClientRect(::GetParent(m_hWnd), &area);
        if (over && over != ::GetParent(m_hWnd)) {
            ::GetWindowRect(over, &area);
            MapWindowPoints(HWND_DESKTOP, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&area), 2);
        }
    } else if (over && ::IsWindowVisible(over) && !IsIconic(over)) {
        ::GetWindowRect(over, &area);
    } else {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT self = GetWindowRect();
    int width = self.right - self.left;
    int height = self.bottom - self.top;
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
