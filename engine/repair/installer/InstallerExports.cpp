// The custom actions that the product's installer package calls in Dunmareler.dll:
// MsiInstall and MsiUninstall, each with its session handle. The installer runs them
// from a copy of this library outside the install folder: the action binds this
// library's Tcl entry points to the install folder's TCL.dll (tcl/TclBinding.h) and
// releases it when it ends, as the installer's process outlives the action and a
// TCL.dll it held could not be removed from the install folder.
#include <windows.h>

#include <string>

#include "TclBinding.h"
#include "engine/repair/installer/InstallerActions.h"

namespace {

using Action = int (*)(qv::engine::IMsiSession&, const qv::engine::InstallerEnvironment&);

UINT RunSystemAction(unsigned long sessionHandle, Action action) {
    try {
        qv::tcl::ScopedTclBinding tcl;  // released after the action's engine client is gone
        std::unique_ptr<qv::engine::IMsiSession> session = qv::engine::OpenSystemMsiSession(sessionHandle);
        if (!session) return 1;
        qv::engine::InstallerEnvironment environment = qv::engine::SystemInstallerEnvironment();
        environment.bindTcl = [&tcl](const std::string& folder) { tcl.Bind(folder + "TCL.dll"); };
        return static_cast<UINT>(action(*session, environment));
    } catch (...) {
        return 1;  // nothing crosses into the installer
    }
}

}  // namespace

extern "C" {

__declspec(dllexport) UINT WINAPI MsiInstall(unsigned long sessionHandle) {
    return RunSystemAction(sessionHandle, &qv::engine::RunMsiInstall);
}

__declspec(dllexport) UINT WINAPI MsiUninstall(unsigned long sessionHandle) {
    return RunSystemAction(sessionHandle, &qv::engine::RunMsiUninstall);
}

}  // extern "C"
