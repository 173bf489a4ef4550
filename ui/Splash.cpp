#include "ui/Splash.h"

#include "resources/ResourceIds.h"
#include "ui/LayeredWindow.h"

namespace {

constexpr COLORREF kKeyColor = RGB(255, 0, 255);

// Dispatches what is queued now; a WM_QUIT is put back for the loop it belongs to.
void EmptyMessageQueue() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

namespace qv::ui {

int SplashFadeInAlpha(int step) {
    return (step / 3) * 255 / 100;
}

int SplashFadeOutAlpha(int step) {
    return (25500 - 255 * step) / 100;
}

}  // namespace qv::ui

Splash::Splash(UINT templateId, CWnd* parent, std::string productName)
    : CBitmapDialog(templateId, parent), m_productName(std::move(productName)) {}

void Splash::DoDataExchange(CDataExchange* dx) {
    CBitmapDialog::DoDataExchange(dx);
    BindControl(dx, IDC_SPLASH_PICTURE, m_picture);
}

BOOL Splash::OnInitDialog() {
    CBitmapDialog::OnInitDialog();
    SetWindowText((m_productName + " Running...").c_str());
    ModifyStyleEx(0, WS_EX_LAYERED);
    qv::ui::LoadLayeringModule();
    qv::ui::SetWindowAlpha(m_hWnd, 0);  // invisible until faded in
    SetBitmap(IDB_SPLASH_SKIN);
    SetShaped(TRUE);
    SetTransparentColor(kKeyColor);
    SetDrag(TRUE);
    ApplyRegion();
    m_picture.MoveWindow(72, 145, 335, 31);
    CenterWindow();
    return TRUE;
}

void Splash::ShowAndFadeIn() {
    ShowWindow(SW_SHOW);
    EmptyMessageQueue();
    for (int step = 1; step <= qv::ui::kSplashFadeInSteps; ++step) {
        EmptyMessageQueue();
        qv::ui::SetWindowAlpha(m_hWnd, static_cast<BYTE>(qv::ui::SplashFadeInAlpha(step)));
    }
}

void Splash::FadeOutAndClose() {
    for (int step = 0; step < qv::ui::kSplashFadeOutSteps; ++step) {
        qv::ui::SetWindowAlpha(m_hWnd, static_cast<BYTE>(qv::ui::SplashFadeOutAlpha(step)));
    }
    ShowWindow(SW_HIDE);
    EndDialog(0);
}
