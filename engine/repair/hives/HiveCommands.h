// MakeRegistryBackup Folder and RestoreRegistryBackup Folder: "1" when every hive was
// saved (scheduled for replacement), else "0"; a wrong word count also answers "0"
// with TCL_OK. Both read MiscUserSID; both write into the engine's log.
#pragma once

#include "engine/core/CommandContext.h"
#include "engine/repair/hives/HiveBackup.h"
#include "tcl/TclAnswer.h"
#include "tcl/TclApi.h"

namespace qv::engine {

int MakeRegistryBackupCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int RestoreRegistryBackupCommand(CommandContext& engine, Tcl_Interp* interp, int argc, const char* argv[]);

// The replacer RestoreRegistryBackup uses: the system's unless a test put a stand-in in
// its place (null puts the system's back; common/testing/Seam.h). Returns the one it
// replaced.
IHiveReplacer* SetHiveReplacer(IHiveReplacer* replacer);

}  // namespace qv::engine
