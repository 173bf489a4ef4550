// CWnd: the C++ object of one window.
//
// Linking. An object and its window find each other through the window's
// property "QvFrameworkWnd": windows of the framework's own classes are linked on
// WM_NCCREATE from the creation parameter, dialogs on WM_INITDIALOG, existing
// windows (controls of a dialog template) when they are subclassed. The link is
// cleared on WM_NCDESTROY. There is no global table of windows.
//
// Dispatch. Every message of a linked window goes through one route. Before
// the overridable `WindowProc` and its hooks run, the framework does its own
// work, so a subclass that handles such a message first never skips it:
//   - reflection: WM_COMMAND, WM_NOTIFY, WM_DRAWITEM and WM_MEASUREITEM that a
//     control sends its parent are first offered to the control's own object
//     (`OnChildNotify`); the control-colour messages are merged into one
//     `OnCtlColor` (type codes CTLCOLOR_MSGBOX .. CTLCOLOR_STATIC) whose base
//     implementation offers the message to the control (`CtlColor`);
//   - hover tracking (when enabled): on the first WM_MOUSEMOVE a WM_MOUSELEAVE
//     request and `OnMouseEnter`, on that WM_MOUSELEAVE `OnMouseLeave`,
//     `IsHovering` in between; both messages then go on to `WindowProc` as
//     any other;
//   - keep-alive: an object whose window is destroyed while one of its handlers
//     still runs (a nested modal loop, say) gets `PostNcDestroy` only when the
//     outermost handler has returned.
// Then the typed hook runs. Each hook's base implementation is the default
// handling (`Default`: the window's previous procedure), so a hook that wants
// default handling calls its base.
//
// Exceptions never leave a window procedure: the framework catches them, logs
// them through the log hook (common/DiagnosticLog.h) and answers the message with an
// error value (-1 for WM_CREATE, FALSE for WM_NCCREATE, 0 otherwise).
#pragma once

#include <windows.h>

#include <string>

namespace qv::framework {
// The module whose resources (templates, bitmaps, menus) the framework loads:
// the executable.
HINSTANCE ResourceModule();
// Raises the framework's invalid-argument error (std::invalid_argument).
[[noreturn]] void ThrowInvalidArgument(const char* what);
// Asks for WM_MOUSELEAVE when the pointer leaves `window` (TrackMouseEvent with
// TME_LEAVE); true when the request was taken.
bool TrackMouseLeave(HWND window);
}  // namespace qv::framework

class CWnd {
  public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Unlinks the window first (its messages no longer reach this object), then
    // destroys it when this object created it.
    virtual ~CWnd();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object linked to `window`, or null.
    static CWnd* FromHandle(HWND window);

    // Registers a window class of the framework (its procedure links and
    // dispatches); returns the class name. Registering a name twice is harmless.
    static const char* RegisterFrameworkClass(const char* name, UINT style, HBRUSH background, HCURSOR cursor,
                                              HICON icon = nullptr);
    // The framework's plain class: CS_DBLCLKS, arrow cursor, COLOR_WINDOW background.
    static const char* DefaultClassName();

