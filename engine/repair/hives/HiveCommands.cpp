#include "engine/repair/hives/HiveCommands.h"

#include <atomic>

#include "engine/core/CommandContext.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

namespace {

std::atomic<IHiveReplacer*> hiveReplacer{nullptr};

}  // namespace

IHiveReplacer* SetHiveReplacer(IHiveReplacer* replacer) {
    return hiveReplacer.exchange(replacer);
}

int MakeRegistryBackupCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    return TclAnswer(interp, MakeRegistryBackup(argv[1], engine.GetOption("MiscUserSID"), &engine.log));
}

int RestoreRegistryBackupCommand(CommandContext& engine, Tcl_Interp* interp, int, const char* argv[]) {
    IHiveReplacer* replacer = hiveReplacer.load();
    return TclAnswer(interp, RestoreRegistryBackup(argv[1], engine.GetOption("MiscUserSID"),
                                                   replacer ? *replacer : SystemHiveReplacer(), &engine.log));
}

}  // namespace qv::engine
