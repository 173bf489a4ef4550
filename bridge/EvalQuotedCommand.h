// Evaluates one command built from words, every word (the command word too)
// escaped between double quotes, so no word is ever read as script.
#pragma once

#include "tcl/TclApi.h"

namespace qv::bridge {

// The Tcl code of the command; TCL_ERROR for an empty word list or no interpreter.
int EvalQuotedCommand(Tcl_Interp* interp, int count, const char* const words[]);

}  // namespace qv::bridge
