#include "engine/repair/autostart/AutostartCommands.h"

#include "engine/EngineCommand.h"
#include "engine/repair/autostart/ToggleObject.h"

namespace qv::engine {

int ToggleObjectCommand(_DunmarelEngine&, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 4) {
        SetTclResult(interp, "Should be: ToggleObject Type Cmd keyName");
        return TCL_ERROR;
    }
    const ToggleResult result = ToggleObject(HKEY_LOCAL_MACHINE, argv[1], argv[2], argv[3]);
    SetTclResult(interp, result.message);
    return result.ok ? TCL_OK : TCL_ERROR;
}

}  // namespace qv::engine
