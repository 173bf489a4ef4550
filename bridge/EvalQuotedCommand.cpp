#include "bridge/EvalQuotedCommand.h"

#include "bridge/TclEscape.h"

namespace qv::bridge {

int EvalQuotedCommand(Tcl_Interp* interp, int count, const char* const words[]) {
    if (!interp || count <= 0 || !words) return TCL_ERROR;
    const std::string script = BuildQuotedCommand(static_cast<std::size_t>(count), words);
    return Tcl_EvalEx(interp, script.c_str(), 0, 0);
}

}  // namespace qv::bridge
