// A script that answers every command of every namespace of an interpreter, fully
// qualified: the restricted interpreters of both ends walk it to replace what they
// do not offer.
#pragma once

namespace qv::bridge {

inline constexpr char kListAllCommands[] =
    "set all {}; set todo [list ::]\n"
    "while {[llength $todo]} {\n"
    "    set ns [lindex $todo 0]; set todo [lrange $todo 1 end]\n"
    "    lappend all {*}[info commands [expr {$ns eq {::} ? {::*} : \"${ns}::*\"}]]\n"
    "    lappend todo {*}[namespace children $ns]\n"
    "}\n"
    "set all";

}  // namespace qv::bridge
