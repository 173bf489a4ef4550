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
// product name, its image in the install folder) to quit first, and drive the engine
// through a bridge made by the same factory as the program's. Every name and folder
// that goes into a script is escaped between double quotes.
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
// How long the quit request may take before the action goes on.
inline constexpr UINT kQuitRequestTimeoutMs = 10000;

// What the actions use besides the session; the defaults are the system's.
struct InstallerEnvironment {
    // Makes the engine client for the engine library at path (CreateKYR).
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

// Sends kQuitProgramMessage to every top-level window titled product whose process
// runs an image from folder (a trailing backslash or none), and waits for each at
// most kQuitRequestTimeoutMs. The number of windows asked.
int AskProgramToQuit(const std::string& product, const std::string& folder);

// The status records of an upgrade. Touch throws a runtime error on failure.
void TouchStatusKey(const std::string& product, const std::string& valueName, DWORD number);
DWORD ReadStatusValue(const std::string& product, const std::string& valueName);
void DeleteStatusKey(const std::string& product);

}  // namespace qv::engine
