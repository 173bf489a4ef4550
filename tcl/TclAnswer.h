// How every Tcl command of the system answers, in the engine, the bridge, the
// service and the program alike:
//
//   if (!found) return TclAnswer(interp, false);        // "0", TCL_OK
//   return TclError(interp, "Should be: Find {Name}");   // the text, TCL_ERROR
//   SetTclResult(interp, value);                         // the library keeps a copy
//
// Every text is copied by the library at once (TCL_VOLATILE), so the caller's
// string may go as soon as the call returns.
#pragma once

#include <string>

#include "tcl/TclApi.h"

namespace qv {

// Sets a copy of `text` (null: the empty text) as the interpreter's result.
inline void SetTclResult(Tcl_Interp* interp, const char* text) {
    Tcl_SetResult(interp, const_cast<char*>(text ? text : ""), TCL_VOLATILE);
}
inline void SetTclResult(Tcl_Interp* interp, const std::string& text) {
    SetTclResult(interp, text.c_str());
}

// A usage text or failure message as the result, with TCL_ERROR.
inline int TclError(Tcl_Interp* interp, const char* text) {
    SetTclResult(interp, text);
    return TCL_ERROR;
}
inline int TclError(Tcl_Interp* interp, const std::string& text) {
    return TclError(interp, text.c_str());
}

// An answer with TCL_OK: "1" or "0", or a text.
inline int TclAnswer(Tcl_Interp* interp, bool yes) {
    SetTclResult(interp, yes ? "1" : "0");
    return TCL_OK;
}
inline int TclAnswer(Tcl_Interp* interp, const char* text) {
    SetTclResult(interp, text);
    return TCL_OK;
}
inline int TclAnswer(Tcl_Interp* interp, const std::string& text) {
    return TclAnswer(interp, text.c_str());
}

}  // namespace qv
