#include "engine/repair/hives/HiveCommands.h"

#include <atomic>

#include "engine/EngineCommand.h"

namespace qv::engine {

namespace {

std::atomic<IHiveReplacer*> hiveReplacer{nullptr};

}  // namespace

void SetHiveReplacer(IHiveReplacer* replacer) {
    hiveReplacer.store(replacer);
}

int MakeRegistryBackupCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    const bool saved = argc == 2 && MakeRegistryBackup(argv[1], engine.GetOption("MiscUserSID"), &engine.log);
    SetTclResult(interp, saved ? "1" : "0");
    return TCL_OK;
}

int RestoreRegistryBackupCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    bool scheduled = false;
    if (argc == 2) {
        IHiveReplacer* replacer = hiveReplacer.load();
        scheduled = RestoreRegistryBackup(argv[1], engine.GetOption("MiscUserSID"),
                                          replacer ? *replacer : SystemHiveReplacer(), &engine.log);
    }
    SetTclResult(interp, scheduled ? "1" : "0");
    return TCL_OK;
}

}  // namespace qv::engine
