// The registry and cookie definition commands of the database script (rows of the
// engine command table; client data: the engine object):
//
//   regk defid Path                     a key with everything below it
//   regv defid Path ValueName SearchValue ReplaceValue
//                                       a value, when SearchValue is empty or in its data
//   cook defid CookieName               Internet Explorer cookie files and Firefox
//                                       cookie lines of a site
//
// Each report is a FoundResult line whose removal script names the registry or cookie
// removal command. For a found key the reports come depth-first, each subkey's
// contents before it, a key's values after its subkeys and the key itself last:
//
//   regk 1 {HKLM\Software\Bad}   with   Bad\Sub (value "x") and Bad's default value
//   reports  ...\bad\Sub Value: x,  ...\bad\Sub,  ...\bad Value: (Default),  ...\bad
//
// Keys that refuse access are opened by taking over their access list for the moment
// of reading (RegistryAccess.h). Paths are expanded like every definition path (macros,
// lower case); the names read from the registry keep their bytes.
#pragma once

#include "engine/scan/session/ScanFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

int regkCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int regvCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int cookCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::engine
