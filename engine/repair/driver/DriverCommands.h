// The engine's filter-driver commands (client data: the engine).
//
//   isDriverInstalled Name         "1" when the service control manager knows Name.
//   isDriverConnected              "1" while a port to the driver is open.
//   InstallDriver App Company [Inf]
//       Installs the driver package Inf (by default <program folder>\FilterDrv\App.inf);
//       "1" when Windows must restart to finish, else "0" (also for a missing file).
//   UninstallDriver App Company [Inf]
//       Stops the driver service App and disables it, then removes its package, or by
//       hand: its file at the next restart, its Services and Enum\Root\LEGACY_ keys.
//       "1" when a restart is needed. Refused ("0") for a name that is no service key
//       name (empty, or holding "\" or "/").
//   StartDriver Driver Port        Connects to the port (starting the service Driver
//       when the first try fails), announces the process id and starts the receive
//       thread: "1" when connected.
//   SendDriver ACName args...      Sends a command; path arguments go as device paths,
//       after an announcement of their volume when it changed. "1" once the driver
//       took it, "0" when not connected or when a send failed.
//   AddDriverResponse Message Proc / RemoveDriverResponse Message Proc
//       The procedures that answer a notification: each is called as
//       Proc Message Path ProcessId ImageName, and the last one's answer (ACAllow,
//       ACDeny) goes back to the driver.
//
// Side effects: the service and package commands change the system's services, driver
// store and registry as said; every command writes the engine log.
#pragma once

#include "engine/repair/driver/DriverFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

int isDriverInstalledCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int isDriverConnectedCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int InstallDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int UninstallDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int StartDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int SendDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int AddDriverResponseCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int RemoveDriverResponseCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);

// Ends the receive thread (and any stop request still running) and drops the port.
void StopDriverLink(DriverFamily& engine);

}  // namespace qv::engine
