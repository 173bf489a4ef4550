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
// name and folder that goes into a script is escaped between double quotes. Where the
// files are about to go (the removal of the whole product and the remove half of an
// upgrade), MsiUninstall first stops the services of the install folder and waits
// for their processes to end (StopFolderServices), and says so in the product's log.
// The removal of the whole product also deletes the program's start-up entry and the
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
// How long the process of a service of the install folder may take to end after the
// stop before it is ended: well beyond the engine service's own stop (its sessions'
// grace and the process's end), even on a loaded machine.
inline constexpr DWORD kServiceStopWaitMs = 60000;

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
    // How long the process of a service of the install folder may take to end after
    // the stop before it is ended.
    DWORD serviceStopWaitMs = kServiceStopWaitMs;
};
InstallerEnvironment SystemInstallerEnvironment();

// The actions over a session: 0, or 1 after the installer was sent a fatal error.
int RunMsiInstall(IMsiSession& session, const InstallerEnvironment& environment);
int RunMsiUninstall(IMsiSession& session, const InstallerEnvironment& environment);

// What AskProgramToQuit did (windows sent the quit request, programs ended after the
// wait), or StopFolderServices (see there).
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

// Sends the stop control to every Win32 service that has not stopped and whose
// program lies in folder (a trailing backslash or none), and waits for the process
// that the service control manager reports for each (opened before the stop) to end.
// A service reports its stopped state before its process has ended, and the files of
// a running image cannot be removed, so the stopped state alone is not waited for. A
// process still running after waitMs (a service that never stops, or one whose
// process lingers) is ended with kEndedProgramExitCode, as its files are about to go;
// a process whose image lies outside folder is neither waited for nor ended. Each
// step goes to log (may be null). asked counts the services whose processes were
// waited for, ended the processes ended after the wait.
QuitOutcome StopFolderServices(const std::string& folder, CLogFile* log, DWORD waitMs = kServiceStopWaitMs);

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
