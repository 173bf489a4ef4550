// The engine object: client data of every engine command, holder of the engine
// variables (read and written by name through SetOption and GetOption), the
// engine's log (which sends every line to the host), and the engine's own thread
// families. It lives from KYRNew to KYRDelete, one per host bridge. A command sees
// its family's state (StateOf); only SetOption and GetOption take the engine whole.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

#include "bridge/IKYR.h"
#include "common/Handle.h"
#include "engine/CommandTable.h"
#include "engine/core/CommandContext.h"
#include "engine/core/ObjectManager.h"
#include "engine/repair/driver/DriverFamily.h"
#include "engine/repair/lsp/LspFamily.h"
#include "engine/repair/quarantine/QuarantineFamily.h"
#include "engine/scan/session/ScanFamily.h"

namespace qv::engine {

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
    RegKey userHive;    // the user's hive, once a command opened it
    DriverLink driver;  // the filter driver's port, packages and response procedures
    EngineThreadFamily driverThreads;
    EngineThreadFamily lspThreads;
    LspPipeState lspPipe;         // the LSP pipe server that lspThreads run
    bool winsockStarted = false;  // WSAStartup succeeded (WinsockLoaded may be set by hand)
    PrivateHeap winsockHeap;      // private heap of the Winsock catalog code
    // The installed layered service providers as the last scan start saw them.
    LspMapCache lspMap;
    EngineVariables vars;
    // What a scan reads and leaves behind: context, lists, definitions.
    ScanSession scan;
    // The Firefox cookie files of a scan or a quarantine or restore run, edited in memory
    // by the cookie commands and written back at the end of the run.
    FireFoxCookieFiles fireFoxCookieFiles;

    // What each command family sees of the engine (see the family headers).
    CommandContext context{client, log, vars, currentItemLock, userHive, *this};
    ScanFamily scanFamily{
        context, scan, lspMap, systemDrive, fireFoxCookieFiles, this, &EngineCommandProcedure};
    QuarantineFamily quarantineFamily{context, fireFoxCookieFiles, driver};
    LspFamily lspFamily{context, lspMap, lspThreads, lspPipe, quarantineFamily};
    DriverFamily driverFamily{context, driver, driverThreads};

    // The state a command body of that type takes: a family, the context, or the
    // engine itself (the engine variables by name).
    template <class State>
    State& StateOf() {
        if constexpr (std::is_same_v<State, _DunmarelEngine>)
            return *this;
        else if constexpr (std::is_same_v<State, CommandContext>)
            return context;
        else if constexpr (std::is_same_v<State, ScanFamily>)
            return scanFamily;
        else if constexpr (std::is_same_v<State, QuarantineFamily>)
            return quarantineFamily;
        else if constexpr (std::is_same_v<State, LspFamily>)
            return lspFamily;
        else if constexpr (std::is_same_v<State, DriverFamily>)
            return driverFamily;
        else
            static_assert(sizeof(State) == 0, "no command family of that type");
    }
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
