#include "engine/scan/session/DatabaseVersion.h"

#include <climits>

#include "bridge/KYR.h"
#include "bridge/TclEscape.h"

namespace qv::engine {

namespace {

// Finds the last top-level-looking "proc version" (a line that begins with it),
// takes the lines from there until the command is complete, and, when that is a
// four-word "proc version <arguments> <body>", defines it under another name and
// calls it. The empty result when there is none. (A lambda: apply's first word.)
constexpr char kReadVersion[] = R"TCL({script} {
    set found {}
    foreach at [regexp -all -inline -indices -line {^[ \t]*proc[ \t]+(?:::)?version[ \t]} $script] {
        set command {}
        foreach line [split [string range $script [lindex $at 0] end] \n] {
            append command $line \n
            if {[info complete $command]} break
        }
        if {[info complete $command] && ![catch {llength $command} words] && $words == 4} {
            set found [lrange $command 2 3]
        }
    }
    if {$found eq {}} {return {}}
    proc ::DatabaseVersionAlone [lindex $found 0] [lindex $found 1]
    return [::DatabaseVersionAlone]
})TCL";

}  // namespace

std::optional<long long> SerialOfVersion(const std::string& version) {
    const std::size_t end = version.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return std::nullopt;
    const std::size_t blank = version.find_last_of(" \t\r\n", end);
    const std::size_t begin = blank == std::string::npos ? 0 : blank + 1;
    long long serial = 0;
    std::size_t at = begin;
    for (; at <= end && version[at] >= '0' && version[at] <= '9'; ++at) {
        const int digit = version[at] - '0';
        serial = serial > (LLONG_MAX - digit) / 10 ? LLONG_MAX : serial * 10 + digit;
    }
    if (at == begin) return std::nullopt;
    return serial;
}

std::optional<long long> DatabaseSerial(bridge::IKYR* host, const std::string& script) {
    Tcl_Interp* interp = bridge::CreateThroughHost(host);
    if (!interp) return std::nullopt;
    const std::string command = bridge::BuildQuotedCommand({"apply", kReadVersion, script});
    std::optional<long long> serial;
    if (Tcl_EvalEx(interp, command.c_str(), static_cast<int>(command.size()), 0) == TCL_OK)
        serial = SerialOfVersion(Tcl_GetStringResult(interp));
    Tcl_DeleteInterp(interp);
    return serial;
}

}  // namespace qv::engine
