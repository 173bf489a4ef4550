// The service's bridge to one client's engine: the engine library is loaded into
// the service, and every command it registers is announced to the client over the
// client's pipe, so the client's bridge gets a forwarder for each. Threads that the
// engine starts get pipes of their own to the client.
//
// What the client sends is evaluated in restricted interpreters (SessionInterp.h).
// Code that the engine loads, registers or installs on a client's word (a library
// it calls, an LSP it installs, a driver package, a library it unregisters) must be
// a file of the service's own folder (or its driver package folder) or the system
// folder, by full path: the engine asks through ResolveCodePath. The engine's state
// folders are the service's (ServiceData.h), and the commands that name a library, a
// state folder or a backup folder are checked before the engine sees them
// (CommandGuards.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/KYRInProc.h"
#include "bridge/pipe/PipePeer.h"
#include "service/CommandGuards.h"

namespace qv::service {

class ServiceEngineBridge final : public bridge::KYRInProc,
                                  public pipe::PipePeerOwner,
                                  private pipe::PeerPolicy {
  public:
    // How the engine's creation ended.
    struct Outcome {
        DWORD error = ERROR_SUCCESS;  // 0, or why the engine could not be made
        bool peer_failed = false;     // the client did not answer an announcement: end its session
    };

    // Runs on the session's thread, which owns the pipe and the two streams: loads
    // the engine library at `path` (a canonical full path) and announces its
    // commands. `client_process`: the client's process, the only one its worker pipes
    // serve; `client`: its user and program, for the guards (CommandGuards.h) and the
    // findings the engine reports (FindingsLedger.h). `budget`: the session's memory budget, which the
    // bridge's worker threads join (the session holds it). On success the bridge holds the engine; else it is
    // empty.
    static Outcome Create(const std::string& path, HANDLE pipe, CRYPT_STREAM* read_stream,
                          CRYPT_STREAM* write_stream, DWORD client_process, const SessionClient& client,
                          Tcl_MemoryBudget* budget, std::unique_ptr<ServiceEngineBridge>& bridge);

    // Waits for the engine's threads, deletes the engine, frees its library and
    // deletes the main interpreter, all before the members go. An owner that must
    // not wait without end calls CloseAndWaitForThreads with a limit first.
    ~ServiceEngineBridge() override;

    int RegisterCommand(const char* name, Tcl_CmdProc* procedure, ClientData clientData) override;
    KernelHandle StartThread(bridge::WorkerProcedure procedure, void* parameter) override;
    bool HandleMessage(unsigned code, const char* payload, unsigned length) override;
    Tcl_Interp* CreateInterp() override;
    Tcl_Interp* CloneInterp(Tcl_Interp* source) override;
    // The service has more rights than its clients (IKYR::HasCallersRights).
    bool HasCallersRights() override { return false; }
    pipe::PipePeer& Peer() override { return peer_; }
    DWORD ResolveCodePath(const std::string& path, std::string& resolved) override;
    // Keeps the finding for the client's user: the only objects the removals act on.
    void NoteFinding(const std::string& definitionId, const std::vector<std::string>& removal,
                     const std::string& item) override;

  protected:
    bool AnnounceCommand(const char* name) override;
    // The engine library by its trusted path, held against change while it loads.
    Module LoadEngineLibrary(const std::string& path) override;

    // The client's requests (CommandGuards.h): a call is the client's own words; a
    // callback never takes the place of a command of the session.
    bool MayAnnounce(Tcl_Interp* interp, const char* name) override {
        return MayForwardCommand(interp, name);
    }
    int EvaluateCall(Tcl_Interp* interp, int argc, const char* argv[]) override {
        return EvaluateClientCall(interp, argc, argv);
    }

  private:
    ServiceEngineBridge();

    pipe::PipePeer peer_;
    Tcl_MemoryBudget* budget_ = nullptr;
    bool announce_failed_ = false;
    SessionClient client_;
    bool definitionsGuarded_ = false;                       // proc, rename ... refused (CommandGuards.h)
    std::vector<std::unique_ptr<GuardedCommand>> guarded_;  // the commands checked here (CommandGuards.h)
    RestoredPackages restored_;                             // the packages this session restored from
};

}  // namespace qv::service
