#include "ui/LayeredWindow.h"

#include <atomic>

namespace {

std::atomic<HMODULE> g_user32{nullptr};

using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

}  // namespace

namespace qv::ui {

HMODULE LoadLayeringModule() {
    HMODULE module = g_user32.load();
    if (module) return module;
    module = LoadLibraryA("USER32.dll");  // stays loaded for the life of the process
    HMODULE expected = nullptr;
    if (module && !g_user32.compare_exchange_strong(expected, module)) {
        FreeLibrary(module);  // another thread was first
        return expected;
    }
    return module;
}

bool SetWindowAlpha(HWND window, BYTE alpha) {
    HMODULE module = g_user32.load();
    if (!module) return false;
    auto function =
        reinterpret_cast<SetLayeredWindowAttributesFn>(GetProcAddress(module, "SetLayeredWindowAttributes"));
    if (!function) return false;
    return function(window, 0, alpha, LWA_ALPHA) != FALSE;
}

}  // namespace qv::ui
