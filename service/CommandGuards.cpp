#include "service/CommandGuards.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "common/FileIo.h"
#include "database/DatabaseSignature.h"
#include "database/ScriptFile.h"
#include "service/FindingsLedger.h"
#include "service/LibraryPath.h"
#include "service/ServiceData.h"
#include "tcl/TclAnswer.h"

namespace qv::service {

namespace {

// Equal but for the case of ASCII letters: an ordinal comparison, never a linguistic one.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 128 && y < 128 && std::toupper(x) == std::toupper(y))) return false;
    }
    return true;
}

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
    // The user whose hive the engine's HKEY_CURRENT_USER is: the client's own.
    if (name == "MiscUserSID" && !value.empty() &&
        (!command.client || !SameNoCase(value, command.client->user)))
        return Refuse(interp, argv[0], value, "the engine's user is the client's own");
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

void Trace(const std::string& text) {
    OutputDebugStringA(("Quellivarno.Srv: " + text + "\n").c_str());
}

// A refusal of a command that would change the machine: logged, and answered with an
// error whose text begins with the command's name and "refused".
int RefuseChange(const GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[],
                 const std::string& why) {
    std::string words;
    for (int i = 1; i < argc && words.size() < 1024; ++i)
        words += std::string(i > 1 ? " " : "") + "{" + argv[i] + "}";
    Trace(command.name + " refused for " + (command.client ? command.client->user : std::string("?")) + ": " +
          words + ": " + why);
    return Refuse(interp, command.name.c_str(), argc > 1 ? argv[1] : "", why);
}

std::vector<std::string> Words(const GuardedCommand& command, int argc, const char* argv[]) {
    std::vector<std::string> words(argv, argv + argc);
    if (!words.empty()) words[0] = command.name;
    return words;
}

const std::string& User(const GuardedCommand& command) {
    static const std::string none;
    return command.client ? command.client->user : none;
}

// The engine's own repairs after a quarantine run (its permission fix) and the program's
// own start-up value: removals no scan reports, in exactly these forms.
constexpr const char* kPolicyKeys[] = {
    "HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES\\UNINSTALL",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES\\UNINSTALL",
    "HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES\\EXPLORER",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES\\EXPLORER",
    "HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES\\SYSTEM",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES\\SYSTEM",
};
constexpr const char* kPolicyValues[] = {
    "NoAddRemovePrograms", "NoRemovePage",         "NoAddPage",
    "NoWindowsSetupPage",  "NoAddFromCDorFloppy",  "NoAddFromInternet",
    "NoAddFromNetwork",    "NoServices",           "NoSupportInfo",
    "NoControlPanel",      "DisableRegistryTools", "DisableTaskMgr",
    "NoWindowsUpdate",
};
constexpr const char* kPolicyRemovals[] = {
    "HKEY_CURRENT_USER\\SOFTWARE\\POLICIES\\MICROSOFT\\INTERNET EXPLORER\\CONTROL PANEL",
    "HKEY_CURRENT_USER\\SOFTWARE\\POLICIES\\MICROSOFT\\INTERNET EXPLORER\\RESTRICTIONS",
};
constexpr char kMachineRunKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN";

bool OneOf(const std::string& text, std::initializer_list<const char*> list, bool anyCase) {
    for (const char* item : list)
        if (anyCase ? SameNoCase(text, item) : text == item) return true;
    return false;
}

template <std::size_t N>
bool InList(const std::string& text, const char* const (&list)[N]) {
    for (const char* item : list)
        if (SameNoCase(text, item)) return true;
    return false;
}

