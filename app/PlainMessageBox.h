// The system's plain message box, for the few places that use it instead of
// the skinned one. Tests install a hook that answers instead of a window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace qv::app {

// MessageBoxA, or the hook's answer while one is installed.
int PlainMessageBox(HWND owner, const char* text, const char* caption, UINT type);

struct PlainMessageRequest {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// An empty hook shows windows again.
void SetPlainMessageBoxHook(std::function<int(const PlainMessageRequest&)> hook);

}  // namespace qv::app
