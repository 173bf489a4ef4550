// A definitions database evaluated where it cannot touch the running one.
//
// The script runs in a clone of the calling interpreter (every command and
// procedure the caller has, none of its global variables) that the host's
// interpreter factory makes (IKYR::CloneInterp): in the engine service it is
// restricted as the session's own interpreter is, with an environment array of its
// own, so a database can neither reach a command the session cannot nor change the
// service's environment. Whatever it does
// to its interpreter - procedures redefined, engine commands replaced or renamed
// away, globals set - happens there. Only when it has run to its end without an
// error is what it left carried into the caller, whole:
//
//   caller: StartScan {old}  md5h <engine>           clone: StartScan {old}  md5h <engine>
//                                                    LoadScript DataBase.ref.new
//                                                      proc StartScan {} {new}; set ::v 1; ...
//   CarryInto(caller):  namespace eval, set/array set, proc, rename {} -- the difference
//                       between the clone before and after the script
//
// A script that fails leaves the caller as it was; the engine's own state that the
// definition commands fill (digests, byte definitions, the definition count) is put
// back by LoadDatabase. Procedures, namespaces and the variables of every namespace
// are carried; a command the script renamed or deleted that is no procedure (an
// engine or host command) stays in the caller as it is.
#pragma once

#include <string>
#include <vector>

#include "engine/scan/session/ScanFamily.h"

namespace qv::engine {

// The commands that carry a database's definitions into another interpreter.
struct DatabaseDefinitions {
    std::vector<std::string> scripts;
};

// Evaluates "PreLoadDatabase;" and LoadScript of `path` in a clone of `interp`;
// with `script`, that text in place of the file's (a replacement whose bytes were
// checked: what is evaluated is what was checked, whatever the file holds by then).
// True when the script ran without error; `definitions` then holds what it left.
// On failure the message is logged ("LoadDatabase: <path> did not load: ...").
// Side effects: the engine's definitions are the script's (on failure too).
bool EvaluateDatabaseApart(ScanFamily& engine, Tcl_Interp* interp, const std::string& path,
                           DatabaseDefinitions& definitions, const std::string* script = nullptr);

// Carries `definitions` into `interp` (each script that fails is logged), then
// registers the bridge's "unknown" again and evaluates "PostLoadDatabase;".
void CarryDatabaseInto(ScanFamily& engine, Tcl_Interp* interp, const DatabaseDefinitions& definitions);

}  // namespace qv::engine
