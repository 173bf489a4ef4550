#include "app/PlainMessageBox.h"

#include <mutex>

namespace qv::app {

namespace {
std::mutex g_lock;
std::function<int(const PlainMessageRequest&)> g_hook;
}  // namespace

int PlainMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    std::function<int(const PlainMessageRequest&)> hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_hook;
    }
    if (hook) return hook(PlainMessageRequest{owner, text ? text : "", caption ? caption : "", type});
    return MessageBoxA(owner, text, caption, type);
}

void SetPlainMessageBoxHook(std::function<int(const PlainMessageRequest&)> hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hook = std::move(hook);
}

}  // namespace qv::app
