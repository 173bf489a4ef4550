// The bridge to an engine that runs inside the engine host service: its
// interpreter holds only forwarding commands, one for each command of the engine,
// which the service announced while this bridge connected.
#pragma once

#include <memory>
#include <string>

#include "bridge/KYR.h"
#include "bridge/pipe/PipePeer.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/Handle.h"

namespace qv::pipe {

class KYRRemote final : public bridge::KYR, public PipePeerOwner {
  public:
    // Connects to the service whose pipe carries `name` (the name of the folder that
    // holds the engine library), asks it to load the engine library at `path`, then
    // registers KYRLog with `log`. The pipe's server must be the engine service (the
    // process the service control manager reports for it, or a service program an
    // administrator names for tests: PipeProcess.h), or nothing is sent. Returns 0 and the bridge, or a
    // Win32 error code and no bridge: 1229 when no service listens under that name, 5
    // when another program serves the name, the service's ERRR code when it could not
    // load the engine (5 when it does not serve this program). Writes "Creating pipe:
    // <name>", "Unable to connect to service?!?!" and "Hello failed" to the log.
    static DWORD Create(CLogFile* log, const std::string& path, const std::string& name,
                        std::unique_ptr<bridge::IKYR>& bridge);

    // Makes Create the factory's way to a service-hosted engine.
    static void RegisterWithFactory();

    // Closes the main pipe (the service then deletes its engine), waits for the
    // threads of this bridge, then deletes the interpreter.
    ~KYRRemote() override;

    // The program's interpreter: Tcl's language without what reaches beyond it (no
    // exec, open, load, socket, file, source, interp, channels); its clones alike.
    Tcl_Interp* CreateInterp() override;
    Tcl_Interp* CloneInterp(Tcl_Interp* source) override;
    // Registers the command and admits it among the calls the server may make (with
    // the word counts of the engine's callbacks); the server's other calls are refused.
    int RegisterCommand(const char* name, Tcl_CmdProc* procedure, ClientData clientData) override;
    KernelHandle StartThread(bridge::WorkerProcedure procedure, void* parameter) override;
    bool HandleMessage(unsigned code, const char* payload, unsigned length) override;
    PipePeer& Peer() override { return peer_; }

  protected:
    bool AnnounceCommand(const char* name) override;

  private:
    explicit KYRRemote(CLogFile* log);
    DWORD Connect(const std::string& path);

    PipePeer peer_;
    FileHandle pipe_;  // the connection, lent to the bridge while it is open
    std::unique_ptr<TwofishCfbStream> write_;
    std::unique_ptr<TwofishCfbStream> read_;
};

}  // namespace qv::pipe
