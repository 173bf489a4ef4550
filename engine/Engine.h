// The engine object: client data of every engine command, holder of the engine
// variables (read and written by name through SetOption and GetOption), the
// engine's log (which sends every line to the host), and the engine's own thread
// families. It lives from KYRNew to KYRDelete, one per host bridge.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "bridge/IKYR.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "engine/ObjectManager.h"
#include "engine/scan/session/ScanSession.h"
#include "engine/repair/driver/DriverLink.h"
#include "engine/repair/lsp/LspMapCache.h"
#include "engine/repair/lsp/LspPipeState.h"
#include "engine/repair/quarantine/FireFoxCookies.h"
#include "engine/scan/session/ScanSession.h"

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
    // family from before it is created. The handle is the caller's to close; null
    // with the cause as last error (ERROR_OPERATION_ABORTED once stopping).
    HANDLE Start(bridge::WorkerProcedure procedure, void* parameter);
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

class _DunmarelEngine : public ObjectManager {
  public:
    explicit _DunmarelEngine(bridge::IKYR* host);
    ~_DunmarelEngine() override;

    // Binds every engine variable by name, in the order of the variables table.
    void RegisterVariables();
    // The defaults: scan switches 1, deep-scan switches 0, counters 0, texts empty
    // (StatsCurrentItem under its lock). WinsockLoaded is left as it is.
    void SetDefaults();

    bridge::IKYR* client;  // the host bridge
    KYRLogFile log;
    CRITICAL_SECTION currentItemLock;  // guards vars.StatsCurrentItem
    char systemDrive[3] = {};
    RegKey userHive;  // the user's hive, once a command opened it
    DriverLink driver;  // the filter driver's port, packages and response procedures
    EngineThreadFamily driverThreads;
    EngineThreadFamily lspThreads;
    LspPipeState lspPipe;  // the LSP pipe server that lspThreads run
    bool winsockStarted = false;   // WSAStartup succeeded (WinsockLoaded may be set by hand)
    HANDLE winsockHeap = nullptr;  // private heap of the Winsock catalog code
    // The installed layered service providers as the last scan start saw them.
    LspMapCache lspMap;
    EngineVariables vars;
    // What a scan reads and leaves behind: context, lists, definitions.
    ScanSession scan;
    // The Firefox cookie files of a scan or a quarantine or restore run, edited in memory
    // by the cookie commands and written back at the end of the run.
    FireFoxCookieFiles fireFoxCookieFiles;
};

// KYRNew: makes the engine for `host` (variables, Winsock, privileges, the stores
// of disabled items). Side effects: starts Winsock; enables the backup and restore
// privileges of the process token; creates (when missing) the keys
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\DisabledUninstall,
// ...\CurrentVersion\Explorer\DisabledBHO, HKLM\CLSID and ...\CurrentVersion\DisabledRun.
_DunmarelEngine* CreateEngine(bridge::IKYR* host);
// KYRDelete: stops the driver and LSP thread families, releases Winsock and the
// engine's handles, and deletes the engine.
void DestroyEngine(_DunmarelEngine* engine);

}  // namespace qv::engine
