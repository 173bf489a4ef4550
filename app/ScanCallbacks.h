// The three commands the engine's scan calls back (client data: the
// program's ScanEvents). They run on the scan worker's thread: the program
// changes its data under its lock and posts what the windows must show to the
// main window.
//
//   startProgressAnimation            a scan starts (PreScan)
//   FoundResult id {removal} "category" "threat" "location" "level" ?restored?
//                                     one finding (or a restored saved result)
//   stopProgressAnimation             the scan has ended (PostScan)
#pragma once

#include "app/ScanResult.h"
#include "tcl/TclApi.h"

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// What the scan's callbacks tell the program (on the scan worker's thread).
class ScanEvents {
  public:
    virtual ~ScanEvents() = default;
    // startProgressAnimation.
    virtual void OnScanStarting() = 0;
    // stopProgressAnimation.
    virtual void OnScanStopping() = 0;
    // FoundResult: one finding, or with `restored` a saved result read back.
    virtual void OnResultFound(const ScanResult& result, bool restored) = 0;
};

void RegisterScanCallbacks(qv::bridge::IKYR& engine, ScanEvents& events);

int FoundResultCommand(ClientData events, Tcl_Interp* interp, int argc, const char* argv[]);
int StartProgressAnimationCommand(ClientData events, Tcl_Interp* interp, int argc, const char* argv[]);
int StopProgressAnimationCommand(ClientData events, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::app
