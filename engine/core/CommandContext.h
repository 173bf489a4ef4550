// What every engine command family shares: the engine variables, the engine's log,
// the thread families the engine starts through its host, and the command context
// (host, log, variables, current-item lock, user hive and the variables by name)
// that each family's state begins with. The engine object owns all of it; a
// family holds references.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "bridge/IKYR.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "engine/core/ObjectManager.h"

namespace qv::engine {

// The engine's log: with a client, every line goes to the host's log through the
// host's "KYRLog" command (escaped); without one, nothing is written.
class KYRLogFile : public CLogFile {
  public:
    explicit KYRLogFile(bridge::IKYR* client) : client_(client) {}
    void Write(const char* text) override;

  private:
    bridge::IKYR* client_;
};

// Threads of one kind that the engine starts through its host bridge (the LSP pipe
// threads, the filter-driver threads). They are bridge threads: each runs in its
// own clone and the bridge waits for them. A thread of a family ends when
// StopRequested turns true: its family was told to stop, or the bridge is closing
// (so a bridge that waits for its threads never waits on the engine).
class EngineThreadFamily {
  public:
    void Attach(bridge::IKYR* host) { host_ = host; }

    // Starts procedure(parameter) through the host's StartThread, counted in this
    // family from before it is created. Returns the thread's owner; an empty one with
    // the cause as last error (ERROR_OPERATION_ABORTED once stopping).
    KernelHandle Start(bridge::WorkerProcedure procedure, void* parameter);
    // Threads of the family test this in their loops (at least every 500 ms).
    bool StopRequested() const;
    // Tells the family to stop and waits until none of its threads runs.
    void StopAndWait();
    // After StopAndWait: lets the family start threads again.
    void Resume() { stop_.store(0); }
    int Count() const { return count_.load(); }

  private:
    struct Launch;
    static unsigned Run(void* launch);

    bridge::IKYR* host_ = nullptr;
    std::atomic<int> count_{0};
    std::atomic<int> stop_{0};
};

struct EngineVariables {
    std::atomic<int> StatsScanNow{0}, StatsTotalDefs{0}, StatsProgress{0}, StatsTotalScanned{0},
        StatsInfectedKeys{0}, StatsInfectedFiles{0}, StatsInfectedFolders{0};
    std::string StatsCurrentItem;  // only under the engine's currentItemLock
    std::atomic<int> OptStartupScan{0}, OptScheduleScan{0}, OptScanAfterRestart{0}, OptScanActiveProcesses{0},
        OptScanRegistry{0}, OptScanCookies{0}, OptScanFiles{0}, OptScanP2P{0}, OptDeepScan{0},
        OptAllDrives{0}, OptDeepScanScheduleScan{0};
    std::atomic<int> WinsockLoaded{0};
    std::string DirWindows, DirSystem, DirCommonProfile, DirProgramFiles, DirCurrentQuarantine,
        DirCleanerAppData, DirUserTemp, DirUserAppData, DirUserStartMenu, DirCommonDesktop, DirUserDesktop,
        DirUserCookies, DirUserProfile;
    std::atomic<int> IsBadEnough{0};
    std::string MiscUserSID;
    std::atomic<int> MiscCurrentQuarantineNumber{0};
};

// The part of the engine every command family sees. Members are named as the
// engine object's own, so a body reads engine.log, engine.vars ... whichever state
// it is given.
struct CommandContext {
    bridge::IKYR*& client;  // the host bridge
    KYRLogFile& log;
    EngineVariables& vars;
    CRITICAL_SECTION& currentItemLock;  // guards vars.StatsCurrentItem
    RegKey& userHive;                   // the user's hive, once a command opened it
    ObjectManager& options;             // the engine variables by name

    std::string GetOption(const char* name) const { return options.GetOption(name); }

    // The path under which code at `path` may be loaded, registered or installed, as
    // the host answers (IKYR::ResolveCodePath); without a host, the path as given.
    DWORD ResolveCodePath(const std::string& path, std::string& resolved) const {
        if (!client) {
            resolved = path;
            return ERROR_SUCCESS;
        }
        return client->ResolveCodePath(path, resolved);
    }
};

// The result of a command whose code path the host refused: "<command>: refused
// \"<path>\": ..." with TCL_ERROR. Nothing was loaded or installed.
int RefusedCodePath(Tcl_Interp* interp, const char* command, const std::string& path, DWORD error);

}  // namespace qv::engine
