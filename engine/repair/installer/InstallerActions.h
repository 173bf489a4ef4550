// The engine's custom actions for the product's installer package.
//
//   MsiInstall    after the files are in place: puts the filter driver back when the
//                 remove half of an upgrade found it, then forgets that record.
//   MsiUninstall  while the files are still there: on the removal of the whole
//                 product, removes the filter driver, the firewall LSP, the LSP
//                 identity file, the browser helper and its Firefox extension; on the
//                 remove half of an upgrade, only records which of them were present;
//                 a repair or the removal of some features changes nothing.
//
// Both ask a running windowed program of the product (its window titled with the
// product name, its image in the install folder) to quit first and wait for it, and
// drive the engine through a bridge made by the same factory as the program's. Every
// name and folder that goes into a script is escaped between double quotes. The
// removal of the whole product also deletes the program's start-up entry and the
// service's data folder when nothing is kept in it.
//
// Records that must outlive the old version live under
// HKLM\SOFTWARE\Installer\<product>: REG_DWORD WasDriverInstalled,
// WasFirewallInstalled and WasIEBHOInstalled.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge/IKYR.h"
#include "engine/repair/installer/MsiSession.h"

class CLogFile;

namespace qv::engine {

// The window message that asks the windowed program to end.
inline constexpr UINT kQuitProgramMessage = WM_USER + 5;
// How long one window may take to handle the quit request.
inline constexpr UINT kQuitRequestTimeoutMs = 10000;
// How long the programs asked may take to end before they are ended.
inline constexpr DWORD kQuitWaitMs = 20000;
// The exit code of a program ended after that wait.
inline constexpr UINT kEndedProgramExitCode = ERROR_PROCESS_ABORTED;

// What the actions use besides the session; the defaults are the system's.
struct InstallerEnvironment {
    // Makes the engine client for the engine library at path (the system's: in this
    // process).
    std::function<DWORD(std::unique_ptr<bridge::IKYR>& engine, CLogFile* log, const std::string& path)>
        createEngine;
    // Makes the product's log.
    std::function<std::unique_ptr<CLogFile>(const std::string& product)> createLog;
    // Binds the Tcl library of the install folder (a trailing backslash) before the
    // engine client is made; unset where the process has its own.
    std::function<void(const std::string& folder)> bindTcl;
};
InstallerEnvironment SystemInstallerEnvironment();

// The actions over a session: 0, or 1 after the installer was sent a fatal error.
int RunMsiInstall(IMsiSession& session, const InstallerEnvironment& environment);
int RunMsiUninstall(IMsiSession& session, const InstallerEnvironment& environment);

// What AskProgramToQuit did: windows sent the quit request, and programs ended after
// the wait.
struct QuitOutcome {
    int asked = 0;
    int ended = 0;
};
// Sends kQuitProgramMessage to every top-level window titled product whose process
// runs an image from folder (a trailing backslash or none), each window once, and
// waits for those processes and for those of the program file <folder><product>.exe
// (this process aside) to end, asking windows that get the title meanwhile too. A
// program still running after waitMs (one held by a modal question, or hung) is
// ended with kEndedProgramExitCode, as its files are about to go. Returns when none
// of them runs any more.
QuitOutcome AskProgramToQuit(const std::string& product, const std::string& folder,
                             DWORD waitMs = kQuitWaitMs);

// The engine service's data folder in the install folder (a trailing backslash or
// none), "Data", with the folders below it that hold nothing is removed; no file is,
// so quarantine packages and backups keep it and the folders they lie in. True when
// no data folder is left.
bool RemoveEmptyDataFolder(const std::string& folder);

// The start-up values named product under "Software\Microsoft\Windows\CurrentVersion\Run"
// of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE whose command starts a program of folder
// (a trailing backslash or none) are deleted; values that start anything else stay.
// The number deleted.
int DeleteStartupEntries(const std::string& product, const std::string& folder);

// The status records of an upgrade. Touch throws a runtime error on failure.
void TouchStatusKey(const std::string& product, const std::string& valueName, DWORD number);
DWORD ReadStatusValue(const std::string& product, const std::string& valueName);
void DeleteStatusKey(const std::string& product);

}  // namespace qv::engine
