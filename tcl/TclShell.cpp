// qvtclsh: evaluates a script file (or standard input) in a TCL.dll interpreter and
// prints the result. A "puts" command writes its last word and a line feed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "TclApi.h"

namespace {

int Puts(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc >= 2) std::printf("%s\n", argv[argc - 1]);
    std::fflush(stdout);
    return TCL_OK;
}

}  // namespace

int main(int argc, char** argv) {
    std::stringstream script;
    if (argc > 1) {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "qvtclsh: cannot open %s\n", argv[1]);
            return 2;
        }
        script << file.rdbuf();
    } else {
        script << std::cin.rdbuf();
    }
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateCommand(interp, "puts", Puts, nullptr, nullptr);
    const std::string text = script.str();
    const int code = Tcl_EvalEx(interp, text.c_str(), 0, 0);
    const std::string result = Tcl_GetStringResult(interp);
    if (!result.empty()) std::printf("%s\n", result.c_str());
    Tcl_DeleteInterp(interp);
    return code == TCL_OK ? 0 : 1;
}
