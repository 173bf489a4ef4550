// Window transparency through SetLayeredWindowAttributes, which older systems
// lack: the function is looked up by name in "USER32.dll" at run time, in one
// module handle shared by every window of the process that fades.
#pragma once

#include <windows.h>

namespace qv::ui {

// Loads "USER32.dll" into the shared module handle (once); returns it, or null.
HMODULE LoadLayeringModule();

// Sets the layered window's alpha (LWA_ALPHA). False, and nothing applied,
// when the module was never loaded or lacks the function.
bool SetWindowAlpha(HWND window, BYTE alpha);

}  // namespace qv::ui
