#include "engine/core/CommandContext.h"

#include <new>

#include "bridge/TclEscape.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

int RefusedCodePath(Tcl_Interp* interp, const char* command, const std::string& path, DWORD error) {
    SetTclResult(interp, std::string(command) + ": refused \"" + path +
                             "\": the engine's host loads no code from there (error " +
                             std::to_string(error) + ")");
    return TCL_ERROR;
}

void KYRLogFile::Write(const char* text) {
    if (!client_) {
        CLogFile::Write(text);
        return;
    }
    try {
        const std::string script = bridge::BuildQuotedCommand({"KYRLog", text ? text : ""});
        client_->Eval(script.c_str());
    } catch (...) {
        // A line that cannot be built is dropped; logging never fails its caller.
    }
}

struct EngineThreadFamily::Launch {
    EngineThreadFamily* family;
    bridge::WorkerProcedure procedure;
    void* parameter;
};

bool EngineThreadFamily::StopRequested() const {
    return stop_.load() != 0 || (host_ && host_->IsClosing());
}

KernelHandle EngineThreadFamily::Start(bridge::WorkerProcedure procedure, void* parameter) {
    count_.fetch_add(1);
    if (StopRequested() || !host_ || !procedure) {
        count_.fetch_sub(1);
        SetLastError(procedure && host_ ? ERROR_OPERATION_ABORTED : ERROR_INVALID_PARAMETER);
        return {};
    }
    auto* launch = new (std::nothrow) Launch{this, procedure, parameter};
    if (!launch) {
        count_.fetch_sub(1);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    KernelHandle thread = host_->StartThread(&Run, launch);
    if (!thread) {
        const DWORD error = GetLastError();
        delete launch;
        count_.fetch_sub(1);
        SetLastError(error);
    }
    return thread;
}

unsigned EngineThreadFamily::Run(void* launchPointer) {
    const Launch launch = *static_cast<Launch*>(launchPointer);
    delete static_cast<Launch*>(launchPointer);
    unsigned result;
    try {
        result = launch.procedure(launch.parameter);
    } catch (...) {
        result = bridge::kWorkerExceptionExitCode;
    }
    launch.family->count_.fetch_sub(1);  // the family may be gone from here on
    return result;
}

void EngineThreadFamily::StopAndWait() {
    stop_.store(1);
    while (count_.load() != 0) Sleep(500);
}

}  // namespace qv::engine
