// The Tcl entry points of a module that binds TCL.dll itself: the engine library.
//
// The installer runs the engine library's custom actions from a copy outside the
// install folder, where no TCL.dll lies beside it, and the installer's process
// outlives the action: the library must neither need TCL.dll to load nor keep it
// loaded once the action is over, or the file could not be removed from the install
// folder. So the engine library does not import TCL.dll. It defines the functions of
// TclApi.h itself, each calling through one table of TCL.dll's exports, filled by
// GetProcAddress when the library is bound:
//
//   - explicitly, by BindTclLibrary with the full path of a TCL.dll (the installer
//     actions name the install folder's), and released again by UnbindTclLibrary;
//   - otherwise at the first Tcl call: to the TCL.dll the process already has loaded
//     (the program and the service import it), without a reference of its own, else
//     to the TCL.dll beside the engine library, held for the library's lifetime.
//
// A Tcl function called while no TCL.dll can be bound fails as Tcl reports failure:
// no interpreter, TCL_ERROR, an empty result.
#pragma once

#include <string>

namespace qv::tcl {

// Binds this module's Tcl entry points to the TCL.dll at path (a full path), loading
// it. False, and nothing changed, when the entry points are bound already or the file
// is not a TCL.dll with every export of TclApi.h.
bool BindTclLibrary(const std::string& path);

// Releases a binding made by BindTclLibrary: the table is emptied and the library
// freed. Only while no Tcl call runs on any thread. A later Tcl call binds anew.
void UnbindTclLibrary();

// True while the entry points are bound to a TCL.dll.
bool IsTclLibraryBound();

// BindTclLibrary for one scope: releases at its end what it bound itself.
class ScopedTclBinding {
  public:
    ScopedTclBinding() = default;
    ~ScopedTclBinding() {
        if (bound_) UnbindTclLibrary();
    }
    ScopedTclBinding(const ScopedTclBinding&) = delete;
    ScopedTclBinding& operator=(const ScopedTclBinding&) = delete;

    bool Bind(const std::string& path) {
        if (!bound_) bound_ = BindTclLibrary(path);
        return bound_;
    }

  private:
    bool bound_ = false;
};

}  // namespace qv::tcl
