// What the scan command files share beyond the common answers of tcl/TclAnswer.h.
#pragma once

#include "engine/scan/session/ScanFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine::scancommand {

// The answer of a definition command after StopScan: TCL_RETURN, empty result.
inline int Stopped(Tcl_Interp* interp) {
    SetTclResult(interp, "");
    return TCL_RETURN;
}

}  // namespace qv::engine::scancommand
