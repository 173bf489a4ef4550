// The custom actions that the product's installer package calls in Dunmareler.dll:
// MsiInstall and MsiUninstall, each with its session handle. The installer runs them
// from a copy of this library outside the install folder; TCL.dll is loaded late, once
// the action has put the install folder on the library search path.
#include <windows.h>

#include "bridge/pipe/KYRRemote.h"
#include "engine/repair/installer/InstallerActions.h"

namespace {

using Action = int (*)(qv::engine::IMsiSession&, const qv::engine::InstallerEnvironment&);

UINT RunSystemAction(unsigned long sessionHandle, Action action) {
    try {
        std::unique_ptr<qv::engine::IMsiSession> session = qv::engine::OpenSystemMsiSession(sessionHandle);
        if (!session) return 1;
        qv::pipe::KYRRemote::RegisterWithFactory();
        return static_cast<UINT>(action(*session, qv::engine::SystemInstallerEnvironment()));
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
