#include "service/ServiceEngineBridge.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "service/LibraryPath.h"
#include "service/SessionInterp.h"
#include "tcl/TclAnswer.h"

namespace qv::service {

namespace {

// The engine's commands whose first word names a library that they load.
constexpr const char* kLibraryCommands[] = {"CallSTDAPIFunc", "GetCLSID"};

bool IsLibraryCommand(const char* name) {
    for (const char* command : kLibraryCommands)
        if (std::strcmp(command, name) == 0) return true;
    return false;
}

// Calls the engine's command with the canonical path of a library of the service's
// folder or the system folder; refuses any other library with an error.
int GuardedLibraryCommand(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    try {
        const auto* guarded = static_cast<const ServiceEngineBridge::GuardedCommand*>(data);
        if (argc < 2) return guarded->procedure(guarded->clientData, interp, argc, argv);
        std::string library;
        if (const DWORD error =
                ResolveTrustedLibrary(argv[1], {&ServiceFolder(), &SystemFolder()}, library)) {
            const std::string text = std::string(argv[0]) + ": refused \"" + argv[1] +
                                     "\": the service loads only libraries of its own folder or the system "
                                     "folder, named by full path (error " +
                                     std::to_string(error) + ")";
            SetTclResult(interp, text);
            return TCL_ERROR;
        }
        std::vector<const char*> words(argv, argv + argc);
        words[1] = library.c_str();
        return guarded->procedure(guarded->clientData, interp, argc, words.data());
    } catch (...) {
        return TclError(interp, "internal error in a library command");
    }
}

}  // namespace

ServiceEngineBridge::ServiceEngineBridge()
    : KYRInProc(nullptr), peer_(*this, pipe::PipePeer::Borrowing::kOwnPipeOnly) {}

ServiceEngineBridge::~ServiceEngineBridge() {
    CloseAndWaitForThreads();
    UnloadEngine();
    DeleteInterp();
}

ServiceEngineBridge::Outcome ServiceEngineBridge::Create(const std::string& path, HANDLE pipe,
                                                         CRYPT_STREAM* read_stream,
                                                         CRYPT_STREAM* write_stream,
                                                         std::unique_ptr<ServiceEngineBridge>& bridge) {
    bridge.reset();
    std::unique_ptr<ServiceEngineBridge> made(new (std::nothrow) ServiceEngineBridge());
    if (!made) return {ERROR_NOT_ENOUGH_MEMORY, false};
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
    if (!name || !procedure || !IsLibraryCommand(name))
        return KYRInProc::RegisterCommand(name, procedure, clientData);
    auto guarded = std::make_unique<GuardedCommand>(GuardedCommand{procedure, clientData});
    const int made = KYRInProc::RegisterCommand(name, &GuardedLibraryCommand, guarded.get());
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
    Tcl_Interp* clone = KYRInProc::CloneInterp(source);
    if (clone && !RestrictInterp(clone)) {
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

KernelHandle ServiceEngineBridge::StartThread(bridge::WorkerProcedure procedure, void* parameter) {
    return StartPipeThread(procedure, parameter, [this] { return peer_.OpenWorkerPipe(); });
}

bool ServiceEngineBridge::HandleMessage(unsigned code, const char* payload, unsigned length) {
    pipe::PipeMessage message(code, {reinterpret_cast<const std::uint8_t*>(payload), payload ? length : 0u});
    return peer_.Serve(message) == pipe::ServeResult::kServed;
}

}  // namespace qv::service
