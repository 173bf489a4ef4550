#include "engine/system/SystemCommands.h"

#include <atomic>

#include "engine/core/CommandContext.h"
#include "engine/system/Components.h"
#include "engine/system/SystemRegistry.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

namespace {

std::atomic<SecurityCenterFactory> securityCenterFactory{nullptr};
std::atomic<AutoUpdateFactory> autoUpdateFactory{nullptr};

std::unique_ptr<IAutoUpdateService> OpenAutoUpdates() {
    const AutoUpdateFactory factory = autoUpdateFactory.load();
    return factory ? factory() : CreateSystemAutoUpdateService();
}

int AutoUpdateResult(Tcl_Interp* interp, const AutoUpdateAnswer& answer) {
    SetTclResult(interp, answer.text);
    return answer.ok ? TCL_OK : TCL_ERROR;
}

}  // namespace

HKEY EngineUserHive(CommandContext& engine) {
    if (engine.userHive) return engine.userHive.get();
    const std::string sid = engine.GetOption("MiscUserSID");
    if (sid.empty()) return nullptr;
    if (RegOpenKeyExA(HKEY_USERS, sid.c_str(), 0, KEY_ALL_ACCESS, engine.userHive.Receive()) != ERROR_SUCCESS)
        engine.userHive.reset();
    return engine.userHive.get();
}

SecurityCenterFactory SetSecurityCenterFactory(SecurityCenterFactory factory) {
    return securityCenterFactory.exchange(factory);
}
AutoUpdateFactory SetAutoUpdateFactory(AutoUpdateFactory factory) {
    return autoUpdateFactory.exchange(factory);
}

// UpdateProduct AppName AppPath UpToDate Running: only the text "1" is true.
int UpdateProductCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    SecurityCenterProduct product;
    product.appName = argv[1];
    product.appPath = argv[2];
    product.upToDate = std::string(argv[3]) == "1";
    product.running = std::string(argv[4]) == "1";
    const SecurityCenterFactory factory = securityCenterFactory.load();
    std::unique_ptr<ISecurityCenter> center = factory ? factory() : CreateWmiSecurityCenter();
    return TclAnswer(interp, center && RegisterWithSecurityCenter(*center, product, &engine.log));
}

int GetAutoUpdateLevelCommand(CommandContext&, Tcl_Interp* interp, int, const char*[]) {
    return AutoUpdateResult(interp, GetAutoUpdateLevel(*OpenAutoUpdates()));
}

int SetAutoUpdateLevelCommand(CommandContext&, Tcl_Interp* interp, int, const char* argv[]) {
    return AutoUpdateResult(interp, SetAutoUpdateLevel(*OpenAutoUpdates(), argv[1]));
}

int RegKeyExistCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    RegistryLocation key;
    return TclAnswer(interp,
                     ParseRegistryPath(argv[1], EngineUserHive(engine), key) && RegistryKeyExists(key));
}

int RegValueExistCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    RegistryLocation key;
    return TclAnswer(
        interp, ParseRegistryPath(argv[1], EngineUserHive(engine), key) && RegistryValueExists(key, argv[2]));
}

int GetRegistryValueCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    RegistryLocation key;
    SetTclResult(interp, ParseRegistryPath(argv[1], EngineUserHive(engine), key)
                             ? ReadRegistryValueText(key, argv[2])
                             : std::string());
    return TCL_OK;
}

int SetRegistryValueCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    RegistryLocation key;
    return TclAnswer(interp, ParseRegistryPath(argv[1], EngineUserHive(engine), key) &&
                                 WriteRegistryString(key, argv[2], argv[3]));
}

int SetRegistryDWORDCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    RegistryLocation key;
    return TclAnswer(interp, ParseRegistryPath(argv[1], EngineUserHive(engine), key) &&
                                 WriteRegistryDword(key, argv[2], argv[3]));
}

int AddRunOnceCommand(CommandContext&, Tcl_Interp* interp, int, const char* argv[]) {
    return TclAnswer(interp, AddRunOnceEntry(HKEY_LOCAL_MACHINE, argv[1], argv[2]));
}

int CallSTDAPIFuncCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (!IsRegistrationEntryPoint(argv[2]))
        return TclError(interp, std::string(argv[0]) + ": refused \"" + argv[2] +
                                    "\": only DllRegisterServer and DllUnregisterServer are called");
    std::string library;
    if (const DWORD refused = engine.ResolveCodePath(argv[1], library))
        return RefusedCodePath(interp, argv[0], argv[1], refused);
    return TclAnswer(interp, CallLibraryFunction(library, argv[2]));
}

int GetCLSIDCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    std::string library;
    if (const DWORD refused = engine.ResolveCodePath(argv[1], library))
        return RefusedCodePath(interp, argv[0], argv[1], refused);
    SetTclResult(interp, GetLibraryClassId(library));
    return TCL_OK;
}

}  // namespace qv::engine
