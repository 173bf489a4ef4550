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

// GetCLSID library: a library of the service's folder or the system folder.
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

// CallSTDAPIFunc library function: only the service's own components. A system
// library's DllUnregisterServer (or DllRegisterServer) run as LocalSystem takes a
// component of the system away from every user (or writes the machine's registration
// over); the program registers only the libraries it ships.
int RegistrationGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc < 2) return command.Call(interp, argc, argv);
    std::string library;
    if (const DWORD error = ResolveTrustedLibrary(argv[1], {&ServiceFolder()}, library))
        return Refuse(interp, argv[0], argv[1],
                      "the service (un)registers only libraries of its own folder, named by full path "
                      "(error " +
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

// RestoreRegistryBackup folder: only a complete backup, one with its entry in the
// backup list (never one a backup still writes, nor the remains of one that failed).
int RestoreBackupGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return command.Call(interp, argc, argv);
    std::string folder;
    if (const DWORD error = ResolveStateFolder(argv[1], ServiceBackupFolder(), folder))
        return Refuse(interp, argv[0], argv[1],
                      "the service keeps registry backups only in " + ServiceBackupFolder() + " (error " +
                          std::to_string(error) + ")");
    const std::string name = folder.substr(folder.find_last_of('\\') + 1);
    if (!ServiceBackupEntryExists(name))
        return Refuse(interp, argv[0], argv[1],
                      "only a complete backup (one in the backup list) is restored");
    return CallWith(command, interp, argc, argv, 1, folder);
}

// MakeRegistryBackup folder: the service makes what lives in its data folder, so the
// program writes nothing there. The backup's folder (directly in the backup folder) is
// made here, never one of a complete earlier backup; once the engine answered the whole
// backup saved ("1"), its entry in the backup list is written, so that only complete
// backups are offered for restore.
int MakeBackupGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return command.Call(interp, argc, argv);
    std::string folder;
    if (const DWORD error = ResolveStateFolder(argv[1], ServiceBackupFolder(), folder))
        return Refuse(interp, argv[0], argv[1],
                      "the service keeps registry backups only in " + ServiceBackupFolder() + " (error " +
                          std::to_string(error) + ")");
    const std::string name = folder.substr(folder.find_last_of('\\') + 1);
    if (ServiceBackupEntryExists(name))
        return Refuse(interp, argv[0], argv[1],
                      "a complete backup of that name exists; a backup never writes into it");
    // A new folder only: one that exists is a backup another call writes now (two of one
    // name at once), the remains of one that failed, or a complete one under another
    // spelling; a backup writes into none of them.
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS)
            return Refuse(interp, argv[0], argv[1],
                          "a backup folder of that name exists; a backup is made only in a new one");
        return TclAnswer(interp, "0");
    }
    const int code = CallWith(command, interp, argc, argv, 1, folder);
    if (code != TCL_OK || std::strcmp(Tcl_GetStringResult(interp), "1") != 0) return code;
    if (!WriteServiceBackupEntry(name))
        return TclError(interp, std::string(argv[0]) + ": the backup was saved in " + folder +
                                    ", but its entry in the backup list could not be written");
    return code;
}

struct GuardRow {
    const char* name;
    GuardedCommand::Guard guard;
};

constexpr GuardRow kGuards[] = {
    {"CallSTDAPIFunc", &RegistrationGuard},
    {"GetCLSID", &LibraryGuard},
    {"SetOption", &SetOptionGuard},
    {"MakeRegistryBackup", &MakeBackupGuard},
    {"RestoreRegistryBackup", &RestoreBackupGuard},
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
