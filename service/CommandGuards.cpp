#include "service/CommandGuards.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bridge/KYR.h"
#include "bridge/TclEscape.h"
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

const std::string& User(const GuardedCommand& command) {
    static const std::string none;
    return command.client ? command.client->user : none;
}

// True when the package `name` has no owner or is the client's user's (ServiceData.h).
bool OwnsPackage(const GuardedCommand& command, const std::string& name) {
    const std::string owner = PackageOwner(name);
    return owner.empty() || (!User(command).empty() && owner == User(command));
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
        // Another user's package is neither filled nor restored from; a new one is the
        // client's user's from now on.
        const std::string name = package.substr(package.find_last_of('\\') + 1);
        if (!OwnsPackage(command, name))
            return Refuse(interp, argv[0], value, "the quarantine package is another user's");
        // Every session that chooses a package holds a claim of it (it may make it, or
        // make it again once it was removed); the owner's file of a new one is written
        // by the first.
        if (command.restored && !command.restored->NoteClaim(name))
            return Refuse(interp, argv[0], value, "more quarantine packages than a session may choose");
        if (GetFileAttributesA(package.c_str()) == INVALID_FILE_ATTRIBUTES &&
            !ClaimPackage(name, User(command)))
            return Refuse(interp, argv[0], value, "the quarantine package is another user's");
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

// The backup a client names (argv[1]): its folder, as the volume keeps it directly in
// the service's backup folder, and that folder's name; a refusal (non-zero) otherwise.
int BackupNamed(Tcl_Interp* interp, const char* argv[], std::string& folder, std::string& name) {
    if (const DWORD error = ResolveStateFolder(argv[1], ServiceBackupFolder(), folder))
        return Refuse(interp, argv[0], argv[1],
                      "the service keeps registry backups only in " + ServiceBackupFolder() + " (error " +
                          std::to_string(error) + ")");
    name = folder.substr(folder.find_last_of('\\') + 1);
    return 0;
}

// RestoreRegistryBackup folder: only a complete backup, one with its entry in the
// backup list (never one a backup still writes, nor the remains of one that failed).
int RestoreBackupGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return command.Call(interp, argc, argv);
    std::string folder, name;
    if (const int refused = BackupNamed(interp, argv, folder, name)) return refused;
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
    std::string folder, name;
    if (const int refused = BackupNamed(interp, argv, folder, name)) return refused;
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

// The engine's places as they are now (DirUserCookies, MiscUserSID).
EnginePlace PlaceOf(Tcl_Interp* interp) {
    EnginePlace place;
    if (Tcl_EvalEx(interp, "GetOption DirUserCookies", -1, 0) == TCL_OK)
        place.cookieFolder = Tcl_GetStringResult(interp);
    if (Tcl_EvalEx(interp, "GetOption MiscUserSID", -1, 0) == TCL_OK)
        place.hiveUser = Tcl_GetStringResult(interp);
    return place;
}

// The places of the definition this thread runs, read as it began: its findings are
// the files and keys there.
thread_local EnginePlace t_place;

// The removals: only what a scan of this client's user found, as it was found.
int RemovalGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const std::vector<std::string> words = Words(command, argc, argv);
    if (argc >= 2 && IsOwnRepair(command, words)) return command.Call(interp, argc, argv);
    std::string why;
    HeldObject held;  // the file or folder as found (and its folders), open until the removal is done
    if (const DWORD error = CheckRemoval(User(command), words, why, &held, PlaceOf(interp)))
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
    if (!OwnsPackage(command, package.substr(package.find_last_of('\\') + 1)))
        return RefuseChange(command, interp, argc, argv,
                            "the service restores only from its user's own quarantine packages");
    const std::string restored = package + "\\" + name;
    if (!command.restored) return CallWith(command, interp, argc, argv, 2, restored);
    const RestoredPackages::Item before = RestoredPackages::Before(restored);
    const int code = CallWith(command, interp, argc, argv, 2, restored);
    if (code == TCL_OK && std::strcmp(Tcl_GetStringResult(interp), "1") == 0)
        command.restored->Restored(before, argv[1]);
    return code;
}

