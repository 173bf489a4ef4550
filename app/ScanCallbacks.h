// The three commands the engine's scan calls back (client data: the
// application object). They run on the scan worker's thread: they change the
// program's data under its lock and post what the windows must show to the
// main window.
//
//   startProgressAnimation            a scan starts (PreScan)
//   FoundResult id {removal} "category" "threat" "location" "level" ?restored?
//                                     one finding (or a restored saved result)
//   stopProgressAnimation             the scan has ended (PostScan)
#pragma once

#include "tcl/TclApi.h"

class CQuellivarnoApp;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

void RegisterScanCallbacks(qv::bridge::IKYR& engine, CQuellivarnoApp& app);

int FoundResultCommand(ClientData app, Tcl_Interp* interp, int argc, const char* argv[]);
int StartProgressAnimationCommand(ClientData app, Tcl_Interp* interp, int argc, const char* argv[]);
int StopProgressAnimationCommand(ClientData app, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::app
