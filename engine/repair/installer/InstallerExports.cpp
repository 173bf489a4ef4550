// The custom actions that the product's installer package calls in Dunmareler.dll:
// MsiInstall and MsiUninstall, each with its session handle. The installer runs them
// from a copy of this library outside the install folder; TCL.dll is loaded late, once
// the action has put the install folder on the library search path.
#include <windows.h>

#include <vector>

#include "common/Handle.h"
#include "engine/repair/installer/InstallerActions.h"

// The late-load record of TCL.dll that the linker builds from libTCL.delay.a.
struct LateLoadDescriptor {
    DWORD attributes;  // 1: the fields below are offsets from the image's base
    DWORD nameOffset;
    DWORD moduleHandleOffset;
    DWORD addressTableOffset;
    DWORD nameTableOffset;
    DWORD boundTableOffset;
    DWORD unloadTableOffset;
    DWORD timeStamp;
};
extern "C" const LateLoadDescriptor __DELAY_IMPORT_DESCRIPTOR_libTCL_delay_a;

namespace {

// An action that loads TCL.dll unloads it again when it ends: the installer's process
// outlives the action, and a TCL.dll it holds could not be removed from the install
// folder. The table of TCL.dll's functions goes back to what it was before the first
// call, so a later call of this copy loads TCL.dll again.
class LateTclLoad {
  public:
    LateTclLoad() {
        const LateLoadDescriptor& descriptor = __DELAY_IMPORT_DESCRIPTOR_libTCL_delay_a;
        HMODULE self = nullptr;
        if (descriptor.attributes != 1 ||
            !GetModuleHandleExA(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCSTR>(&descriptor), &self))
            return;
        auto* base = reinterpret_cast<BYTE*>(self);
        module_ = reinterpret_cast<HMODULE*>(base + descriptor.moduleHandleOffset);
        if (*module_) return;  // loaded before this action: not this action's to unload
        table_ = reinterpret_cast<ULONG_PTR*>(base + descriptor.addressTableOffset);
        const auto* names = reinterpret_cast<const ULONG_PTR*>(base + descriptor.nameTableOffset);
        for (size_t i = 0; names[i]; ++i) saved_.push_back(table_[i]);
    }
    ~LateTclLoad() {
        if (!table_ || !*module_) return;
        const size_t length = saved_.size() * sizeof(ULONG_PTR);
        DWORD protection = 0;
        if (!VirtualProtect(table_, length, PAGE_READWRITE, &protection)) return;
        const qv::Module tcl(*module_);  // unloaded once the table is back as it was
        for (size_t i = 0; i < saved_.size(); ++i) table_[i] = saved_[i];
        *module_ = nullptr;
        VirtualProtect(table_, length, protection, &protection);
    }
    LateTclLoad(const LateTclLoad&) = delete;
    LateTclLoad& operator=(const LateTclLoad&) = delete;

  private:
    HMODULE* module_ = nullptr;
    ULONG_PTR* table_ = nullptr;
    std::vector<ULONG_PTR> saved_;
};

using Action = int (*)(qv::engine::IMsiSession&, const qv::engine::InstallerEnvironment&);

UINT RunSystemAction(unsigned long sessionHandle, Action action) {
    try {
        LateTclLoad tcl;
        std::unique_ptr<qv::engine::IMsiSession> session = qv::engine::OpenSystemMsiSession(sessionHandle);
        if (!session) return 1;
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