// The client program's name without folder and extension ("Quellivarno").
std::string ProgramName(const GuardedCommand& command) {
    if (!command.client) return std::string();
    std::string name = command.client->image.substr(command.client->image.find_last_of('\\') + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsOwnRepair(const GuardedCommand& command, const std::vector<std::string>& words) {
    if (words[0] == "RegKeyQuarantine" && words.size() == 3)
        return words[2] == "1" && InList(CanonicalRegistryKey(words[1]), kPolicyRemovals);
    if (words[0] == "RegValueQuarantine" && words.size() == 6) {
        const std::string name = ProgramName(command);
        return !name.empty() && CanonicalRegistryKey(words[1]) == kMachineRunKey &&
               SameNoCase(words[2], name) && words[3].empty() && words[4].empty() && words[5] == "1";
    }
    return false;
}

// The removals: only what a scan of this client's user found, as it was found.
int RemovalGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const std::vector<std::string> words = Words(command, argc, argv);
    if (argc >= 2 && IsOwnRepair(command, words)) return command.Call(interp, argc, argv);
    std::string why;
    FileHandle held;  // the file or folder as found, open until the removal is done
    if (const DWORD error = CheckRemoval(User(command), words, why, &held))
        return RefuseChange(command, interp, argc, argv,
                            "the service removes only what its scans found, as they found it: " + why +
                                " (error " + std::to_string(error) + ")");
    const int code = command.Call(interp, argc, argv);
    if (code == TCL_OK && std::strcmp(Tcl_GetStringResult(interp), "1") == 0)
        ForgetRemoval(User(command), words);
    return code;
}

// UnQuarantine type item [location [index line]]: the item is a file of a package
// directly in the service's quarantine folder.
int RestoreGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc < 3) return command.Call(interp, argc, argv);
    const std::string item = argv[2];
    const std::size_t slash = item.find_last_of('\\');
    std::string package;
    const DWORD error = slash == std::string::npos
                            ? DWORD(ERROR_BAD_PATHNAME)
                            : ResolveStateFolder(item.substr(0, slash), ServiceQuarantineFolder(), package);
    const std::string name = slash == std::string::npos ? std::string() : item.substr(slash + 1);
    if (error || name.empty() || name.find_first_of(":/*?") != std::string::npos || name == "." ||
        name == "..")
        return RefuseChange(command, interp, argc, argv,
                            "the service restores only items of its quarantine in " +
                                ServiceQuarantineFolder() + " (error " +
                                std::to_string(error ? error : DWORD(ERROR_BAD_PATHNAME)) + ")");
    return CallWith(command, interp, argc, argv, 2, package + "\\" + name);
}

// SetRegistryDWORD: only the permission fix's policy values, set to 0.
int PolicyValueGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc == 4 && std::strcmp(argv[3], "0") == 0 && InList(CanonicalRegistryKey(argv[1]), kPolicyKeys) &&
        InList(argv[2], kPolicyValues))
        return command.Call(interp, argc, argv);
    return RefuseChange(command, interp, argc, argv,
                        "the service sets only the permission repair's policy values, to 0");
}

int RefusedChangeGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    return RefuseChange(command, interp, argc, argv,
                        "the program changes no registry value through the service");
}

// ToggleObject STARTUPPROG|ADDREMOVEPROG|BHO ON|OFF name: the tools' entries, by a name
// of one part (a value or a key directly in the entries' place).
int ToggleGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc == 4 && OneOf(argv[1], {"STARTUPPROG", "ADDREMOVEPROG", "BHO"}, true) &&
        OneOf(argv[2], {"ON", "OFF"}, true) && argv[3][0] != '\0' && !std::strchr(argv[3], '\\') &&
        std::strlen(argv[3]) < 256)
        return command.Call(interp, argc, argv);
    return RefuseChange(command, interp, argc, argv,
                        "the service switches only startup, add/remove and browser-helper entries, each by a "
                        "name of one part");
}

// AddRunOnce name command: only the client's own program, started to scan after the restart.
int RunOnceGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc == 3 && command.client && !command.client->image.empty() && argv[1][0] != '\0' &&
        !std::strchr(argv[1], '\\') && std::strlen(argv[1]) < 256 &&
        SameNoCase(argv[2], "\"" + command.client->image + "\" restart scan"))
        return command.Call(interp, argc, argv);
    return RefuseChange(command, interp, argc, argv,
                        "the service sets only its client program to start after the restart");
}

