// ToggleObject Type Cmd keyName: switches an entry below HKEY_LOCAL_MACHINE off into its
// store or back on (see ToggleObject.h). An empty result on success; the message with
// TCL_ERROR on failure; the usage text with TCL_ERROR on a wrong word count.
#pragma once

#include "engine/core/CommandContext.h"
#include "tcl/TclAnswer.h"
#include "tcl/TclApi.h"

namespace qv::engine {

int ToggleObjectCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::engine