// PostUnQuarantine: the packages this session restored from that are wholly restored go.
int RestoreEndGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const int code = command.Call(interp, argc, argv);
    if (code != TCL_OK || !command.restored) return code;
    std::vector<std::string> kept;
    for (const std::string& name : command.restored->RemoveWhollyRestored(ServiceQuarantineFolder(), &kept)) {
        Trace("removed the restored quarantine package " + name);
        RestoredPackages::ForgetUnclaimed(name, ForgetPackageOwner);
    }
    for (const std::string& why : kept) Trace("kept the quarantine package " + why);
    return code;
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

// The service's own evaluation of its signed database on this thread (LoadDatabase):
// while it runs, the procedures and definitions made are the database's.
thread_local int t_signedDatabase = 0;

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

class SignedDatabaseScope {
  public:
    SignedDatabaseScope() { ++t_signedDatabase; }
    ~SignedDatabaseScope() { --t_signedDatabase; }
    SignedDatabaseScope(const SignedDatabaseScope&) = delete;
    SignedDatabaseScope& operator=(const SignedDatabaseScope&) = delete;
};

// LoadDatabase [update]: the engine loads only the signed database of the service's
// data folder (an update only once its signature is the publisher's); what it
// evaluates meanwhile, on this thread, is that database.
int DatabaseLoadGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const SignedDatabaseScope scope;
    // What the load takes, and carries into the session, is the session's memory for
    // databases, not the client's budget.
    const DatabaseMemoryScope memory(true);
    return command.Call(interp, argc, argv);
}

// 1 when every procedure level of the caller (at least one) is a call of a
// procedure: outside the signed database's evaluation clients define no procedure,
// so those are the database's. A lambda, an object's method, a namespace's script or
// the client's own level is no procedure.
constexpr char kCalledByProcedures[] = R"TCL(apply {{} {
    set n [info level]
    if {$n < 2} {return 0}
    for {set k 1} {$k < $n} {incr k} {
        set name [uplevel #$k [list namespace which -command [lindex [info level $k] 0]]]
        if {$name eq {} || [info procs $name] eq {}} {return 0}
        if {[string match ::tcl::* $name] || [string match ::oo::* $name]} {return 0}
    }
    return 1
}})TCL";

// The definition commands: what a scan finds is what they name. Through the service
// they act only for the signed database: while the service evaluates it, or called by
// its procedures (StartScan and what it calls); never by a client's own words.
int DefinitionGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    t_place = PlaceOf(interp);
    if (t_signedDatabase > 0) return command.Call(interp, argc, argv);
    const bool byDatabase = Tcl_EvalEx(interp, kCalledByProcedures, -1, 0) == TCL_OK &&
                            std::strcmp(Tcl_GetStringResult(interp), "1") == 0;
    if (byDatabase) return command.Call(interp, argc, argv);
    return RefuseChange(command, interp, argc, argv,
                        "the service's scans define what they find only by its signed database's procedures");
}

// PostScan: what the scan found is written to the findings files once it ends.
int ScanEndGuard(GuardedCommand& command, Tcl_Interp* interp, int argc, const char* argv[]) {
    const int code = command.Call(interp, argc, argv);
    FlushFindings();
    return code;
}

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
    {"PostUnQuarantine", &RestoreEndGuard},
    {"SetRegistryDWORD", &PolicyValueGuard},
    {"SetRegistryValue", &RefusedChangeGuard},
    {"ToggleObject", &ToggleGuard},
    {"AddRunOnce", &RunOnceGuard},
    {"UninstallDriver", &DriverGuard},
    {"StartDriver", &DriverGuard},
    {"PostScan", &ScanEndGuard},
    {"LoadScript", &ScriptGuard},
    {"LoadDatabase", &DatabaseLoadGuard},
    {"patt", &DefinitionGuard},
    {"rpatt", &DefinitionGuard},
    {"md5h", &DefinitionGuard},
    {"byte", &DefinitionGuard},
    {"path", &DefinitionGuard},
    {"lspp", &DefinitionGuard},
    {"fold", &DefinitionGuard},
    {"lspf", &DefinitionGuard},
    {"regv", &DefinitionGuard},
    {"regk", &DefinitionGuard},
    {"cook", &DefinitionGuard},
};

