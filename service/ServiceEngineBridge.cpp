#include "service/ServiceEngineBridge.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "service/CommandGuards.h"
#include "service/FindingsLedger.h"
#include "service/LibraryPath.h"
#include "service/ServiceData.h"
#include "service/SessionInterp.h"
#include "tcl/TclAnswer.h"

namespace qv::service {

ServiceEngineBridge::ServiceEngineBridge()
    : KYRInProc(nullptr), peer_(*this, pipe::PipePeer::Borrowing::kOwnPipeOnly) {
    peer_.SetPolicy(this);
}

ServiceEngineBridge::~ServiceEngineBridge() {
    CloseAndWaitForThreads();
    UnloadEngine();
    DeleteInterp();
    FlushFindings();
    // The packages the session chose and never made are nobody's again.
    restored_.TakeUnusedClaims(ServiceQuarantineFolder(), ForgetPackageOwner);
}

ServiceEngineBridge::Outcome ServiceEngineBridge::Create(const std::string& path, HANDLE pipe,
                                                         CRYPT_STREAM* read_stream,
                                                         CRYPT_STREAM* write_stream, DWORD client_process,
                                                         const SessionClient& client,
                                                         Tcl_MemoryBudget* budget,
                                                         std::unique_ptr<ServiceEngineBridge>& bridge) {
    bridge.reset();
    std::unique_ptr<ServiceEngineBridge> made(new (std::nothrow) ServiceEngineBridge());
    if (!made) return {ERROR_NOT_ENOUGH_MEMORY, false};
    made->peer_.SetPeerProcess(client_process);
    made->budget_ = budget;
    made->client_ = client;
    made->SetPipe(pipe);
    made->SetReadStream(read_stream);
    made->SetWriteStream(write_stream);
    made->hook_ = &pipe::PipePeer::RemoteThreadEntry;
    if (const DWORD error = made->LoadEngine(path, std::string())) {
        const Outcome outcome{error, made->announce_failed_};
        // The session keeps its pipe and streams: the bridge must not touch them.
        made->SetPipe(INVALID_HANDLE_VALUE);
        return outcome;
    }
    bridge = std::move(made);
    return {};
}

int ServiceEngineBridge::RegisterCommand(const char* name, Tcl_CmdProc* procedure, ClientData clientData) {
    // The bridge's own commands are in place once the engine registers its first:
    // from then on a client defines no procedure and replaces no command.
    if (!definitionsGuarded_ && name && std::strcmp(name, "LoadScript") == 0) {
        if (!GuardDefinitionMaking(GetInterp(), this)) return 0;
        definitionsGuarded_ = true;
    }
    const GuardedCommand::Guard guard = procedure ? GuardFor(name) : nullptr;
    if (!guard) return KYRInProc::RegisterCommand(name, procedure, clientData);
    auto guarded = std::make_unique<GuardedCommand>();
    guarded->procedure = procedure;
    guarded->clientData = clientData;
    guarded->guard = guard;
    guarded->name = name;
    guarded->client = &client_;
    guarded->restored = &restored_;
    // The engine's state folders are the service's before a client can reach SetOption.
    if (std::strcmp(name, "SetOption") == 0) PinStateFolders(*guarded, GetInterp());
    const int made = KYRInProc::RegisterCommand(name, &GuardedCommandProc, guarded.get());
    if (made) guarded_.push_back(std::move(guarded));
    return made;
}

Tcl_Interp* ServiceEngineBridge::CreateInterp() {
    Tcl_Interp* interp = KYRInProc::CreateInterp();
    if (interp && !RestrictInterp(interp)) {
        Tcl_DeleteInterp(interp);
        return nullptr;
    }
    return interp;
}

Tcl_Interp* ServiceEngineBridge::CloneInterp(Tcl_Interp* source) {
    // A clone is made on the thread that will use it: the thread joins the session's
    // budget first, and the clone is bound by it.
    if (budget_) Tcl_JoinMemoryBudget(budget_);
    Tcl_Interp* clone = KYRInProc::CloneInterp(source);
    if (clone && (!RestrictInterp(clone) || !GuardDefinitionMaking(clone, this))) {
        Tcl_DeleteClone(clone);
        return nullptr;
    }
    return clone;
}

bool ServiceEngineBridge::AnnounceCommand(const char* name) {
    if (peer_.AnnounceCommand(name)) return true;
    announce_failed_ = true;
    return false;
}

Module ServiceEngineBridge::LoadEngineLibrary(const std::string& path) {
    return LoadTrustedLibrary(path);
}

void ServiceEngineBridge::NoteFinding(const std::string&, const std::vector<std::string>& removal,
                                      const std::string&) {
    RecordFinding(client_.user, removal, PlaceOfThisScan());
}

DWORD ServiceEngineBridge::ResolveCodePath(const std::string& path, std::string& resolved) {
    return ResolveTrustedCode(path, resolved);
}

KernelHandle ServiceEngineBridge::StartThread(bridge::WorkerProcedure procedure, void* parameter) {
    return StartPipeThread(procedure, parameter, [this] { return peer_.OpenWorkerPipe(); });
}

bool ServiceEngineBridge::HandleMessage(unsigned code, const char* payload, unsigned length) {
    pipe::PipeMessage message(code, {reinterpret_cast<const std::uint8_t*>(payload), payload ? length : 0u});
    return peer_.Serve(message) == pipe::ServeResult::kServed;
}

}  // namespace qv::service
