#include "bridge/pipe/KYRRemote.h"

#include <new>

#include "bridge/CreateKYR.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/PipeProcess.h"
#include "common/LogFile.h"

namespace qv::pipe {

namespace {

constexpr char kServiceSuffix[] = ".srv.exe";

// True when `image` (a canonical path) is a "*.srv.exe" of the folder that holds the
// engine library at `engine`.
bool IsServiceBeside(const std::string& image, const std::string& engine) {
    const std::size_t slash = image.find_last_of('\\'), engineSlash = engine.find_last_of('\\');
    if (slash == std::string::npos || engineSlash == std::string::npos) return false;
    const std::string name = image.substr(slash + 1);
    const std::size_t suffix = sizeof kServiceSuffix - 1;
    if (name.size() <= suffix || lstrcmpiA(name.c_str() + name.size() - suffix, kServiceSuffix) != 0)
        return false;
    const std::string folder = CanonicalFilePath(engine.substr(0, engineSlash));
    return !folder.empty() && lstrcmpiA(folder.c_str(), image.substr(0, slash).c_str()) == 0;
}

}  // namespace

KYRRemote::KYRRemote(CLogFile* log) : KYR(log), peer_(*this, PipePeer::Borrowing::kCreatorsPipe) {}

KYRRemote::~KYRRemote() {
    pipe_.reset();
    SetPipe(INVALID_HANDLE_VALUE);
    CloseAndWaitForThreads();
    SetWriteStream(nullptr);
    SetReadStream(nullptr);
}

DWORD KYRRemote::Create(CLogFile* log, const std::string& path, const std::string& name,
                        std::unique_ptr<bridge::IKYR>& bridge) {
    bridge.reset();
    std::unique_ptr<KYRRemote> made(new (std::nothrow) KYRRemote(log));
    if (!made) return ERROR_NOT_ENOUGH_MEMORY;
    made->SetName(name.c_str());
    made->write_ = NewPipeStream();
    made->read_ = NewPipeStream();
    if (!made->write_ || !made->read_) return ERROR_DLL_INIT_FAILED;
    made->SetWriteStream(made->write_.get());
    made->SetReadStream(made->read_.get());
    made->hook_ = &PipePeer::RemoteThreadEntry;
    made->SetInterp(made->CreateInterp());
    if (!made->GetInterp() || !made->InstallBridgeCommands()) return ERROR_DLL_INIT_FAILED;
    if (const DWORD error = made->Connect(path)) return error;
    if (!made->RegisterCommand("KYRLog", &bridge::KYRLogCommand, log)) return ERROR_DLL_INIT_FAILED;
    bridge = std::move(made);
    return ERROR_SUCCESS;
}

void KYRRemote::RegisterWithFactory() {
    bridge::SetRemoteBridgeConstructor(
        [](CLogFile* log, const std::string& path, const std::string& name,
           std::unique_ptr<bridge::IKYR>& bridge) -> DWORD { return Create(log, path, name, bridge); });
}

DWORD KYRRemote::Connect(const std::string& path) {
    const std::optional<std::string> name = MakePipeName(kMainPipeSuffix, GetName());
    if (!name) return GetLastError() ? GetLastError() : ERROR_BAD_PATHNAME;
    if (CLogFile* log = GetLog()) log->Write(("Creating pipe: " + *name).c_str());
    pipe_.reset(OpenEnginePipe(*name));
    if (!pipe_) {
        if (CLogFile* log = GetLog()) log->Write("Unable to connect to service?!?!");
        return ERROR_CONNECTION_INVALID;
    }
    // Nothing goes to a pipe that the service beside the engine does not serve: whoever
    // holds the name before it would receive what the program sends.
    PipePeerProcess server;
    const DWORD unknown = OpenPipePeerProcess(pipe_.get(), PipeEnd::kClient, server);
    if (unknown || !IsServiceBeside(server.image, path)) {
        if (CLogFile* log = GetLog())
            log->Write(("The engine pipe is not served by the service beside the engine: " +
                        (unknown ? "error " + std::to_string(unknown) : server.image))
                           .c_str());
        pipe_.reset();
        return ERROR_ACCESS_DENIED;
    }
    peer_.SetPeerProcess(server.id);
    SetPipe(pipe_.get());
    // While the service loads the engine it announces every engine command; the
    // wait for the answer creates a forwarder for each.
    PipeMessage answer;
    const std::uint32_t error = peer_.Request(PipeCode::CONN, BuildTextPayload(path), answer);
    if (error) {
        pipe_.reset();
        SetPipe(INVALID_HANDLE_VALUE);
        if (CLogFile* log = GetLog()) log->Write("Hello failed");
        return error;
    }
    if (answer.Is(PipeCode::CORN)) return ERROR_SUCCESS;
    // No bridge without engine commands: the service's reason becomes ours.
    const std::uint32_t refused = answer.Is(PipeCode::ERRR)
                                      ? ParseErrorPayload(answer.payload()).value_or(kErrorInvalidData)
                                      : kErrorInvalidData;
    pipe_.reset();
    SetPipe(INVALID_HANDLE_VALUE);
    return refused ? refused : kErrorInvalidData;
}

Tcl_Interp* KYRRemote::CreateInterp() {
    return Tcl_CreateInterp();
}

bool KYRRemote::AnnounceCommand(const char* name) {
    return peer_.AnnounceCommand(name);
}

KernelHandle KYRRemote::StartThread(bridge::WorkerProcedure procedure, void* parameter) {
    return StartPipeThread(procedure, parameter, [this] { return peer_.OpenWorkerPipe(); });
}

bool KYRRemote::HandleMessage(unsigned code, const char* payload, unsigned length) {
    PipeMessage message(code, {reinterpret_cast<const std::uint8_t*>(payload), payload ? length : 0u});
    return peer_.Serve(message) == ServeResult::kServed;
}

}  // namespace qv::pipe