// proc, original_tcl_proc: only while the service evaluates its signed database
// (client data: the session's bridge, which tells its pipe peer of the procedure).
int ProcedureGuard(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (t_signedDatabase <= 0) {
        Trace(std::string(argv[0]) + " refused: " + (argc > 1 ? argv[1] : ""));
        return TclError(interp, std::string(argv[0]) +
                                    ": refused: the procedures of a session of the service are its signed "
                                    "database's");
    }
    if (data) return bridge::KYRRemoteSendProc(data, interp, argc, argv);
    return Tcl_ProcCmd(nullptr, interp, argc, argv);
}

// Commands that would put other code in place of a command the database's procedures
// call (or run code of the client's inside them).
int RedirectionRefused(ClientData, Tcl_Interp* interp, int, const char* argv[]) {
    return TclError(interp, std::string(argv[0]) +
                                ": refused: a session of the service does not replace, rename or trace "
                                "commands");
}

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

const EnginePlace& PlaceOfThisScan() {
    return t_place;
}

int EvaluateClientCall(Tcl_Interp* interp, int argc, const char* argv[]) {
    // Served while this thread waits for the client (a callback of the signed
    // database's evaluation or of its procedures), the call is still the client's own:
    // what it takes counts against the session's budget, not as the database's memory.
    const int signedDatabase = t_signedDatabase;
    t_signedDatabase = 0;
    const DatabaseMemoryScope memory(false);
    const std::string words = bridge::BuildQuotedCommand(std::vector<std::string>(argv, argv + argc));
    const std::string script = bridge::BuildQuotedCommand({"uplevel", "#0", words});
    const int code = Tcl_EvalEx(interp, script.c_str(), static_cast<int>(script.size()), 0);
    t_signedDatabase = signedDatabase;
    return code;
}

bool MayForwardCommand(Tcl_Interp* interp, const char* name) {
    const std::string which = bridge::BuildQuotedCommand({"namespace", "which", "-command", name});
    if (Tcl_EvalEx(interp, which.c_str(), static_cast<int>(which.size()), 0) != TCL_OK ||
        Tcl_GetStringResult(interp)[0] != '\0') {
        Trace(std::string("a client's callback refused in place of the command ") + name);
        return false;
    }
    return true;
}

bool GuardDefinitionMaking(Tcl_Interp* interp, bridge::KYR* bridge) {
    if (!interp) return false;
    bool made = Tcl_CreateCommand(interp, "::proc", &ProcedureGuard, bridge, nullptr) &&
                Tcl_CreateCommand(interp, "::original_tcl_proc", &ProcedureGuard, nullptr, nullptr);
    for (const char* name :
         {"::rename", "::trace", "::coroutine", "::tcl::namespace::ensemble", "::tcl::namespace::import"})
        made = made && Tcl_CreateCommand(interp, name, &RedirectionRefused, nullptr, nullptr);
    return made;
}

void PinStateFolders(const GuardedCommand& setOption, Tcl_Interp* interp) {
    const std::string& data = ServiceDataFolder();
    const char* folder[] = {"SetOption", "DirCleanerAppData", data.c_str(), nullptr};
    setOption.Call(interp, 3, folder);
    const char* package[] = {"SetOption", "DirCurrentQuarantine", "", nullptr};
    setOption.Call(interp, 3, package);
}

}  // namespace qv::service
