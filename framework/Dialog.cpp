#include "framework/Dialog.h"

#include <cstring>

#include "common/DiagnosticLog.h"

namespace {

// The style words of a template: DLGTEMPLATEEX starts with version 1 and the
// signature 0xFFFF, then help id, extended style, style; DLGTEMPLATE starts
// with style, extended style.
struct TemplateStyle {
    DWORD* style;
    DWORD* exStyle;
};

bool LocateStyle(std::vector<unsigned char>& bytes, TemplateStyle& out) {
    if (bytes.size() < 18) return false;
    WORD version, signature;
    std::memcpy(&version, bytes.data(), 2);
    std::memcpy(&signature, bytes.data() + 2, 2);
    if (version == 1 && signature == 0xFFFF) {
        out.exStyle = reinterpret_cast<DWORD*>(bytes.data() + 8);
        out.style = reinterpret_cast<DWORD*>(bytes.data() + 12);
    } else {
        out.style = reinterpret_cast<DWORD*>(bytes.data());
        out.exStyle = reinterpret_cast<DWORD*>(bytes.data() + 4);
    }
    return true;
}

}  // namespace

void BindControl(CDataExchange* dx, int id, CWnd& control) {
    if (control.GetSafeHwnd()) return;
    HWND item = dx->dialog->GetDlgItem(id);
    if (!item) {
        char what[80];
        wsprintfA(what, "BindControl: the dialog has no control %d", id);
        qv::framework::ThrowInvalidArgument(what);
    }
    if (!control.SubclassWindow(item)) {
        char what[80];
        wsprintfA(what, "BindControl: control %d is linked already", id);
        qv::framework::ThrowInvalidArgument(what);
    }
}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_templateId(templateId), m_parentWindow(parent ? parent->GetSafeHwnd() : nullptr) {}

CDialog::CDialog(const char* templateName, CWnd* parent)
    : m_templateId(0),
      m_templateName(templateName ? templateName : ""),
      m_parentWindow(parent ? parent->GetSafeHwnd() : nullptr) {}

bool CDialog::LoadTemplate(UINT templateId, std::vector<unsigned char>& copy) const {
    HINSTANCE module = qv::framework::ResourceModule();
    const char* name = templateId ? MAKEINTRESOURCEA(templateId) : m_templateName.c_str();
    if (!templateId && m_templateName.empty()) return false;
    HRSRC found = FindResourceA(module, name, reinterpret_cast<LPCSTR>(RT_DIALOG));
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data || size == 0) return false;
    copy.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    return true;
}

bool CDialog::CreateFromTemplate(UINT templateId, HWND parent) {
    if (m_hWnd) qv::framework::ThrowInvalidArgument("CDialog: the dialog exists already");
    std::vector<unsigned char> bytes;
    if (!LoadTemplate(templateId, bytes)) {
        qv::diag::Log("Dialog template %u not found", templateId);
        return false;
    }
    TemplateStyle style{};
    if (!LocateStyle(bytes, style)) return false;
    DWORD s, x;
    std::memcpy(&s, style.style, sizeof s);
    std::memcpy(&x, style.exStyle, sizeof x);
    PreCreateDialog(s, x);
    std::memcpy(style.style, &s, sizeof s);
    std::memcpy(style.exStyle, &x, sizeof x);
    HWND window = CreateDialogIndirectParamA(qv::framework::ResourceModule(),
                                             reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()), parent,
                                             StaticDialogProc, reinterpret_cast<LPARAM>(this));
    if (window && m_hWnd != window) {  // the link failed: the window is of no use
        ::DestroyWindow(window);
        return false;
    }
    return window != nullptr;
}

INT_PTR CALLBACK CDialog::StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG || FromHandle(window)) return FALSE;
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    if (!dialog) return FALSE;
    try {
        dialog->m_hWnd = window;  // PreSubclassWindow may use the window before our procedure runs
        dialog->PreSubclassWindow();
        auto previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWindowProc)));
        dialog->Link(window, previous, true);
        dialog->SetOwnsWindow(true);
    } catch (...) {
        qv::diag::LogCurrentException("dialog creation");
        if (!FromHandle(window)) dialog->m_hWnd = nullptr;
        return FALSE;
    }
    return dialog->Route(window, message, wParam, lParam);
}

bool CDialog::Create(UINT templateId, HWND parent) {
    m_modal = false;
    m_ended = false;
    if (templateId) m_templateId = templateId;
    if (parent) m_parentWindow = parent;
    return CreateFromTemplate(m_templateId, m_parentWindow);
}

INT_PTR CDialog::DoModal() {
    HWND owner = m_parentWindow ? GetAncestor(m_parentWindow, GA_ROOT) : nullptr;
    bool disabledOwner = owner && ::IsWindowEnabled(owner);
    if (disabledOwner) ::EnableWindow(owner, FALSE);
    m_modal = true;
    m_ended = false;
    m_result = -1;
    bool created = CreateFromTemplate(m_templateId, owner);
    if (created && !m_ended) {
        ShowWindow(SW_SHOWNORMAL);
        RunMessageLoop(m_ended);
    }
    if (disabledOwner) ::EnableWindow(owner, TRUE);
    if (m_hWnd) {
        if (owner && GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::DestroyWindow(m_hWnd);
    }
    m_modal = false;
    return created ? m_result : -1;
}

bool CDialog::RunMessageLoop(const std::atomic<bool>& done) {
    MSG msg;
    while (!done) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (got < 0) return false;
        if (!WalkPreTranslateTree(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return true;
}

void CDialog::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    if (!m_hWnd) return;
    if (m_modal) {
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);  // wakes the loop, even from another thread
    } else {
        ShowWindow(SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(false);
    return TRUE;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx{this, saveAndValidate};
    try {
        DoDataExchange(&dx);
    } catch (...) {
        qv::diag::LogCurrentException("DoDataExchange");
        return false;
    }
    return true;
}

void CDialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd &&
        (msg->hwnd == m_hWnd || IsChild(m_hWnd, msg->hwnd))) {
        return IsDialogMessageA(m_hWnd, msg);
    }
    return FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            return FALSE;
    }
}
