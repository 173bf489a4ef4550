#include "engine/EngineCommand.h"

#include <exception>
#include <string>

namespace qv::engine {

namespace {

int WrongWordCount(const EngineCommandRow& row, Tcl_Interp* interp, const char* calledBy) {
    switch (row.wrongCount) {
        case WrongCount::kUsage:
            return TclError(interp, row.usage);
        case WrongCount::kUsageAfterName:
            return TclError(interp,
                            std::string("Should be: ") + (calledBy ? calledBy : row.name) + row.usage);
        case WrongCount::kErrorOnly:
            return TCL_ERROR;
        case WrongCount::kAnswerZero:
            return TclAnswer(interp, false);
    }
    return TCL_ERROR;
}

int InternalError(Tcl_Interp* interp, const char* name) {
    try {
        return TclError(interp, std::string("internal error in ") + name);
    } catch (...) {
        return TclError(interp, "internal error");
    }
}

}  // namespace

int RunEngineCommand(const EngineCommandRow& row, ClientData clientData, Tcl_Interp* interp, int argc,
                     const char* argv[]) {
    auto* engine = static_cast<_DunmarelEngine*>(clientData);
    if (!engine) return TCL_ERROR;
    try {
        if (!row.words.Accepts(argc)) return WrongWordCount(row, interp, argc > 0 ? argv[0] : nullptr);
        return row.body(*engine, interp, argc, argv);
    } catch (const std::exception& error) {
        return TclError(interp, error.what());
    } catch (...) {
        return InternalError(interp, row.name);
    }
}

// SetOption name value: stores the value (an unknown name becomes a string variable).
int SetOptionCommand(_DunmarelEngine& engine, Tcl_Interp*, int, const char* argv[]) {
    engine.SetOption(argv[1], argv[2]);
    return TCL_OK;
}

// GetOption name: the value as text; the empty text for an unknown name.
int GetOptionCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int, const char* argv[]) {
    SetTclResult(interp, engine.GetOption(argv[1]));
    return TCL_OK;
}

}  // namespace qv::engine
