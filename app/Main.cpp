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