    // Creates a window. A framework class links on WM_NCCREATE; any other class
    // (a native control, "RICHLABEL") is subclassed right after creation.
    bool CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& rect,
                  HWND parent, UINT_PTR idOrMenu);
    BOOL DestroyWindow();

    // Subclassing: `PreSubclassWindow` runs first, then the framework's procedure
    // replaces the window's own one, which `Default` calls from then on.
    bool SubclassWindow(HWND window);
    bool SubclassDlgItem(int id, HWND parent);
    // Borrowing: the object names the window but receives none of its messages.
    void Attach(HWND window);
    HWND Detach();

    virtual void PreSubclassWindow() {}
    // Offered every message of the thread's loops (modal dialog loops included)
    // whose target is this window or one of its descendants; true consumes it.
    virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }
    // Walks PreTranslateMessage from msg->hwnd up through its ancestors to the
    // top-level window; true when one of them consumed the message. An
    // exception from a PreTranslateMessage is logged and counts as "not consumed".
    static bool WalkPreTranslateTree(MSG* msg);

    // The one dispatch of this window. Override to handle further messages and
    // call the base for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The current message, handed to the window's previous procedure.
    LRESULT Default();
    // Called after the window is gone (WM_NCDESTROY); objects that delete
    // themselves do it here.
    virtual void PostNcDestroy() {}

    // Reflection: a message that this control sent its parent, offered back to
    // it. True (with *result) when handled; the parent then does nothing more.
    virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual bool OnReflectedCommand(UINT code) { return false; }
    virtual bool OnReflectedNotify(NMHDR* header, LRESULT* result) { return false; }
    virtual void DrawItem(DRAWITEMSTRUCT* item) {}
    virtual void MeasureItem(MEASUREITEMSTRUCT* item) {}
    // Reflected control colour: a brush to use, or null to leave it to the parent.
    virtual HBRUSH CtlColor(HDC dc, UINT type) { return nullptr; }

    // Hover tracking: the pointer came over the window (OnMouseEnter) and left
    // it (OnMouseLeave). These are the framework's notices, not message hooks:
    // they have no default handling to call.
    void EnableHoverTracking(bool on) { m_trackHover = on; }
    bool IsHovering() const { return m_hovering; }
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}

    // --- typed hooks (base = default handling) ---
    virtual int OnCreate(CREATESTRUCTA* create) { return static_cast<int>(Default()); }
    virtual void OnDestroy() { Default(); }
    virtual void OnClose() { Default(); }
    virtual void OnPaint() { Default(); }
    virtual BOOL OnEraseBkgnd(HDC dc) { return static_cast<BOOL>(Default()); }
    virtual void OnSize(UINT type, int cx, int cy) { Default(); }
    virtual void OnShowWindow(BOOL show, UINT status) { Default(); }
    virtual void OnWindowPosChanging(WINDOWPOS* pos) { Default(); }
    virtual void OnWindowPosChanged(WINDOWPOS* pos) { Default(); }
    virtual void OnTimer(UINT_PTR id) { Default(); }
    virtual void OnLButtonDown(UINT flags, POINT point) { Default(); }
    virtual void OnLButtonUp(UINT flags, POINT point) { Default(); }
    virtual void OnLButtonDblClk(UINT flags, POINT point) { Default(); }
    virtual void OnRButtonDown(UINT flags, POINT point) { Default(); }
    virtual void OnRButtonUp(UINT flags, POINT point) { Default(); }
    virtual void OnMouseMove(UINT flags, POINT point) { Default(); }
    virtual BOOL OnMouseWheel(UINT flags, short delta, POINT screenPoint) {
        return static_cast<BOOL>(Default());
    }
    virtual BOOL OnSetCursor(HWND window, UINT hitTest, UINT message) { return static_cast<BOOL>(Default()); }
    virtual LRESULT OnNcHitTest(POINT screenPoint) { return Default(); }
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags) { Default(); }
    virtual void OnChar(UINT ch, UINT repeat, UINT flags) { Default(); }
    virtual void OnSetFocus(HWND previous) { Default(); }
    virtual void OnKillFocus(HWND next) { Default(); }
    virtual void OnHScroll(UINT code, UINT pos, HWND bar) { Default(); }
    virtual void OnVScroll(UINT code, UINT pos, HWND bar) { Default(); }
    virtual void OnContextMenu(HWND window, POINT screenPoint) { Default(); }
    virtual void OnSysCommand(UINT id, LPARAM lParam) { Default(); }
    virtual BOOL OnQueryEndSession() { return static_cast<BOOL>(Default()); }
    virtual void OnEndSession(BOOL ending) { Default(); }
    virtual HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
    // WM_COMMAND after reflection: TRUE when handled (the message answers 0).
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam) { return FALSE; }
    // WM_NOTIFY after reflection: TRUE when handled, with *result.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) { return FALSE; }
    // All WM_CTLCOLOR* messages. The base offers the message to the control's
    // object (CtlColor) and returns its brush, or the default handling's.
    virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT type);

    // --- thin wrappers ---
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageA(m_hWnd, message, wParam, lParam);
    }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void SetDlgCtrlID(int id) { ::SetWindowLongPtrA(m_hWnd, GWLP_ID, id); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    std::string GetWindowText() const;
    void SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const char* text) { ::SetDlgItemTextA(m_hWnd, id, text); }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    RECT GetClientRect() const;
    RECT GetWindowRect() const;
    // The window rectangle in the client coordinates of the parent.
    RECT GetRectInParent() const;
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL RedrawWindow(const RECT* rect, HRGN region, UINT flags) {
        return ::RedrawWindow(m_hWnd, rect, region, flags);
    }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)); }
    // Returns true when the style changed.
    bool ModifyStyle(DWORD remove, DWORD add);
    bool ModifyStyleEx(DWORD remove, DWORD add);
    void SetFont(HFONT font, BOOL redraw = TRUE) {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
    HICON SetIcon(HICON icon, BOOL big) {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    int SetWindowRgn(HRGN region, BOOL redraw) { return ::SetWindowRgn(m_hWnd, region, redraw); }
    // Centres the window over `over` (null: its owner or parent, else the work area).
    void CenterWindow(HWND over = nullptr);
    // The system's plain message box with this window as owner.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxA(m_hWnd, text, caption, type);
    }

  protected:
    // Links this object to `window`; `previous` is the procedure that Default
    // calls (null: DefWindowProcA); `subclassed`: the window's procedure was
    // replaced by the framework's and is put back when the link ends.
    void Link(HWND window, WNDPROC previous, bool subclassed = false);
    // Runs one message through WindowProc with the framework's bookkeeping and
    // its exception boundary.
    LRESULT Route(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // This object made the window: its destructor destroys it.
    void SetOwnsWindow(bool owns) { m_created = owns; }
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;

  private:
    // The framework's own work on a message, done before any hook so that no
    // override can skip it: reflection of what a control sent its parent (true,
    // with the control's answer in *result, when the control took the message) and
    // hover bookkeeping (OnMouseEnter on the first WM_MOUSEMOVE, OnMouseLeave on
    // the WM_MOUSELEAVE that ends it; never consumes).
    bool FrameworkFirst(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    bool ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void Unlink();

    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_current;
    WNDPROC m_previousProc = nullptr;  // what Default calls
    bool m_subclassed = false;         // the window's procedure was replaced
    bool m_created = false;            // this object created the window
    bool m_trackHover = false;
    bool m_hovering = false;
    int m_dispatchDepth = 0;
    bool m_ncDestroyPending = false;
};
