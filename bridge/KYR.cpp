#include "bridge/KYR.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bridge/TclEscape.h"
#include "common/LogFile.h"
#include "tcl/TclAnswer.h"

namespace qv::bridge {

namespace {

// Engine variable names and texts enter the option scripts escaped in quotes.
std::string OptionScript(const char* name) {
    return BuildQuotedCommand({"GetOption", name ? name : ""});
}

}  // namespace

KYR::KYR(CLogFile* log) : hook_(&LocalThreadEntry), log_(log) {}

KYR::~KYR() {
    CloseAndWaitForThreads();
    DeleteInterp();
}

void KYR::DeleteInterp() {
    if (Tcl_Interp* interp = interp_.Get()) {
        Tcl_DeleteInterp(interp);
        interp_.Set(nullptr);
    }
}

bool KYR::CloseAndWaitForThreads(DWORD limit_ms) {
    closing_.store(true);
    // The count only falls from here on: AddThread refuses new threads once closing.
    const ULONGLONG start = GetTickCount64();
    ULONGLONG next_note = start + kThreadWaitNoteMs;
    DWORD step = 10;
    while (threadCount_.load() != 0) {
        const ULONGLONG now = GetTickCount64();
        if (limit_ms != INFINITE && now - start >= limit_ms) {
            NoteThreadWait("Gave up waiting for the bridge's threads: %d still run after %u ms.",
                           now - start);
            return false;
        }
        if (now >= next_note) {
            NoteThreadWait("Waiting for the bridge's threads to end: %d still run after %u ms.", now - start);
            next_note = now + kThreadWaitNoteMs;
        }
        Sleep(step);
        if (step < 500) step = step * 2 > 500 ? 500 : step * 2;
    }
    return true;
}

void KYR::NoteThreadWait(const char* format, ULONGLONG waited) {
    char line[160];
    std::snprintf(line, sizeof line, format, threadCount_.load(), unsigned(waited));
    if (log_) log_->Write(line);
    OutputDebugStringA(line);
}

Tcl_Interp* KYR::CloneInterp(Tcl_Interp* source) {
    return source ? Tcl_Clone_Interp(source) : nullptr;
}

Tcl_Interp* CloneThroughHost(IKYR* host, Tcl_Interp* source) {
    if (!source) return nullptr;
    return host ? host->CloneInterp(source) : Tcl_Clone_Interp(source);
}

Tcl_Interp* CreateThroughHost(IKYR* host) {
    return host ? host->CreateInterp() : Tcl_CreateInterp();
}

bool KYR::AddThread() {
    threadCount_.fetch_add(1);
    if (closing_.load()) {
        threadCount_.fetch_sub(1);
        return false;
    }
    return true;
}

void KYR::ReleaseThread() {
    threadCount_.fetch_sub(1);
}

int KYR::LoadScript(const char* databasePath) {
    const std::string script = BuildQuotedCommand({"LoadScript", databasePath ? databasePath : ""});
    return Eval(script.c_str());
}

bool KYR::HasPipe() {
    HANDLE pipe = pipe_.Get();
    return pipe != nullptr && pipe != INVALID_HANDLE_VALUE;
}

bool KYR::AnnounceCommand(const char*) {
    return !HasPipe();
}

int KYR::RegisterCommand(const char* name, Tcl_CmdProc* procedure, ClientData clientData) {
    Tcl_Interp* interp = interp_.Get();
    if (!interp || !name || !procedure) return 0;
    if (HasPipe() && !AnnounceCommand(name)) return 0;
    return Tcl_CreateCommand(interp, name, procedure, clientData, nullptr) ? 1 : 0;
}

KernelHandle KYR::LaunchThread(KYRThreadRecord* record) {
    if (!AddThread()) {
        delete record;
        SetLastError(ERROR_OPERATION_ABORTED);
        return {};
    }
    KernelHandle thread = CreateWorkerThread(hook_, record);
    if (!thread) {
        const DWORD error = GetLastError();
        delete record;
        ReleaseThread();
        SetLastError(error);
    }
    return thread;
}

KernelHandle KYR::StartPipeThread(WorkerProcedure procedure, void* parameter,
                                  const std::function<HANDLE()>& openPipe) {
    if (!procedure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    if (IsClosing()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return {};
    }
    FileHandle pipe(openPipe());
    if (!pipe) return {};
    auto* record = new (std::nothrow) KYRThreadRecord{procedure, parameter, std::move(pipe), this};
    if (!record) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};  // the pipe closed with its owner
    }
    return LaunchThread(record);  // deletes the record, and closes its pipe, when it fails
}

