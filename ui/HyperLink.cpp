#include "ui/HyperLink.h"

#include "ui/UrlOpener.h"

CHyperLink::CHyperLink() {
    EnableHoverTracking(true);
}

CHyperLink::~CHyperLink() {
    if (m_hWnd && m_font) SetFont(nullptr, FALSE);  // the window must not keep a deleted font
}

void CHyperLink::SetClickCallback(ClickCallback callback, BOOL openToo) {
    m_callback = std::move(callback);
    m_openToo = openToo != FALSE;
}

BOOL CHyperLink::ModifyLinkStyle(DWORD remove, DWORD add, BOOL redraw) {
    if (remove & add) return FALSE;
    const DWORD before = m_style;
    m_style = add | (m_style & ~remove);
    if (redraw && m_hWnd) {
        if ((before ^ m_style) & kUnderline) {
            BuildFont();
            FitToText();
        }
        if (add & kFitToText) FitToText();
        if (remove & kHoverColour) Invalidate();
    }
    return TRUE;
}

template <typename Change>
void CHyperLink::WhileHidden(Change change) {
    if (!m_hWnd) {
        change();
        return;
    }
    ShowWindow(SW_HIDE);
    change();
    FitToText();
    ShowWindow(SW_SHOW);
}

void CHyperLink::SetURL(const char* address) {
    WhileHidden([&] { m_address = address ? address : ""; });
}

void CHyperLink::SetLinkText(const char* text) {
    if (!m_hWnd) return;
    WhileHidden([&] { SetWindowText(text ? text : ""); });
}

void CHyperLink::SetLinkFont(HFONT font) {
    if (!m_hWnd || !font) return;
    WhileHidden([&] {
        LOGFONTA description{};
        if (!GetObjectA(font, sizeof description, &description)) return;
        description.lfUnderline = (m_style & kUnderline) ? TRUE : FALSE;  // as every own font
        qv::framework::Font copy(CreateFontIndirectA(&description));
        if (!copy) return;
        SetFont(copy.get(), FALSE);
        m_font = std::move(copy);
    });
}

COLORREF CHyperLink::GetTextColour() const {
    if (IsHovering() && (m_style & kHoverColour)) return kHoverLinkColour;
    if ((m_pressed || (m_hWnd && GetFocus() == m_hWnd)) && !(m_style & kNoFocusColour)) return kActiveColour;
    if (m_visited) return kVisitedColour;
    return kLinkColour;
}

void CHyperLink::PreSubclassWindow() {
    BuildFont();
    FitToText();
    m_hand = (m_style & kNoHandCursor) ? nullptr : LoadCursorA(nullptr, IDC_HAND);
    const std::string text = GetWindowText();
    if (m_address.empty()) m_address = text;
    if (text.empty()) SetWindowText(m_address.c_str());
}

void CHyperLink::BuildFont() {
    HFONT current = GetFont();
    LOGFONTA description{};
    if (!current || !GetObjectA(current, sizeof description, &description)) {
        m_style &= ~kFitToText;  // nothing to measure the text with
        return;
    }
    description.lfUnderline = (m_style & kUnderline) ? TRUE : FALSE;
    qv::framework::Font font(CreateFontIndirectA(&description));
    if (!font) return;
    SetFont(font.get(), FALSE);
    m_font = std::move(font);
}

void CHyperLink::FitToText() {
    if (!(m_style & kFitToText) || !m_hWnd) return;
    const std::string text = GetWindowText();
    SIZE extent{0, 0};
    {
        qv::framework::ClientDC dc(m_hWnd);
        qv::framework::SelectScope font(dc.get(), GetFont());
        GetTextExtentPoint32A(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    }
    RECT window = GetRectInParent();
    RECT client = GetClientRect();
    const int marginX = (window.right - window.left) - client.right;
    const int marginY = (window.bottom - window.top) - client.bottom;
    const int width = extent.cx + marginX, height = extent.cy + marginY;
    const DWORD style = GetStyle();
    if (style & SS_CENTERIMAGE) {
        const int middle = (window.top + window.bottom) / 2;
        window.top = middle - height / 2;
        window.bottom = window.top + height;
    } else {
        window.bottom = window.top + height;
    }
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: {
            const int middle = (window.left + window.right) / 2;
            window.left = middle - width / 2;
            window.right = window.left + width;
            break;
        }
        case SS_RIGHT:
            window.left = window.right - width;
            break;
        default:
            window.right = window.left + width;
            break;
    }
    SetWindowPos(nullptr, window.left, window.top, window.right - window.left, window.bottom - window.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CHyperLink::OnSetCursor(HWND window, UINT hitTest, UINT message) {
    if (!m_hand) return FALSE;
    SetCursor(m_hand);
    return TRUE;
}

void CHyperLink::OnMouseEnter() {
    Invalidate();
}

void CHyperLink::OnMouseLeave() {
    Invalidate();
}

void CHyperLink::OnLButtonDown(UINT flags, POINT point) {
    m_pressed = true;
}

void CHyperLink::OnLButtonUp(UINT flags, POINT point) {
    Activate(m_pressed);
}

// A click or Space: the callback first, then the address unless the link only
// calls back.
void CHyperLink::Activate(bool mayOpen) {
    if (m_callback) m_callback(m_address);
    if (mayOpen && !(m_style & kNeverOpen) && m_openToo) Open();
}

void CHyperLink::Open() {
    if (GotoURL(m_address.c_str(), SW_SHOW) > 32) {
        m_visited = true;
        Invalidate();
    }
}

void CHyperLink::OnSetFocus(HWND previous) {
    m_pressed = true;
    Invalidate();
}

void CHyperLink::OnKillFocus(HWND next) {
    m_pressed = false;
    Invalidate();
}

void CHyperLink::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_SPACE) {
        Activate(true);
        return;
    }
    CStatic::OnKeyDown(key, repeat, flags);
}

BOOL CHyperLink::OnEraseBkgnd(HDC dc) {
    Paint(dc);
    return TRUE;
}

void CHyperLink::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    Paint(paint.get());
}

void CHyperLink::Paint(HDC dc) {
    qv::framework::SaveDCScope keep(dc);
    SetBkMode(dc, TRANSPARENT);
    RECT client = GetClientRect();
    if (HWND parent = GetParent()) {
        auto brush = reinterpret_cast<HBRUSH>(::SendMessageA(
            parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(m_hWnd)));
        if (brush) FillRect(dc, &client, brush);
    }
    SetBkMode(dc, TRANSPARENT);  // the parent may have set its own mode
    if (HFONT font = GetFont()) SelectObject(dc, font);
    ::SetTextColor(dc, GetTextColour());
    const std::string text = GetWindowText();
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &client,
              (m_style & kUnderline) ? DT_CENTER : DT_LEFT);
}
