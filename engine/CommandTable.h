// The engine's Tcl commands, in the one fixed order of the table that KYRInit
// hands to hosts. Every row is a working command: its name, its procedure, the word
// counts it takes and what a wrong count answers.
#pragma once

#include "bridge/KYREngineApi.h"

namespace qv::engine {

// The table, ended by a row with a null name; the same table on every call.
const bridge::KYRCommandEntry* EngineCommandTable();

// The procedure of the table's command `name` (its word counts checked, as hosts get
// it); null for a name the table does not hold.
Tcl_CmdProc* EngineCommandProcedure(const char* name);

}  // namespace qv::engine
