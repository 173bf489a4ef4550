// What the scan command files share: usage answers and the static results.
#pragma once

#include <string>

#include "engine/EngineCommand.h"

namespace qv::engine::scancommand {

inline int Usage(Tcl_Interp* interp, const char* text) {
    SetTclResult(interp, text);
    return TCL_ERROR;
}

inline int Answer(Tcl_Interp* interp, bool yes) {
    Tcl_SetResult(interp, const_cast<char*>(yes ? "1" : "0"), TCL_STATIC);
    return TCL_OK;
}

// The answer of a definition command after StopScan: TCL_RETURN, empty result.
inline int Stopped(Tcl_Interp* interp) {
    Tcl_SetResult(interp, const_cast<char*>(""), TCL_STATIC);
    return TCL_RETURN;
}

}  // namespace qv::engine::scancommand
