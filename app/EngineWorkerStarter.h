// The progress dialogs' worker starter (ui/ProgressThreadDlg.h) of an engine
// client: its StartThread, so a worker evaluates engine commands in an
// interpreter, or over a pipe, of its own. Empty for no client.
#pragma once

#include "bridge/IKYR.h"
#include "ui/ToolkitThreads.h"

namespace qv::app {

inline qv::ui::ThreadStarter EngineWorkerStarter(qv::bridge::IKYR* engine) {
    if (!engine) return nullptr;
    return [engine](qv::ui::ThreadProcedure procedure, void* parameter) {
        return engine->StartThread(procedure, parameter);
    };
}

}  // namespace qv::app
