#include "engine/repair/quarantine/QuarantineCommands.h"

#include <cstdlib>

#include "bridge/TclEscape.h"
#include "common/Handle.h"
#include "common/StringUtil.h"
#include "engine/core/EngineUtil.h"
#include "engine/repair/quarantine/FileQuarantine.h"
#include "engine/repair/quarantine/Restore.h"

namespace qv::engine {

const char kPermissionFixScript[] =
    "KYRLog \"\\tEntering Permission Fix\";"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddRemovePrograms} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddRemovePrograms} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} "
    "{NoRemovePage} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} "
    "{NoRemovePage} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} {NoAddPage} "
    "0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} {NoAddPage} "
    "0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoWindowsSetupPage} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoWindowsSetupPage} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddFromCDorFloppy} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddFromCDorFloppy} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddFromInternet} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddFromInternet} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddFromNetwork} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall}"
    " {NoAddFromNetwork} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} "
    "{NoServices} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} "
    "{NoServices} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} "
    "{NoSupportInfo} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Uninstall} "
    "{NoSupportInfo} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\explorer} "
    "{NoControlPanel} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\system}"
    " {DisableRegistryTools} 0;"
    " SetRegistryDWORD {HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\system} "
    "{DisableTaskMgr} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer} "
    "{NoControlPanel} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer} "
    "{NoWindowsUpdate} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\system}"
    " {DisableRegistryTools} 0;"
    " SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\system} "
    "{DisableTaskMgr} 0;"
    " if {[RegKeyExist {HKCU\\Software\\Policies\\Microsoft\\internet explorer\\control panel}]}"
    " {RegKeyQuarantine {HKCU\\Software\\Policies\\Microsoft\\internet explorer\\control panel} 1};"
    " if {[RegKeyExist {HKCU\\Software\\Policies\\Microsoft\\internet explorer\\restrictions}]}"
    " {RegKeyQuarantine {HKCU\\Software\\Policies\\Microsoft\\internet explorer\\restrictions} 1};"
    " KYRLog \"\\tCompleted Permission Fix\";";

namespace {

// The real system, with the engine's filter-driver link. Processes are ended with the
// debug privilege enabled for the duration, so other users' processes are reached too.
class EngineQuarantineSystem : public SystemQuarantineActions {
  public:
    explicit EngineQuarantineSystem(QuarantineFamily& engine) : engine_(engine) {}
    void EndProcessesOfImage(const std::string& imagePath) override {
        KernelHandle token;
        bool debug = false;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
            debug = EnablePrivilege(token.get(), "SeDebugPrivilege", true);
        SystemQuarantineActions::EndProcessesOfImage(imagePath);
        if (debug) EnablePrivilege(token.get(), "SeDebugPrivilege", false);
    }
    // The unregistration loads the library (in regsvr32, with the engine's rights): only
    // a library the host trusts. Another one is quarantined without it.
    void UnregisterLibrary(const std::string& libraryPath) override {
        std::string library;
        if (const DWORD refused = engine_.ResolveCodePath(libraryPath, library)) {
            LogMessage(&engine_.log, "\tNot unregistered: %s (its host loads no code from there, error %lu).",
                       libraryPath.c_str(), static_cast<unsigned long>(refused));
            return;
        }
        SystemQuarantineActions::UnregisterLibrary(library);
    }
    bool DriverConnected() override { return engine_.driver.Connected(); }
    void DriverQuarantineFile(const std::string& path, const std::string& itemPath) override {
        const std::string script =
            bridge::BuildQuotedCommand({"SendDriver", "ACQuarantineFile", path, itemPath});
        if (engine_.client) engine_.client->Eval(script.c_str());
    }

  private:
    QuarantineFamily& engine_;
};

QuarantineStore EngineStore(QuarantineFamily& engine) {
    return QuarantineStore(engine.vars.DirCurrentQuarantine, engine.vars.MiscCurrentQuarantineNumber,
                           &engine.log);
}

void ReloadFireFoxCookieFiles(QuarantineFamily& engine) {
    engine.fireFoxCookieFiles.clear();
    CollectFireFoxCookieFiles(engine.vars.DirUserAppData, engine.fireFoxCookieFiles);
}

}  // namespace

int PreQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.log.Write("\tPreQuarantine");
    ReloadFireFoxCookieFiles(engine);
    return TclAnswer(interp, true);
}

int PostQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.log.Write("\tPostQuarantine");
    WriteFireFoxCookieFiles(engine.fireFoxCookieFiles, &engine.log);
    if (engine.client) engine.client->Eval(kPermissionFixScript);
    return TclAnswer(interp, true);
}

int QuarantineFileCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc == 3 && EqualsNoCase(argv[2], "DELETE")) {
        return TclAnswer(interp, DeleteQuarantinePath(argv[1], &engine.log));
    }
    QuarantineStore store = EngineStore(engine);
    EngineQuarantineSystem system(engine);
    return TclAnswer(interp, QuarantineFileItem(store, system, FileItemKind::File, argv[1]));
}

int QuarantineCookieCommand(QuarantineFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    QuarantineStore store = EngineStore(engine);
    EngineQuarantineSystem system(engine);
    const std::string path = engine.vars.DirUserCookies + "\\" + argv[1];
    return TclAnswer(interp, QuarantineFileItem(store, system, FileItemKind::Cookie, path));
}

int QuarantineFireFoxCookieCommand(QuarantineFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    QuarantineStore store = EngineStore(engine);
    return TclAnswer(interp, QuarantineFireFoxCookie(store, engine.fireFoxCookieFiles, argv[1], argv[2]));
}

int QuarantineLineInFileCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    const int deleteFlag = argc == 5 ? std::atoi(argv[4]) : 0;
    QuarantineStore store = EngineStore(engine);
    return TclAnswer(interp, QuarantineLineInFile(store, argv[1], argv[2], argv[3], deleteFlag));
}

int PreUnQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.log.Write("PreUnQuarantine;");
    ReloadFireFoxCookieFiles(engine);
    SetTclResult(interp, "");
    return TCL_OK;
}

int PostUnQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.log.Write("PostUnQuarantine;");
    WriteFireFoxCookieFiles(engine.fireFoxCookieFiles, &engine.log);
    return TclAnswer(interp, true);
}

int UnQuarantineCommand(QuarantineFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    const std::string type = argv[1];
    if (EqualsNoCase(type, kRecordRegistry)) {
        // Registry items are put back by the registry restore, which this engine does not
        // have yet: the item stays in its package.
        engine.log.Write("\tRegistry items cannot be restored by this engine; the item stays.");
        return TclAnswer(interp, false);
    }
    const bool line = EqualsNoCase(type, kRecordLineInFile);
    if (argc == 3 || (line && argc != 6))
        return TclError(interp, "Improper Type for number of parameters given.");

    // Without the data folder there is no quarantine folder, and nothing is restored.
    const std::string& data = engine.vars.DirCleanerAppData;
    QuarantineRestorer restorer(data.empty() ? std::string() : data + "\\Quarantine",
                                engine.fireFoxCookieFiles, &engine.log);
    if (line) return TclAnswer(interp, restorer.RestoreLine(argv[2], argv[3], argv[4], argv[5]));
    return TclAnswer(interp, restorer.Restore(type, argv[2], argv[3]));
}

}  // namespace qv::engine
