#include "service/SessionInterp.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bridge/CommandListing.h"
#include "tcl/TclAnswer.h"

namespace qv::service {

namespace {

// Tcl's plain language: what a client may use besides the engine's commands.
constexpr std::string_view kPlainCommands[] = {
    "::append",   "::apply",     "::array", "::binary",  "::break",     "::case",   "::catch",   "::concat",
    "::continue", "::coroutine", "::dict",  "::error",   "::eval",      "::expr",   "::for",     "::foreach",
    "::format",   "::global",    "::if",    "::incr",    "::info",      "::join",   "::lappend", "::lassign",
    "::lindex",   "::linsert",   "::list",  "::llength", "::lmap",      "::lrange", "::lrepeat", "::lreplace",
    "::lreverse", "::lsearch",   "::lset",  "::lsort",   "::namespace", "::proc",   "::regexp",  "::regsub",
    "::rename",   "::return",    "::scan",  "::set",     "::split",     "::string", "::subst",   "::switch",
    "::tailcall", "::throw",     "::time",  "::trace",   "::try",       "::unset",  "::uplevel", "::upvar",
    "::variable", "::while",     "::yield", "::yieldto",
};

// Namespaces whose commands all belong to that language: the parts of the ensembles
// above, arithmetic, and the object system.
constexpr std::string_view kPlainNamespaces[] = {
    "::tcl::array::",  "::tcl::binary::",    "::tcl::dict::",   "::tcl::info::",   "::tcl::mathfunc::",
    "::tcl::mathop::", "::tcl::namespace::", "::tcl::prefix::", "::tcl::string::", "::oo::",
};

bool IsPlain(std::string_view command) {
    if (std::find(std::begin(kPlainCommands), std::end(kPlainCommands), command) != std::end(kPlainCommands))
        return true;
    if (command == "::tcl::prefix") return true;
    return std::any_of(std::begin(kPlainNamespaces), std::end(kPlainNamespaces),
                       [command](std::string_view ns) { return command.substr(0, ns.size()) == ns; });
}

using qv::bridge::kListAllCommands;

std::vector<std::string> ListRefusedCommands() {
    std::vector<std::string> refused;
    Tcl_Interp* scratch = Tcl_CreateInterp();
    if (!scratch) return refused;
    int count = 0;
    const char** words = nullptr;
    if (Tcl_EvalEx(scratch, kListAllCommands, 0, 0) == TCL_OK &&
        Tcl_SplitList(scratch, Tcl_GetStringResult(scratch), &count, &words) == TCL_OK) {
        for (int i = 0; i < count; ++i)
            if (!IsPlain(words[i])) refused.emplace_back(words[i]);
        Tcl_FreeList(words);
    }
    Tcl_DeleteInterp(scratch);
    return refused;
}

// Replaces the "env" array (tied to the process's environment by traces) by an array
// of the same values that is tied to nothing. Unsetting the whole array tells the
// process nothing.
constexpr char kDetachEnvironment[] =
    "namespace eval ::tcl {variable DetachedEnvironment [array get ::env]}\n"
    "unset -nocomplain ::env\n"
    "array set ::env $::tcl::DetachedEnvironment\n"
    "unset ::tcl::DetachedEnvironment";

int RefuseCommand(ClientData, Tcl_Interp* interp, int, const char* argv[]) {
    const std::string text = std::string(argv[0]) + ": not available through the engine service";
    SetTclResult(interp, text);
    return TCL_ERROR;
}

}  // namespace

const std::vector<std::string>& RefusedCommands() {
    static const std::vector<std::string> refused = ListRefusedCommands();
    return refused;
}

bool RestrictInterp(Tcl_Interp* interp) {
    const std::vector<std::string>& refused = RefusedCommands();
    // An interpreter without "exec" among its commands was never listed properly.
    if (!interp || std::find(refused.begin(), refused.end(), "::exec") == refused.end()) return false;
    for (const std::string& name : refused)
        if (!Tcl_CreateCommand(interp, name.c_str(), &RefuseCommand, nullptr, nullptr)) return false;
    // "env" becomes a plain array: a copy of the service's environment as it is now,
    // which this interpreter may change without reaching the service's.
    return Tcl_EvalEx(interp, kDetachEnvironment, 0, 0) == TCL_OK;
}

}  // namespace qv::service
