// The engine's Winsock provider commands (client data: the engine).
//
//   FindLsp Name
//       The catalog id of the first catalog entry named Name (any letter case), or "0".
//   RegisterLsp Name Path
//       Installs the LSP library Path as Name over every entry of the catalog that is
//       not a hidden entry (LspProviders.h). "0" when Path is no file, Winsock is not
//       loaded or the catalog cannot be read; "1" once the installation was tried.
//   DeRegisterLsp CatalogId [Path]
//       Removes the LSP that owns CatalogId with what depends on it. With Path, the
//       library is then quarantined as a "file" item, and only when the catalog no
//       longer holds the LSP: the result is the quarantine's ("1" moved at once, "0"
//       otherwise). Without Path "1". "Attempt to remove Lsp without loaded winsock."
//       when Winsock is not loaded.
//   LSPFix
//       Checks the Winsock catalogs in the registry and repairs them (CatalogRepair.h),
//       writing what it found and did to the engine log; "1". Before the first change
//       the whole Parameters key is saved as registry XML: as a "registry" item of the
//       current quarantine package (DirCurrentQuarantine), or, without one, as a new
//       file "Winsock backup <date>.xml" in the data folder (DirCleanerAppData). When
//       that save is not complete nothing is changed.
//
// The provider procedures report on the process's standard output and standard error.
// After every catalog change the engine's provider map is read again at its next use.
#pragma once

#include <string>

#include "engine/repair/lsp/LspFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

int FindLspCommand(LspFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int RegisterLspCommand(LspFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int DeRegisterLspCommand(LspFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int LSPFixCommand(LspFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);

// Saves HKLM\System\CurrentControlSet\Services\Winsock2\Parameters as LSPFix does;
// true only when the whole tree was written. Side effects: writes a quarantine item and
// its record, or a file in the data folder; writes the engine log.
bool SaveWinsockParameters(LspFamily& engine);

}  // namespace qv::engine
