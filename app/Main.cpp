// Quellivarno.exe: the windowed program. Its whole life runs in the
// application object's start-up (CQuellivarnoApp::InitInstance).
#include <windows.h>

#include "app/QuellivarnoApp.h"

namespace {
CQuellivarnoApp theApp;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    return theApp.Run(instance, showCommand);
}

// The run time's start-up calls main, whose library version calls WinMain; the
// cross-built libmcrypt carries an empty main of its own that the linker would
// take instead, so the program names its own.
int main() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), show);
}
