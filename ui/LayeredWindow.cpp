#include "ui/LayeredWindow.h"

#include <atomic>

#include "common/Handle.h"

namespace {

std::atomic<HMODULE> g_user32{nullptr};

using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

}  // namespace

namespace qv::ui {

HMODULE LoadLayeringModule() {
    if (HMODULE loaded = g_user32.load()) return loaded;
    qv::Module module(LoadLibraryA("USER32.dll"));
    if (!module) return nullptr;
    HMODULE expected = nullptr;
    // Another thread was first: its module stays and this one goes.
    if (!g_user32.compare_exchange_strong(expected, module.get())) return expected;
    return module.release();  // stays loaded for the life of the process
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
