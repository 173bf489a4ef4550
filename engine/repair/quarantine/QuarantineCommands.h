// The engine's quarantine and restore commands (client data: the engine object). A run
// is bracketed: PreQuarantine, the removal commands, PostQuarantine; PreUnQuarantine,
// one UnQuarantine per item, PostUnQuarantine. The package and the item number come
// from the engine variables DirCurrentQuarantine and MiscCurrentQuarantineNumber; the
// restore takes items only from the packages in DirCleanerAppData's "Quarantine".
#pragma once

#include "engine/EngineCommand.h"

namespace qv::engine {

// The script PostQuarantine evaluates: it clears the policies that lock the user out of
// the control panel, the registry and task tools and the uninstall pages.
extern const char kPermissionFixScript[];

int PreQuarantineCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int PostQuarantineCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int QuarantineFileCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int QuarantineCookieCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int QuarantineFireFoxCookieCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int QuarantineLineInFileCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int PreUnQuarantineCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int PostUnQuarantineCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
// UnQuarantine after its row's word count check (3, 4 or 6 words).
int UnQuarantineCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::engine
