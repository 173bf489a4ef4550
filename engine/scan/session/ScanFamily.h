// What the scan commands (scan/session, scan/deep, scan/registry) work on: the
// command context, the scan session, the LSP map of the last scan start, the system
// drive, the Firefox cookie files a cookie scan reads and the engine's own commands.
#pragma once

#include "engine/core/CommandContext.h"
#include "engine/repair/lsp/LspMapCache.h"
#include "engine/repair/quarantine/FireFoxCookies.h"
#include "engine/scan/session/ScanSession.h"
#include "tcl/TclApi.h"

namespace qv::engine {

struct ScanFamily : CommandContext {
    ScanSession& scan;
    LspMapCache& lspMap;
    char (&systemDrive)[3];
    FireFoxCookieFiles& fireFoxCookieFiles;
    // The engine's commands as hosts get them: their client data and the procedure
    // of one by name (PostLoadDatabase puts scancat back into its interpreter).
    ClientData commandData;
    Tcl_CmdProc* (*commandProcedure)(const char* name);
};

}  // namespace qv::engine