// UninstallDriver name company, StartDriver name port: only the service's own driver,
// whose package lies in its driver package folder (no package path of the client's).
int DriverGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const std::string& packages = DriverPackageFolder();
    const std::string name = argc >= 2 ? argv[1] : "";
    const bool plain = !name.empty() && name.size() < 256 &&
                       name.find_first_of("\\/:*?\"<>|") == std::string::npos &&
                       name.find("..") == std::string::npos;
    const DWORD attributes = plain && !packages.empty()
                                 ? GetFileAttributesA((packages + "\\" + name + ".inf").c_str())
                                 : INVALID_FILE_ATTRIBUTES;
    if (argc == 3 && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return command.Call(interp, argc, argv);
    return RefuseChange(command, interp, argc, argv,
                        "the service starts and removes only its own driver, whose package lies in its "
                        "driver package folder");
}

// PostScan: what the scan found is written to the findings files once it ends.
int ScanEndGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const int code = command.Call(interp, argc, argv);
    FlushFindings();
    return code;
}

// While it lives, what Tcl takes on this thread is the databases' memory of the
// session (`on`) or its budget's (TclApi.h, Tcl_SetDatabaseMemory); then as before.
class DatabaseMemoryScope {
  public:
    explicit DatabaseMemoryScope(bool on) : was_(Tcl_SetDatabaseMemory(on ? 1 : 0)) {}
    ~DatabaseMemoryScope() { Tcl_SetDatabaseMemory(was_); }
    DatabaseMemoryScope(const DatabaseMemoryScope&) = delete;
    DatabaseMemoryScope& operator=(const DatabaseMemoryScope&) = delete;

  private:
    int was_;
};

// True when the file carries its publisher's signature in the file beside it.
bool SignedByThePublisher(const std::string& path) {
    std::vector<unsigned char> data, signature;
    if (ReadFileBytes(path, data, qv::scriptfile::kMaxFileLength) != ERROR_SUCCESS ||
        ReadFileBytes(path + qv::database::kSignatureSuffix, signature, qv::database::kSignatureLength + 1) !=
            ERROR_SUCCESS)
        return false;
    return qv::database::CheckDatabaseSignature(data.data(), data.size(), signature) ==
           qv::database::SignatureCheck::Valid;
}

// LoadScript file: the file is read as the service and evaluated in the client's own
// session, so only a file directly in the service's own folder (its database). One
// that carries the publisher's signature is evaluated in the session's memory for
// databases; any other counts against the session's budget, also within a load.
int ScriptGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return command.Call(interp, argc, argv);
    std::string script;
    if (const DWORD error = ResolveTrustedLibrary(argv[1], {&ServiceFolder()}, script))
        return Refuse(interp, argv[0], argv[1],
                      "the service reads scripts only of its own folder, named by full path (error " +
                          std::to_string(error) + ")");
    const DatabaseMemoryScope memory(SignedByThePublisher(script));
    return CallWith(command, interp, argc, argv, 1, script);
}

// LoadDatabase [file]: the engine evaluates only the service's own database (whose
// LoadScript is checked above) or a replacement that carries the publisher's
// signature, so what the load takes, and carries into the session, is the session's
// memory for databases.
int DatabaseGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const DatabaseMemoryScope memory(true);
    return command.Call(interp, argc, argv);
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
    {"QuarantineFile", &RemovalGuard},
    {"QuarantineLineInFile", &RemovalGuard},
    {"QuarantineCookie", &RemovalGuard},
    {"QuarantineFireFoxCookie", &RemovalGuard},
    {"DeRegisterLsp", &RemovalGuard},
    {"RegKeyQuarantine", &RemovalGuard},
    {"RegValueQuarantine", &RemovalGuard},
    {"UnQuarantine", &RestoreGuard},
    {"SetRegistryDWORD", &PolicyValueGuard},
    {"SetRegistryValue", &RefusedChangeGuard},
    {"ToggleObject", &ToggleGuard},
    {"AddRunOnce", &RunOnceGuard},
    {"UninstallDriver", &DriverGuard},
    {"StartDriver", &DriverGuard},
    {"PostScan", &ScanEndGuard},
    {"LoadScript", &ScriptGuard},
    {"LoadDatabase", &DatabaseGuard},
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