KernelHandle KYR::StartThread(WorkerProcedure procedure, void* parameter) {
    if (!procedure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    auto* record = new (std::nothrow) KYRThreadRecord{procedure, parameter, FileHandle(), this};
    if (!record) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    return LaunchThread(record);
}

unsigned LocalThreadEntry(void* recordPointer) {
    auto* record = static_cast<KYRThreadRecord*>(recordPointer);
    KYR* bridge = record->bridge;
    // The thread has no interpreter of its own yet: GetInterp gives the main one.
    Tcl_Interp* clone = bridge->CloneInterp(bridge->GetInterp());
    bridge->SetInterp(clone);
    unsigned result;
    try {
        result = record->procedure(record->parameter);
    } catch (...) {
        result = kWorkerExceptionExitCode;
    }
    if (clone) Tcl_DeleteClone(clone);
    bridge->SetInterp(nullptr);
    delete record;
    bridge->ReleaseThread();  // the bridge may be gone from here on
    return result;
}

int KYR::Eval(const char* script) {
    Tcl_Interp* interp = interp_.Get();
    if (!interp) return TCL_ERROR;
    return Tcl_EvalEx(interp, script ? script : "", 0, 0);
}

int KYR::EvalBool(const char* script) {
    return EvalInt(script);
}

int KYR::EvalInt(const char* script) {
    if (Eval(script) != TCL_OK) return 0;
    return std::atoi(Tcl_GetStringResult(interp_.Get()));
}

std::string KYR::EvalString(const char* script) {
    if (Eval(script) != TCL_OK) return std::string();
    return Tcl_GetStringResult(interp_.Get());
}

std::string KYR::GetResult() {
    Tcl_Interp* interp = interp_.Get();
    return interp ? std::string(Tcl_GetStringResult(interp)) : std::string();
}

bool KYR::SetOption(const char* name, int value) {
    const std::string script = BuildQuotedCommand({"SetOption", name ? name : "", std::to_string(value)});
    return Eval(script.c_str()) == TCL_OK;
}

bool KYR::SetOption(const char* name, const char* value) {
    const std::string script = BuildQuotedCommand({"SetOption", name ? name : "", value ? value : ""});
    return Eval(script.c_str()) == TCL_OK;
}

int KYR::GetOptionInt(const char* name) {
    return EvalInt(OptionScript(name).c_str());
}

std::string KYR::GetOptionString(const char* name) {
    return EvalString(OptionScript(name).c_str());
}

int KYR::SplitList(const char* list, int* count, const char*** words) {
    return Tcl_SplitList(interp_.Get(), list, count, words);
}

void KYR::FreeList(const char** words) {
    if (words) Tcl_FreeList(words);
}

bool KYR::IsClosing() {
    return closing_.load();
}

bool KYR::HandleMessage(unsigned, const char*, unsigned) {
    return false;
}

Tcl_Interp* KYR::GetInterp() {
    return interp_.Get();
}
void KYR::SetInterp(Tcl_Interp* interp) {
    interp_.Set(interp);
}
int KYR::GetThreadCount() {
    return threadCount_.load();
}
void KYR::SetThreadCount(int count) {
    threadCount_.store(count);
}
HANDLE KYR::GetPipe() {
    return pipe_.Get();
}
void KYR::SetPipe(HANDLE pipe) {
    pipe_.Set(pipe);
}
CRYPT_STREAM* KYR::GetWriteStream() {
    return writeStream_.Get();
}
void KYR::SetWriteStream(CRYPT_STREAM* stream) {
    writeStream_.Set(stream);
}
CRYPT_STREAM* KYR::GetReadStream() {
    return readStream_.Get();
}
void KYR::SetReadStream(CRYPT_STREAM* stream) {
    readStream_.Set(stream);
}
void KYR::SetName(const char* name) {
    name_ = name ? name : "";
}

bool KYR::InstallBridgeCommands() {
    Tcl_Interp* interp = interp_.Get();
    if (!interp) return false;
    if (Tcl_EvalEx(interp, "rename proc original_tcl_proc;", 0, 0) != TCL_OK) return false;
    savedProc_ = &Tcl_ProcCmd;
    savedProcData_ = nullptr;
    return Tcl_CreateCommand(interp, "proc", &KYRRemoteSendProc, this, nullptr) &&
           Tcl_CreateCommand(interp, "unknown", &UnknownCommandProc, this, nullptr);
}

// "proc name args body": tells the pipe peer first (when this thread has a pipe),
// then defines the procedure through Tcl's own implementation.
int KYRRemoteSendProc(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    try {
        auto* bridge = static_cast<KYR*>(clientData);
        if (argc != 4) return TclError(interp, "KYRRemoteSendProc: Invalid number of arguments.");
        if (bridge->HasPipe() && !bridge->AnnounceCommand(argv[1])) return TCL_ERROR;
        return bridge->savedProc_(bridge->savedProcData_, interp, 4, argv);
    } catch (...) {
        return TclError(interp, "internal error in proc");
    }
}

// A call of an undefined command is logged (through KYRLog, so it reaches the
// host's log) and does not fail. The name enters the script escaped; KYRLog itself
// missing is not logged, so the handler never calls itself.
int UnknownCommandProc(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    try {
        if (argc < 2) return TclError(interp, "Should be: unknown command ?arg ...?");
        if (std::strcmp(argv[1], "KYRLog") == 0) return TCL_OK;
        const std::string script = BuildQuotedCommand(
            {"KYRLog", std::string(argv[1]) + " was called, but is not defined in this dll version."});
        return Tcl_EvalEx(interp, script.c_str(), 0, 0);
    } catch (...) {
        return TclError(interp, "internal error in unknown");
    }
}

int KYRLogCommand(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    try {
        if (argc != 2) return TclError(interp, "KYRLog: Invalid number of arguments");
        if (auto* log = static_cast<CLogFile*>(clientData)) log->Write(argv[1]);
        return TCL_OK;
    } catch (...) {
        return TclError(interp, "internal error in KYRLog");
    }
}

}  // namespace qv::bridge
