#include "app/ScanCallbacks.h"

#include <cstdlib>

#include "app/TclCommandSupport.h"
#include "bridge/IKYR.h"

namespace qv::app {

void RegisterScanCallbacks(qv::bridge::IKYR& engine, ScanEvents& events) {
    engine.RegisterCommand("startProgressAnimation", &StartProgressAnimationCommand, &events);
    engine.RegisterCommand("stopProgressAnimation", &StopProgressAnimationCommand, &events);
    engine.RegisterCommand("FoundResult", &FoundResultCommand, &events);
}

int FoundResultCommand(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TclGuarded("FoundResult", interp, [&] {
        if (argc != 7 && argc != 8) return TclError(interp, "FoundResult called with wrong parameter list.");
        ScanResult result;
        result.definitionId = argv[1];
        result.removal = argv[2];
        result.category = argv[3];
        result.threatName = argv[4];
        result.location = argv[5];
        result.threatLevel = static_cast<int>(std::strtoul(argv[6], nullptr, 10));
        const bool restored = argc == 8 && std::atoi(argv[7]) != 0;
        static_cast<ScanEvents*>(data)->OnResultFound(result, restored);
        SetTclResult(interp, "");
        return TCL_OK;
    });
}

int StartProgressAnimationCommand(ClientData data, Tcl_Interp* interp, int argc, const char*[]) {
    return TclGuarded("startProgressAnimation", interp, [&] {
        if (argc != 1) return TclError(interp, "startProgressAnimation called with wrong parameter list.");
        static_cast<ScanEvents*>(data)->OnScanStarting();
        SetTclResult(interp, "");
        return TCL_OK;
    });
}

int StopProgressAnimationCommand(ClientData data, Tcl_Interp* interp, int argc, const char*[]) {
    return TclGuarded("stopProgressAnimation", interp, [&] {
        if (argc != 1) return TclError(interp, "stopProgressAnimation called with wrong parameter list.");
        static_cast<ScanEvents*>(data)->OnScanStopping();
        SetTclResult(interp, "");
        return TCL_OK;
    });
}

}  // namespace qv::app
