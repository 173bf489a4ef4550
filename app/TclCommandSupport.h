// What the program's Tcl commands share besides the answers of tcl/TclAnswer.h:
// the boundary that keeps every C++ exception inside the command.
#pragma once

#include <string>

#include "common/DiagnosticLog.h"
#include "tcl/TclAnswer.h"

namespace qv::app {

// Runs `body` (returning a Tcl code); an exception is logged and answered with TCL_ERROR.
template <typename Body>
int TclGuarded(const char* name, Tcl_Interp* interp, Body&& body) {
    try {
        return body();
    } catch (...) {
        qv::diag::LogCurrentException(name);
        return TclError(interp, "internal error");
    }
}

}  // namespace qv::app
