#include "engine/EngineCommand.h"

#include <cstdlib>
#include <cstring>

namespace qv::engine {

void SetTclResult(Tcl_Interp* interp, const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) {
        Tcl_SetResult(interp, const_cast<char*>(text.c_str()), TCL_VOLATILE);
        return;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    Tcl_SetResult(interp, copy, reinterpret_cast<Tcl_FreeProc*>(&std::free));
}

// SetOption name value: stores the value (an unknown name becomes a string variable).
int SetOptionCommand(_DunmarelEngine& engine, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc != 3) return TCL_ERROR;
    engine.SetOption(argv[1], argv[2]);
    return TCL_OK;
}

// GetOption name: the value as text; the empty text for an unknown name.
int GetOptionCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    SetTclResult(interp, engine.GetOption(argv[1]));
    return TCL_OK;
}

}  // namespace qv::engine
