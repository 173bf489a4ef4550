// The service's bridge to one client's engine: the engine library is loaded into
// the service, and every command it registers is announced to the client over the
// client's pipe, so the client's bridge gets a forwarder for each. Threads that the
// engine starts get pipes of their own to the client.
#pragma once

#include <memory>
#include <string>

#include "bridge/KYRInProc.h"
#include "bridge/pipe/PipePeer.h"

namespace qv::service {

class ServiceEngineBridge final : public bridge::KYRInProc, public pipe::PipePeerOwner {
  public:
    // Runs on the session's thread, which owns the pipe and the two streams: loads
    // the engine library at `path` and announces its commands. Returns 0 and the
    // bridge, or a nonzero Win32 error code and no bridge.
    static DWORD Create(const std::string& path, HANDLE pipe, CRYPT_STREAM* read_stream,
                        CRYPT_STREAM* write_stream, std::unique_ptr<ServiceEngineBridge>& bridge);

    // Waits for the engine's threads, deletes the engine and frees its library.
    ~ServiceEngineBridge() override = default;

    HANDLE StartThread(bridge::WorkerProcedure procedure, void* parameter) override;
    bool HandleMessage(unsigned code, const char* payload, unsigned length) override;
    pipe::PipePeer& Peer() override { return peer_; }

  protected:
    bool AnnounceCommand(const char* name) override;

  private:
    ServiceEngineBridge();
    pipe::PipePeer peer_;
};

}  // namespace qv::service
