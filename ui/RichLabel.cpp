#include "ui/RichLabel.h"

#include <memory>
#include <vector>

#include "common/DiagnosticLog.h"
#include "framework/Gdi.h"

namespace {

using qv::framework::Brush;
using qv::framework::Font;
using qv::framework::SelectScope;

// The window property that holds a label's state.
constexpr const char kStateProperty[] = "This";

// What one label window keeps from WM_CREATE to WM_DESTROY.
struct RichLabelState {
    COLORREF textColor = GetSysColor(COLOR_BTNTEXT);
    COLORREF backColor = GetSysColor(COLOR_BTNFACE);
    HWND window = nullptr;
    HFONT font = nullptr;  // ownedFont, or a stock font
    Font ownedFont;

    // Replaces the font by a copy of `given` (null, or a font that cannot be
    // read: the stock system font).
    void SetFont(HFONT given) {
        ownedFont.reset();
        font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
        LOGFONTA description{};
        if (given && GetObjectA(given, sizeof description, &description) == sizeof description) {
            Font copy(CreateFontIndirectA(&description));
            if (copy) {
                font = copy.get();
                ownedFont = std::move(copy);
            }
        }
    }
};

// The registration made by RegisterRichLabelClass.
struct Registration {
    ATOM atom = 0;
    HINSTANCE instance = nullptr;
};
Registration g_registration;

RichLabelState* StateOf(HWND window) {
    return static_cast<RichLabelState*>(GetPropA(window, kStateProperty));
}

std::string WholeText(HWND window) {
    int length = GetWindowTextLengthA(window);
    if (length <= 0) return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    int copied = GetWindowTextA(window, text.data(), length + 1);
    return std::string(text.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

void Paint(const RichLabelState& state, HDC dc) {
    HWND window = state.window;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
    RECT client{};
    GetClientRect(window, &client);
    if (exStyle & WS_EX_TRANSPARENT) {
        SetBkMode(dc, TRANSPARENT);
        HWND parent = GetParent(window);
        auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC,
                                                                    reinterpret_cast<WPARAM>(dc),
                                                                    reinterpret_cast<LPARAM>(window)))
                            : nullptr;
        if (brush) FillRect(dc, &client, brush);
    } else {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, state.backColor);
        Brush fill(CreateSolidBrush(state.backColor));
        FillRect(dc, &client, fill.get());
    }
    std::string text = WholeText(window);
    SetTextColor(dc, state.textColor);
    SelectScope font(dc, state.font);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &client, qv::ui::RichLabelTextFormat(style));
}

void Redraw(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN);
}

void NotifyParent(HWND window, WORD code) {
    if (!(GetWindowLongPtrA(window, GWL_STYLE) & SS_NOTIFY)) return;
    HWND parent = GetParent(window);
    if (!parent) return;
    PostMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), code),
                 reinterpret_cast<LPARAM>(window));
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto state = std::make_unique<RichLabelState>();
        state->window = window;
        state->SetFont(nullptr);
        if (!state->font) {
            qv::diag::Log("RICHLABEL: no system font for a label (error %lu)", GetLastError());
            return -1;
        }
        if (!SetPropA(window, kStateProperty, state.get())) {
            qv::diag::Log("RICHLABEL: the label's state cannot be kept (error %lu)", GetLastError());
            return -1;
        }
        state.release();
        return DefWindowProcA(window, message, wParam, lParam);
    }
    RichLabelState* state = StateOf(window);
    if (!state) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
        case WM_DESTROY:
            RemovePropA(window, kStateProperty);
            delete state;
            break;
        case WM_SETTEXT: {
            LRESULT result = DefWindowProcA(window, message, wParam, lParam);
            Redraw(window);
            return result;
        }
        case WM_PAINT: {
            qv::framework::PaintDC dc(window);
            Paint(*state, dc.get());
            return 0;
        }
        case WM_ERASEBKGND:
            Paint(*state, reinterpret_cast<HDC>(wParam));
            return TRUE;
        case WM_SETFONT:
            state->SetFont(reinterpret_cast<HFONT>(wParam));
            if (LOWORD(lParam)) Redraw(window);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state->font);
        case WM_NCHITTEST:
            return (GetWindowLongPtrA(window, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_LBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
            NotifyParent(window, STN_CLICKED);
            break;
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDBLCLK:
            NotifyParent(window, STN_DBLCLK);
            break;
        case RLM_GETTEXTCOLOR:
            return static_cast<LRESULT>(state->textColor);
        case RLM_GETBKCOLOR:
            return static_cast<LRESULT>(state->backColor);
        case RLM_SETTEXTCOLOR:
        case RLM_SETBKCOLOR:
            (message == RLM_SETTEXTCOLOR ? state->textColor : state->backColor) =
                static_cast<COLORREF>(wParam);
            if (LOWORD(lParam)) Redraw(window);
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

namespace qv::ui {

DWORD RegisterRichLabelClass(HINSTANCE instance) {
    if (!instance) instance = GetModuleHandleA(nullptr);
    if (g_registration.atom) return 0;
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExA(instance, kRichLabelClassName, &existing)) {
        qv::diag::Log("RICHLABEL: another window class of that name is registered");
        return ERROR_CLASS_ALREADY_EXISTS;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = RichLabelWndProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));  // never used
    wc.lpszClassName = kRichLabelClassName;
    ATOM atom = RegisterClassExA(&wc);
    if (!atom) {
        DWORD error = GetLastError();
        if (!error) error = ERROR_CANNOT_MAKE;
        qv::diag::Log("RICHLABEL: the window class cannot be registered (error %lu)", error);
        return error;
    }
    g_registration = Registration{atom, instance};
    return 0;
}

void UnregisterRichLabelClass() {
    if (!g_registration.atom) return;
    UnregisterClassA(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(g_registration.atom)),
                     g_registration.instance);
    g_registration = Registration{};
}

UINT RichLabelTextFormat(DWORD style) {
    UINT format = 0;
    if (style & SS_CENTER) format |= DT_CENTER;
    if (style & SS_RIGHT) format |= DT_RIGHT;
    if (style & 0x2000) format |= DT_EDITCONTROL;
    if (style & 0x4000) format |= DT_END_ELLIPSIS;
    if (style & 0x8000) format |= DT_PATH_ELLIPSIS;
    if (style & 0xC000) format |= DT_WORD_ELLIPSIS;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (!(style & 0xC)) format |= DT_WORDBREAK;
    return format;
}

}  // namespace qv::ui

LRESULT CALLBACK RichLabelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        char where[64];
        wsprintfA(where, "RICHLABEL (message 0x%04X)", message);
        qv::diag::LogCurrentException(where);
        return message == WM_CREATE ? -1 : 0;
    }
}

bool RichLabelCtrl::Create(const char* text, DWORD style, const RECT& rect, HWND parent, UINT id) {
    if (!CreateEx(0, qv::ui::kRichLabelClassName, text, style, rect, parent, id)) return false;
    SetDlgCtrlID(static_cast<int>(id));
    return true;  // the font was given by PreSubclassWindow
}

void RichLabelCtrl::PreSubclassWindow() {
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    if (!font) font = GetStockObject(ANSI_VAR_FONT);
    ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}
