#include "app/SingleInstance.h"

#include <cstring>

#include "app/AppMessages.h"

namespace qv::app {

bool SingleInstance::Claim(const std::string& name) {
    qv::KernelHandle event(CreateEventA(nullptr, TRUE, TRUE, name.c_str()));
    const DWORD error = GetLastError();
    if (!event) return false;
    if (error == ERROR_ALREADY_EXISTS) return false;  // another instance holds it
    event_ = std::move(event);
    return true;
}

namespace {

struct Search {
    const std::string* title;
    HWND found;
};

BOOL CALLBACK MatchMainWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (!GetPropA(window, kMainWindowProperty)) return TRUE;
    char title[256] = {};
    const int length = GetWindowTextA(window, title, sizeof title);
    if (length < 0 || static_cast<size_t>(length) != search->title->size() ||
        std::memcmp(title, search->title->data(), search->title->size()) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

bool WakeRunningInstance(const std::string& title, UINT message, DWORD timeoutMs) {
    Search search{&title, nullptr};
    EnumWindows(MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(search.found, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, timeoutMs, &answer);
    return true;
}

void MarkMainWindow(HWND window) {
    SetPropA(window, kMainWindowProperty, reinterpret_cast<HANDLE>(1));
}

void UnmarkMainWindow(HWND window) {
    RemovePropA(window, kMainWindowProperty);
}

}  // namespace qv::app
