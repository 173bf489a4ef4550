#include "service/ServiceEngineBridge.h"

#include <new>

namespace qv::service {

ServiceEngineBridge::ServiceEngineBridge()
    : KYRInProc(nullptr), peer_(*this, pipe::PipePeer::Borrowing::kOwnPipeOnly) {}

DWORD ServiceEngineBridge::Create(const std::string& path, HANDLE pipe, CRYPT_STREAM* read_stream,
                                  CRYPT_STREAM* write_stream, std::unique_ptr<ServiceEngineBridge>& bridge) {
    bridge.reset();
    std::unique_ptr<ServiceEngineBridge> made(new (std::nothrow) ServiceEngineBridge());
    if (!made) return ERROR_NOT_ENOUGH_MEMORY;
    made->SetPipe(pipe);
    made->SetReadStream(read_stream);
    made->SetWriteStream(write_stream);
    made->hook_ = &pipe::PipePeer::RemoteThreadEntry;
    if (const DWORD error = made->LoadEngine(path, std::string())) {
        // The session keeps its pipe and streams: the bridge must not touch them.
        made->SetPipe(INVALID_HANDLE_VALUE);
        return error;
    }
    bridge = std::move(made);
    return ERROR_SUCCESS;
}

bool ServiceEngineBridge::AnnounceCommand(const char* name) {
    return peer_.AnnounceCommand(name);
}

HANDLE ServiceEngineBridge::StartThread(bridge::WorkerProcedure procedure, void* parameter) {
    return StartPipeThread(procedure, parameter, [this] { return peer_.OpenWorkerPipe(); });
}

bool ServiceEngineBridge::HandleMessage(unsigned code, const char* payload, unsigned length) {
    pipe::PipeMessage message(code, {reinterpret_cast<const std::uint8_t*>(payload), payload ? length : 0u});
    return peer_.Serve(message) == pipe::ServeResult::kServed;
}

}  // namespace qv::service
