#include "engine/scan/session/DatabaseLoad.h"

#include <map>
#include <utility>

#include "bridge/KYR.h"
#include "bridge/TclEscape.h"
#include "common/LogFile.h"

namespace qv::engine {

namespace {

// What an interpreter holds that a database can define, as a flat list of
// triples: "namespace <name> {}", "proc <name> {<arguments> <body>}", "scalar
// <name> <value>", "array <name> <array get>", every namespace from "::" down.
// A lambda, so that reading it defines nothing. The process environment and the
// last error's texts are left out: the one is the process's, the other changes
// with every error caught.
constexpr char kDefinitionsScript[] = R"TCL(apply {{} {
    set out {}
    set spaces [list ::]
    for {set i 0} {$i < [llength $spaces]} {incr i} {
        set space [lindex $spaces $i]
        lappend spaces {*}[namespace children $space]
        set prefix [expr {$space eq "::" ? "::" : "${space}::"}]
        lappend out namespace $space {}
        foreach name [info procs ${prefix}*] {
            set arguments {}
            foreach argument [info args $name] {
                if {[info default $name $argument value]} {
                    lappend arguments [list $argument $value]
                } else {
                    lappend arguments $argument
                }
            }
            lappend out proc $name [list $arguments [info body $name]]
        }
        foreach name [info vars ${prefix}*] {
            if {$name in {::env ::errorInfo ::errorCode}} continue
            if {[array exists $name]} {
                lappend out array $name [array get $name]
            } elseif {[info exists $name]} {
                lappend out scalar $name [set $name]
            }
        }
    }
    return $out
}})TCL";

// Kind and name -> value.
using Definitions = std::map<std::pair<std::string, std::string>, std::string>;

int EvalHere(Tcl_Interp* interp, const std::string& script) {
    return Tcl_EvalEx(interp, script.c_str(), static_cast<int>(script.size()), 0);
}

// The definitions `interp` holds; false when they cannot be read.
bool ReadDefinitions(Tcl_Interp* interp, Definitions& definitions) {
    if (EvalHere(interp, kDefinitionsScript) != TCL_OK) return false;
    const std::string list = Tcl_GetStringResult(interp);
    int count = 0;
    const char** words = nullptr;
    if (Tcl_SplitList(interp, list.c_str(), &count, &words) != TCL_OK) return false;
    definitions.clear();
    for (int i = 0; i + 2 < count; i += 3) definitions[{words[i], words[i + 1]}] = words[i + 2];
    Tcl_FreeList(words);
    return true;
}

// The procedure's arguments and body from its "{<arguments> <body>}".
bool SplitProcedure(Tcl_Interp* interp, const std::string& value, std::string& arguments, std::string& body) {
    int count = 0;
    const char** words = nullptr;
    if (Tcl_SplitList(interp, value.c_str(), &count, &words) != TCL_OK) return false;
    const bool whole = count == 2;
    if (whole) {
        arguments = words[0];
        body = words[1];
    }
    Tcl_FreeList(words);
    return whole;
}

// The scripts that make `before` what `after` is: namespaces first, then
// variables, then procedures; procedures that are gone are deleted.
std::vector<std::string> Difference(Tcl_Interp* interp, const Definitions& before, const Definitions& after) {
    std::vector<std::string> namespaces, variables, procedures;
    for (const auto& [key, value] : after) {
        const auto& [kind, name] = key;
        const auto was = before.find(key);
        if (was != before.end() && was->second == value) continue;
        if (kind == "namespace") {
            namespaces.push_back(bridge::BuildQuotedCommand({"namespace", "eval", name, ""}));
        } else if (kind == "scalar") {
            variables.push_back(bridge::BuildQuotedCommand({"unset", "-nocomplain", name}) +
                                bridge::BuildQuotedCommand({"set", name, value}));
        } else if (kind == "array") {
            variables.push_back(bridge::BuildQuotedCommand({"unset", "-nocomplain", name}) +
                                bridge::BuildQuotedCommand({"array", "set", name, value}));
        } else if (kind == "proc") {
            std::string arguments, body;
            if (SplitProcedure(interp, value, arguments, body))
                procedures.push_back(bridge::BuildQuotedCommand({"proc", name, arguments, body}));
        }
    }
    for (const auto& [key, value] : before) {
        if (key.first == "proc" && !after.count(key))
            procedures.push_back(bridge::BuildQuotedCommand({"rename", key.second, ""}));
    }
    std::vector<std::string> scripts = std::move(namespaces);
    scripts.insert(scripts.end(), variables.begin(), variables.end());
    scripts.insert(scripts.end(), procedures.begin(), procedures.end());
    return scripts;
}

// A clone of the caller for one evaluation, made by the host's interpreter factory
// (restricted as the caller is) and deleted with this object.
class CloneInterp {
  public:
    CloneInterp(bridge::IKYR* host, Tcl_Interp* source) : clone_(bridge::CloneThroughHost(host, source)) {}
    CloneInterp(const CloneInterp&) = delete;
    CloneInterp& operator=(const CloneInterp&) = delete;
    ~CloneInterp() {
        if (clone_) Tcl_DeleteClone(clone_);
    }
    Tcl_Interp* Get() const { return clone_; }

  private:
    Tcl_Interp* clone_;
};

}  // namespace

bool EvaluateDatabaseApart(ScanFamily& engine, Tcl_Interp* interp, const std::string& path,
                           DatabaseDefinitions& definitions, const std::string* script) {
    const CloneInterp clone(engine.client, interp);
    if (!clone.Get()) {
        LogMessage(&engine.log, "LoadDatabase: %s did not load: no interpreter to evaluate it in.",
                   path.c_str());
        return false;
    }
    Definitions before, after;
    if (!ReadDefinitions(clone.Get(), before)) {
        LogMessage(&engine.log, "LoadDatabase: %s did not load: the definitions in place cannot be read: %s",
                   path.c_str(), Tcl_GetStringResult(clone.Get()));
        return false;
    }
    EvalHere(clone.Get(), "PreLoadDatabase;");
    // The checked text as LoadScript evaluates a script: up to its first NUL.
    const int evaluated = script ? Tcl_EvalEx(clone.Get(), script->c_str(), 0, 0)
                                 : EvalHere(clone.Get(), bridge::BuildQuotedCommand({"LoadScript", path}));
    if (evaluated != TCL_OK) {
        LogMessage(&engine.log, "LoadDatabase: %s did not load: %s", path.c_str(),
                   Tcl_GetStringResult(clone.Get()));
        return false;
    }
    if (!ReadDefinitions(clone.Get(), after)) {
        LogMessage(&engine.log, "LoadDatabase: %s did not load: what it defined cannot be read: %s",
                   path.c_str(), Tcl_GetStringResult(clone.Get()));
        return false;
    }
    definitions.scripts = Difference(clone.Get(), before, after);
    return true;
}

void CarryDatabaseInto(ScanFamily& engine, Tcl_Interp* interp, const DatabaseDefinitions& definitions) {
    for (const std::string& script : definitions.scripts) {
        if (EvalHere(interp, script) != TCL_OK)
            LogMessage(&engine.log, "LoadDatabase: not carried over: %s (%s)", script.substr(0, 200).c_str(),
                       Tcl_GetStringResult(interp));
    }
    Tcl_CreateCommand(interp, "unknown", &bridge::UnknownCommandProc, nullptr, nullptr);
    EvalHere(interp, "PostLoadDatabase;");
}

}  // namespace qv::engine
