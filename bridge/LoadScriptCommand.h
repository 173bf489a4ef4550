// The bridge's "LoadScript" command: reads a sealed definitions script (ScriptFile.h),
// opens it and evaluates it in the calling interpreter.
//
//   LoadScript path     -> the script's completion code and result
//
// A file that is not exactly a sealed script (too short, not whole cipher blocks, a
// length above the cap, a damaged or short gzip stream) is refused before anything
// of it is evaluated: "LoadScript: failed to load the script", TCL_ERROR.
#pragma once

#include "tcl/TclApi.h"

namespace qv::bridge {

// Client data: the engine handle (not used).
int LoadScriptCommand(ClientData engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::bridge
