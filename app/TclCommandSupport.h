// What the program's Tcl commands share: the error answer with a static text,
// a result the library copies, and the boundary that keeps every C++
// exception inside the command.
#pragma once

#include <string>

#include "framework/Log.h"
#include "tcl/TclApi.h"

namespace qv::app {

inline int TclFail(Tcl_Interp* interp, const char* text) {
    Tcl_SetResult(interp, const_cast<char*>(text), TCL_STATIC);
    return TCL_ERROR;
}

inline void TclSetCopy(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetResult(interp, const_cast<char*>(text.c_str()), TCL_VOLATILE);
}

inline void TclSetEmpty(Tcl_Interp* interp) {
    Tcl_SetResult(interp, const_cast<char*>(""), TCL_STATIC);
}

// Runs `body` (returning a Tcl code); an exception is logged and answered with TCL_ERROR.
template <typename Body>
int TclGuarded(const char* name, Tcl_Interp* interp, Body&& body) {
    try {
        return body();
    } catch (...) {
        qv::framework::LogCurrentException(name);
        return TclFail(interp, "internal error");
    }
}

}  // namespace qv::app
