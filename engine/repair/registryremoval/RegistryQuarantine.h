// The registry removal commands and the registry restore (client data: the engine).
//
//   RegValueQuarantine Path ValueName SearchValue ReplaceValue [deleteFlag]
//       With an empty SearchValue the value is deleted, otherwise SearchValue is
//       replaced in its text. "1" when done, "" when the value does not exist, "0" when
//       it could not be saved completely (nothing changed), TCL_ERROR with
//       "\tFailed to delete regval: ..." when it exists but could not be changed.
//   RegKeyQuarantine Path [deleteFlag]
//       Deletes the key with everything below it. "1" when deleted, else "0".
//   UnQuarantine registry QFile
//       Puts a saved key tree or value back; "1" only when every key and value was
//       written, and then the item leaves its package (a second restore answers "0").
//       Other types go to the quarantine store's UnQuarantine.
//
// With deleteFlag 0 (or none) the key or value is first saved as registry XML into the
// next item of the package (DirCurrentQuarantine) with its "registry" record; only a
// complete save is followed by the change, and an item whose change could not be made
// is taken out of the package again.
#pragma once

#include <string>

#include "engine/repair/quarantine/QuarantineFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

int RegValueQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int RegKeyQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
// UnQuarantine with the "registry" type handled here; every other call goes on to the
// quarantine store's UnQuarantineCommand unchanged.
int UnQuarantineWithRegistryCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc,
                                    const char* argv[]);

// What "HKCU" names for the engine: HKEY_USERS\<MiscUserSID>; other roots as
// RegistryRootFromName of RegistryAccess.h says.
HKEY EngineRegistryRoot(QuarantineFamily& engine, const std::string& rootName);

// Restores a "registry" item of a package in the quarantine folder. Its record must say
// "registry", agree with the item's origin and name the key or value the document
// holds; a document that would write anywhere else is refused. Keys below the saved
// key are not written through links that stand in their place now. Side effects:
// creates keys and sets values; deletes the item once all of it is back.
bool RestoreRegistryItem(QuarantineFamily& engine, const std::string& itemPath);

}  // namespace qv::engine
