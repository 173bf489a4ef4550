// How engine commands are written. Each is a body over the engine object, wrapped
// so that the client data is checked and no exception leaves the command:
//
//   int GetOptionCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
//   {"GetOption", &EngineCommand<GetOptionCommand>},      // a row of the command table
//
// Conventions: a wrong word count answers the usage text "Should be: ..." with
// TCL_ERROR (SetOption and GetOption answer TCL_ERROR without a message); expected
// failures answer "0" or a message with TCL_OK; data goes into the result with
// SetTclResult.
#pragma once

#include <exception>
#include <string>

#include "engine/Engine.h"
#include "tcl/TclApi.h"

namespace qv::engine {

// Sets a heap copy of `text` as the command's result (freed by the Tcl library).
void SetTclResult(Tcl_Interp* interp, const std::string& text);

using EngineCommandBody = int (*)(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);

template <EngineCommandBody Body>
int EngineCommand(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    auto* engine = static_cast<_DunmarelEngine*>(clientData);
    if (!engine) return TCL_ERROR;
    try {
        return Body(*engine, interp, argc, argv);
    } catch (const std::exception& error) {
        SetTclResult(interp, error.what());
        return TCL_ERROR;
    } catch (...) {
        return TCL_ERROR;
    }
}

// The engine variables by name (client data: the engine).
int SetOptionCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int GetOptionCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::engine
