// The entry points of an engine library, as a host binds them:
//
//   KYRInit ()          -> the command table, the same table on every call
//   KYRNew (host)       -> the engine handle for one host bridge (null on failure)
//   KYRDelete (engine)  -> destroys it
//
// Every row of the table is created as a Tcl command with the engine handle as
// client data; the row with a null name ends the table.
#pragma once

#include "bridge/IKYR.h"

namespace qv::bridge {

struct KYRCommandEntry {
    const char* name;
    Tcl_CmdProc* procedure;
};

using KYRInitProc = const KYRCommandEntry* (*)();
using KYRNewProc = void* (*)(IKYR* host);
using KYRDeleteProc = void (*)(void* engine);

}  // namespace qv::bridge
