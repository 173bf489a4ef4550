// What the LSP commands work on: the command context, the map of installed
// providers, the pipe server and its threads, and the quarantine (LSPFix puts the
// providers' files there).
#pragma once

#include "engine/core/CommandContext.h"
#include "engine/repair/lsp/LspMapCache.h"
#include "engine/repair/lsp/LspPipeState.h"
#include "engine/repair/quarantine/QuarantineFamily.h"

namespace qv::engine {

struct LspFamily : CommandContext {
    LspMapCache& lspMap;
    EngineThreadFamily& lspThreads;
    LspPipeState& lspPipe;  // the LSP pipe server that lspThreads run
    QuarantineFamily& quarantine;
};

}  // namespace qv::engine
