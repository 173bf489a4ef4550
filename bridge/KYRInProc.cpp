#include "bridge/KYRInProc.h"

#include <new>

#include "bridge/LoadScriptCommand.h"

namespace qv::bridge {

namespace {

// The thread's last error, or `fallback` when a failing call left none.
DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

}  // namespace

KYRInProc::KYRInProc(CLogFile* log) : KYR(log) {}

KYRInProc::~KYRInProc() {
    CloseAndWaitForThreads();
    UnloadEngine();
}

void KYRInProc::UnloadEngine() {
    if (engine_ && delete_) delete_(engine_);
    engine_ = nullptr;
    module_.reset();
}

Tcl_Interp* KYRInProc::CreateInterp() {
    return Tcl_CreateInterp();
}

Module KYRInProc::LoadEngineLibrary(const std::string& path) {
    return Module(LoadLibraryA(path.c_str()));
}

DWORD KYRInProc::LoadEngine(const std::string& path, const std::string& name) {
    SetName(name.c_str());
    SetLastError(ERROR_SUCCESS);
    module_ = LoadEngineLibrary(path);
    if (!module_) return LastErrorOr(ERROR_MOD_NOT_FOUND);
    init_ = reinterpret_cast<KYRInitProc>(GetProcAddress(module_.get(), "KYRInit"));
    new_ = reinterpret_cast<KYRNewProc>(GetProcAddress(module_.get(), "KYRNew"));
    delete_ = reinterpret_cast<KYRDeleteProc>(GetProcAddress(module_.get(), "KYRDelete"));
    if (!init_ || !new_ || !delete_) return LastErrorOr(ERROR_PROC_NOT_FOUND);

    SetLastError(ERROR_SUCCESS);
    table_ = init_();
    if (!table_) return LastErrorOr(ERROR_INVALID_DATA);
    engine_ = new_(this);
    if (!engine_) return LastErrorOr(ERROR_DLL_INIT_FAILED);

    SetInterp(CreateInterp());
    if (!GetInterp() || !InstallBridgeCommands()) return ERROR_DLL_INIT_FAILED;
    if (!RegisterCommand("LoadScript", &LoadScriptCommand, engine_)) return ERROR_DLL_INIT_FAILED;
    for (const KYRCommandEntry* row = table_; row->name; ++row) {
        if (!RegisterCommand(row->name, row->procedure, engine_)) return ERROR_DLL_INIT_FAILED;
    }
    return ERROR_SUCCESS;
}

DWORD KYRInProc::Create(CLogFile* log, const std::string& path, const std::string& name,
                        std::unique_ptr<KYRInProc>& bridge) {
    bridge.reset();
    std::unique_ptr<KYRInProc> made(new (std::nothrow) KYRInProc(log));
    if (!made) return ERROR_NOT_ENOUGH_MEMORY;
    if (const DWORD error = made->LoadEngine(path, name)) return error;
    if (!made->RegisterCommand("KYRLog", &KYRLogCommand, log)) return ERROR_DLL_INIT_FAILED;
    bridge = std::move(made);
    return ERROR_SUCCESS;
}

DWORD KYRInProc::CreateForPipe(const std::string& path, const std::string& name, HANDLE pipe,
                               CRYPT_STREAM* readStream, CRYPT_STREAM* writeStream,
                               std::unique_ptr<KYRInProc>& bridge) {
    bridge.reset();
    std::unique_ptr<KYRInProc> made(new (std::nothrow) KYRInProc(nullptr));
    if (!made) return ERROR_NOT_ENOUGH_MEMORY;
    made->SetPipe(pipe);
    made->SetReadStream(readStream);
    made->SetWriteStream(writeStream);
    if (const DWORD error = made->LoadEngine(path, name)) return error;
    bridge = std::move(made);
    return ERROR_SUCCESS;
}

}  // namespace qv::bridge
