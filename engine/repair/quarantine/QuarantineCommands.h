// The engine's quarantine and restore commands (client data: the engine object). A run
// is bracketed: PreQuarantine, the removal commands, PostQuarantine; PreUnQuarantine,
// one UnQuarantine per item, PostUnQuarantine. The package and the item number come
// from the engine variables DirCurrentQuarantine and MiscCurrentQuarantineNumber; the
// restore takes items only from the packages in DirCleanerAppData's "Quarantine".
#pragma once

#include "engine/repair/quarantine/QuarantineFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

// The script PostQuarantine evaluates: it clears the policies that lock the user out of
// the control panel, the registry and task tools and the uninstall pages.
extern const char kPermissionFixScript[];

int PreQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int PostQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int QuarantineFileCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int QuarantineCookieCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int QuarantineFireFoxCookieCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc,
                                   const char* argv[]);
int QuarantineLineInFileCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int PreUnQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int PostUnQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
// UnQuarantine after its row's word count check (3, 4 or 6 words).
int UnQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::engine
