// The engine's system commands: Security Center registration, the Automatic Updates
// level, the small registry commands, the RunOnceEx entry and the component library
// calls. Rows of the engine command table; the client data is the engine object.
//
//   UpdateProduct AppName AppPath UpToDate Running   -> "1" or "0"
//   GetAutoUpdateLevel                                -> "0" to "3"
//   SetAutoUpdateLevel Level                          -> "1"
//   RegKeyExist Key / RegValueExist Key Value         -> "1" or "0"
//   GetRegistryValue Key Value                        -> the value's text, or empty
//   SetRegistryValue / SetRegistryDWORD Key Value Data -> "1" or "0"
//   AddRunOnce Name FilePath                          -> "1" or "0"
//   CallSTDAPIFunc DllPath FunctionName               -> "1" or "0"; FunctionName is
//                                  DllRegisterServer or DllUnregisterServer, any other
//                                  name is an error and nothing is loaded
//   GetCLSID DllPath                                  -> "{...}" or "0"
//
// A wrong word count answers the usage text with TCL_ERROR; the Automatic Updates
// commands answer TCL_ERROR with the system's reason when the settings cannot be read
// or the change was not saved.
#pragma once

#include <memory>

#include "engine/core/CommandContext.h"
#include "engine/system/AutoUpdate.h"
#include "engine/system/SecurityCenter.h"
#include "tcl/TclAnswer.h"
#include "tcl/TclApi.h"

namespace qv::engine {

int UpdateProductCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int GetAutoUpdateLevelCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int SetAutoUpdateLevelCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int RegKeyExistCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int RegValueExistCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int GetRegistryValueCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int SetRegistryValueCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int SetRegistryDWORDCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int AddRunOnceCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int CallSTDAPIFuncCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int GetCLSIDCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);

// The engine's user hive (what "HKCU" names in registry paths): HKEY_USERS\<MiscUserSID>,
// opened on first use and kept in the engine; null when MiscUserSID is empty or the key
// does not open.
HKEY EngineUserHive(CommandContext& engine);

// Where the Security Center and the Automatic Updates settings are reached: the system's
// objects unless a test put stand-ins in their place (null puts the system's back;
// common/testing/Seam.h). Each returns the factory it replaced.
using SecurityCenterFactory = std::unique_ptr<ISecurityCenter> (*)();
using AutoUpdateFactory = std::unique_ptr<IAutoUpdateService> (*)();
SecurityCenterFactory SetSecurityCenterFactory(SecurityCenterFactory factory);
AutoUpdateFactory SetAutoUpdateFactory(AutoUpdateFactory factory);

}  // namespace qv::engine
