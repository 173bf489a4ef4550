#include "service/CommandGuards.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "service/LibraryPath.h"
#include "service/ServiceData.h"
#include "tcl/TclAnswer.h"

namespace qv::service {

namespace {

int Refuse(Tcl_Interp* interp, const char* command, const std::string& word, const std::string& why) {
    SetTclResult(interp, std::string(command) + ": refused \"" + word + "\": " + why);
    return TCL_ERROR;
}

// The engine's command with word `index` replaced.
int CallWith(const GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[], int index,
             const std::string& word) {
    std::vector<const char*> words(argv, argv + argc);
    words[index] = word.c_str();
    return command.Call(interp, argc, words.data());
}

// CallSTDAPIFunc library function, GetCLSID library.
int LibraryGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc < 2) return command.Call(interp, argc, argv);
    std::string library;
    if (const DWORD error = ResolveTrustedCode(argv[1], library))
        return Refuse(
            interp, argv[0], argv[1],
            "the service loads only libraries of its own folder or the system folder, named by full "
            "path (error " +
                std::to_string(error) + ")");
    return CallWith(command, interp, argc, argv, 1, library);
}

int SetOptionGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return command.Call(interp, argc, argv);
    const std::string name = argv[1], value = argv[2];
    if (name == "DirCleanerAppData")
        return Refuse(interp, argv[0], name,
                      "the engine's data folder is the service's own: " + ServiceDataFolder());
    if (name == "DirCurrentQuarantine") {
        if (value.empty()) return command.Call(interp, argc, argv);
        std::string package;
        if (const DWORD error = ResolveStateFolder(value, ServiceQuarantineFolder(), package))
            return Refuse(interp, argv[0], value,
                          "a quarantine package lies directly in " + ServiceQuarantineFolder() + " (error " +
                              std::to_string(error) + ")");
        return CallWith(command, interp, argc, argv, 2, package);
    }
    if (value.size() > kMaxOptionValueLength)
        return Refuse(interp, argv[0], name, "the value is longer than the service keeps");
    {
        std::lock_guard<std::mutex> hold(command.lock);
        if (!command.optionNames.count(name)) {
            if (command.optionNames.size() >= kMaxOptionNames)
                return Refuse(interp, argv[0], name, "more engine variables than the service keeps");
            command.optionNames.insert(name);
        }
    }
    return command.Call(interp, argc, argv);
}

// MakeRegistryBackup folder, RestoreRegistryBackup folder.
int BackupGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return command.Call(interp, argc, argv);
    std::string folder;
    if (const DWORD error = ResolveStateFolder(argv[1], ServiceBackupFolder(), folder))
        return Refuse(interp, argv[0], argv[1],
                      "the service keeps registry backups only in " + ServiceBackupFolder() + " (error " +
                          std::to_string(error) + ")");
    // A backup is made in a folder of its own, which the service makes.
    if (std::strcmp(argv[0], "MakeRegistryBackup") == 0 && !CreateDirectoryA(folder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return TclAnswer(interp, "0");
    return CallWith(command, interp, argc, argv, 1, folder);
}

// LoadScript file: the file is read as the service and evaluated in the client's own
// session, so only a file directly in the service's own folder (its database).
int ScriptGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return command.Call(interp, argc, argv);
    std::string script;
    if (const DWORD error = ResolveTrustedLibrary(argv[1], {&ServiceFolder()}, script))
        return Refuse(interp, argv[0], argv[1],
                      "the service reads scripts only of its own folder, named by full path (error " +
                          std::to_string(error) + ")");
    return CallWith(command, interp, argc, argv, 1, script);
}

struct GuardRow {
    const char* name;
    GuardedCommand::Guard guard;
};

constexpr GuardRow kGuards[] = {
    {"CallSTDAPIFunc", &LibraryGuard},       {"GetCLSID", &LibraryGuard},
    {"SetOption", &SetOptionGuard},          {"MakeRegistryBackup", &BackupGuard},
    {"RestoreRegistryBackup", &BackupGuard}, {"LoadScript", &ScriptGuard},
};

}  // namespace

GuardedCommand::Guard GuardFor(const char* name) {
    for (const GuardRow& row : kGuards)
        if (name && std::strcmp(row.name, name) == 0) return row.guard;
    return nullptr;
}

int GuardedCommandProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    try {
        auto* command = static_cast<GuardedCommand*>(data);
        return command->guard(*command, interp, argc, argv);
    } catch (...) {
        return TclError(interp, "internal error in a command the service checks");
    }
}

void PinStateFolders(const GuardedCommand& setOption, Tcl_Interp* interp) {
    const std::string& data = ServiceDataFolder();
    const char* folder[] = {"SetOption", "DirCleanerAppData", data.c_str(), nullptr};
    setOption.Call(interp, 3, folder);
    const char* package[] = {"SetOption", "DirCurrentQuarantine", "", nullptr};
    setOption.Call(interp, 3, package);
}

}  // namespace qv::service
