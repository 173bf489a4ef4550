// The interpreters in which the service evaluates what its clients send.
//
// A client of the service may use the engine's commands and Tcl's plain language
// (variables, lists, strings, dictionaries, arithmetic, control flow, procedures,
// namespaces, objects). Every other command that Tcl itself brings, everything that
// reaches beyond the engine (files and channels, sockets, processes, libraries,
// other interpreters, the event loop, the process's exit and working folder,
// encodings, the clock), is replaced by a command that refuses with an error.
//
// The "env" array of such an interpreter is its own copy of the service's
// environment: a client's change stays in that interpreter and never reaches the
// service's environment or another session.
//
// The service restricts every interpreter it makes: a session's main interpreter
// and every clone for a worker thread (a clone starts from Tcl's own commands
// again, so it is restricted on its own, with a copy of its own).
#pragma once

#include <string>
#include <vector>

#include "tcl/TclApi.h"

namespace qv::service {

// Replaces every Tcl command that is not plain language by one that refuses, and
// gives the interpreter an environment array of its own. Returns false when that
// failed: the interpreter must then not be used.
bool RestrictInterp(Tcl_Interp* interp);

// The commands RestrictInterp refuses, fully qualified ("::exec",
// "::tcl::file::delete", ...): every command of a new interpreter that is not on
// the plain-language list.
const std::vector<std::string>& RefusedCommands();

}  // namespace qv::service
