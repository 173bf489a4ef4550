// One running copy of the program per session: the first start holds a named
// event; a later start finds the running main window and wakes it instead.
//
// The running window is recognised by its title AND by a property that only
// the main window sets (kMainWindowProperty), so a message box or a folder
// window that happens to carry the product's name never receives the wake-up.
#pragma once

#include <windows.h>

#include <string>

#include "common/Handle.h"

namespace qv::app {

class SingleInstance {
  public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Creates (or opens) the manual-reset, initially signalled event `name`.
    // False when another instance made it first (or it cannot be made).
    bool Claim(const std::string& name);
    void Release() { event_.reset(); }

  private:
    qv::KernelHandle event_;
};

// Sends `message` (both parameters 0) to the top-level window titled exactly
// `title` that carries the main-window property, and returns true when one
// was found. The send gives up on a window that hangs (SMTO_ABORTIFHUNG) or
// takes longer than `timeoutMs`.
bool WakeRunningInstance(const std::string& title, UINT message, DWORD timeoutMs = 5000);

// Sets and removes the main-window property on `window`.
void MarkMainWindow(HWND window);
void UnmarkMainWindow(HWND window);

}  // namespace qv::app
