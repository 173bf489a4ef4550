// The engine commands the service checks before the engine sees them, because their
// words would let a client reach beyond what the program needs:
//
//   CallSTDAPIFunc lib fn, GetCLSID lib   the library: a file of the service's folder or
//                                         the system folder, by canonical full path
//   SetOption DirCleanerAppData x         refused: the service's data folder stays
//   SetOption DirCurrentQuarantine x      only a package folder directly in the
//                                         service's quarantine folder (or nothing)
//   SetOption MiscUserSID x               only the client's own user (or nothing)
//   SetOption <any other> x               a value of at most kMaxOptionValueLength bytes,
//                                         at most kMaxOptionNames names per engine
//   MakeRegistryBackup folder             only a folder directly in the service's
//   RestoreRegistryBackup folder          backup folder; a backup's folder and (once
//                                         it is whole) its entry in the backup list
//                                         are made by the service
//   QuarantineFile (DELETE too),          only what a scan of the client's user found,
//   QuarantineLineInFile, QuarantineCookie, as it was found (FindingsLedger.h); and the
//   QuarantineFireFoxCookie, DeRegisterLsp, engine's own repairs: the permission fix's
//   RegKeyQuarantine, RegValueQuarantine  two policy keys, the program's own Run value
//   UnQuarantine type item ...            only an item file of a package directly in
//                                         the service's quarantine folder; an item put
//                                         back is marked (RestoredPackages.h)
//   PostUnQuarantine                      then the packages the session restored from
//                                         that are wholly restored are removed
//   SetRegistryDWORD key name value       only the permission fix's policy values, to 0
//   SetRegistryValue                      refused (the program sends none)
//   ToggleObject type ON|OFF name         only the tools' three types, a name of one part
//   AddRunOnce name command               only the client's own program, "restart scan"
//   UninstallDriver name company,         only the service's own driver: a name whose
//   StartDriver name port                 package lies in its driver package folder
//   LoadScript file                       only a file directly in the service's folder
//                                         (its database), by canonical full path: the
//                                         service reads it and the client's session
//                                         evaluates it; one with the publisher's
//                                         signature in the session's database memory
//   LoadDatabase [file]                   evaluated in the session's database memory
//                                         (the engine evaluates only signed databases
//                                         and the service's own)
//
//   LoadDatabase [update]                 evaluates only the signed database; meanwhile
//                                         (on that thread) procedures may be defined
//   patt rpatt md5h byte path lspp fold   only during that evaluation or called by the
//   lspf regv regk cook                   database's procedures (StartScan ...)
//   proc (original_tcl_proc)              only during that evaluation
//   rename, trace, coroutine,             refused: nothing takes the place of a command
//   namespace ensemble, namespace import  the database's procedures call
//
// Every refusal is an error whose text begins with the command's name and "refused".
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "service/FindingsLedger.h"
#include "service/RestoredPackages.h"
#include "tcl/TclApi.h"

namespace qv::bridge {
class KYR;
}

namespace qv::service {

inline constexpr std::size_t kMaxOptionValueLength = 64 * 1024;
inline constexpr std::size_t kMaxOptionNames = 1024;

// Whom a session serves: the guards of its engine's commands ask.
struct SessionClient {
    std::string user;   // the SID text of the client's user (empty: unknown)
    std::string image;  // the canonical full path of the client's program file
};

// One guarded command: the engine's own procedure and data, and the check before it.
struct GuardedCommand {
    using Guard = int (*)(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]);
    Tcl_CmdProc* procedure;
    ClientData clientData;
    Guard guard;
    std::string name;                       // the engine's name for the command
    const SessionClient* client = nullptr;  // the session's client (the bridge holds it)
    RestoredPackages* restored = nullptr;   // the session's restores (the bridge holds them)
    // The engine variables this engine's clients have set (SetOption's guard; the
    // session's threads share it).
    std::mutex lock;
    std::set<std::string> optionNames;

    int Call(Tcl_Interp* interp, int argc, const char* argv[]) const {
        return procedure(clientData, interp, argc, argv);
    }
};

// The guard for the engine command `name`, or null when the command is not guarded.
GuardedCommand::Guard GuardFor(const char* name);

// The command procedure of every guarded command (client data: its GuardedCommand).
int GuardedCommandProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]);

// Installs the refusals of proc, rename and the other commands above in a session's
// interpreter (after the bridge's own commands); false when one could not be made.
bool GuardDefinitionMaking(Tcl_Interp* interp, bridge::KYR* bridge);

// Evaluates a client's call (a CALL of the pipe, also one served while this thread
// waits for the client's answer to a callback): at the global level, never as part of
// the signed database's evaluation, so it defines nothing.
int EvaluateClientCall(Tcl_Interp* interp, int argc, const char* argv[]);

// True when a client may put a callback of `name` in the session's interpreter: only a
// name no command has (never in place of an engine command, a procedure or Tcl's own).
bool MayForwardCommand(Tcl_Interp* interp, const char* name);

// The engine's places (cookie folder, user) when the definition this thread runs
// began: its findings are the files and keys there.
const EnginePlace& PlaceOfThisScan();

// Sets the engine's data folder to the service's and its package to none, through the
// engine's own SetOption procedure (before any client can reach it).
void PinStateFolders(const GuardedCommand& setOption, Tcl_Interp* interp);

}  // namespace qv::service
