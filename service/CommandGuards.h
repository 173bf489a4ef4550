// The engine commands the service checks before the engine sees them, because their
// words would let a client reach beyond what the program needs:
//
//   CallSTDAPIFunc lib fn, GetCLSID lib   the library: a file of the service's folder or
//                                         the system folder, by canonical full path
//   SetOption DirCleanerAppData x         refused: the service's data folder stays
//   SetOption DirCurrentQuarantine x      only a package folder directly in the
//                                         service's quarantine folder (or nothing)
//   SetOption <any other> x               a value of at most kMaxOptionValueLength bytes,
//                                         at most kMaxOptionNames names per engine
//   MakeRegistryBackup folder             only a folder directly in the service's
//   RestoreRegistryBackup folder          backup folder (made for a backup)
//   LoadScript file                       only a file directly in the service's folder
//                                         (its database), by canonical full path: the
//                                         service reads it and the client's session
//                                         evaluates it
//
// Every refusal is an error whose text begins with the command's name and "refused".
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "tcl/TclApi.h"

namespace qv::service {

inline constexpr std::size_t kMaxOptionValueLength = 64 * 1024;
inline constexpr std::size_t kMaxOptionNames = 1024;

// One guarded command: the engine's own procedure and data, and the check before it.
struct GuardedCommand {
    using Guard = int (*)(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]);
    Tcl_CmdProc* procedure;
    ClientData clientData;
    Guard guard;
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

// Sets the engine's data folder to the service's and its package to none, through the
// engine's own SetOption procedure (before any client can reach it).
void PinStateFolders(const GuardedCommand& setOption, Tcl_Interp* interp);

}  // namespace qv::service
