#include "engine/repair/autostart/AutostartCommands.h"

#include "common/ToggleObject.h"
#include "engine/core/CommandContext.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

int ToggleObjectCommand(CommandContext&, Tcl_Interp* interp, int, const char* argv[]) {
    const ToggleResult result = ToggleObject(HKEY_LOCAL_MACHINE, argv[1], argv[2], argv[3]);
    SetTclResult(interp, result.message);
    return result.ok ? TCL_OK : TCL_ERROR;
}

}  // namespace qv::engine
