// The scan session: database load hooks, scan start and stop, status and progress,
// the ignore list and the selected folders.
#include <shlwapi.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/KYR.h"
#include "bridge/TclEscape.h"
#include "common/CriticalSection.h"
#include "common/FileIo.h"
#include "common/FileWalk.h"
#include "common/Handle.h"
#include "common/SystemInfo.h"
#include "database/ScriptFile.h"
#include "engine/core/ListBounds.h"
#include "engine/repair/lsp/LspEngine.h"
#include "engine/scan/PatternEngine.h"
#include "engine/scan/session/DatabaseLoad.h"
#include "engine/scan/session/DatabaseStaging.h"
#include "engine/scan/session/DatabaseVersion.h"
#include "engine/scan/session/EngineSettingsSnapshot.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanCommands.h"
#include "engine/scan/session/ScanServices.h"
#include "engine/scan/session/ScanText.h"

namespace qv::engine {

namespace {

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int EvalHere(Tcl_Interp* interp, const std::string& script) {
    return Tcl_EvalEx(interp, script.c_str(), static_cast<int>(script.size()), 0);
}

// What a database load puts into the engine, kept to go back to when a load fails:
// the digests and byte definitions with the engine built from them, the definition
// count and the definition context, and the options and ignore list a script may
// change (EngineSettingsSnapshot.h).
struct LoadedDefinitions {
    std::map<std::string, Md5Definition> md5Definitions;
    std::string byteDefinitionText;
    std::shared_ptr<const qv::scan::PatternEngine> patterns;
    int totalDefs = 0;
    std::string category, threatName;
    std::uint32_t threatLevel = 0;
    EngineSettingsSnapshot settings;  // options and the ignore list

    void Take(ScanFamily& engine) {
        settings.Take(engine);
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        md5Definitions = engine.scan.md5Definitions;
        byteDefinitionText = engine.scan.byteDefinitionText;
        patterns = engine.scan.patterns;
        totalDefs = engine.vars.StatsTotalDefs.load();
        category = engine.scan.currentCategory;
        threatName = engine.scan.currentThreatName;
        threatLevel = engine.scan.currentThreatLevel;
    }
    void PutBack(ScanFamily& engine) const {
        settings.PutBack(engine);
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        engine.scan.md5Definitions = md5Definitions;
        engine.scan.byteDefinitionText = byteDefinitionText;
        engine.scan.patterns = patterns;
        engine.vars.StatsTotalDefs.store(totalDefs);
        engine.scan.currentCategory = category;
        engine.scan.currentThreatName = threatName;
        engine.scan.currentThreatLevel = threatLevel;
    }
};

// True for a full path on a drive ("C:\..." or "C:/...", also as "\\?\C:\..."). With more
// rights than its caller (in the service, as LocalSystem) the engine takes a database
// only from a disk of this computer, never a share, a pipe or a device, which it must
// not even open: a pipe's server, or a share's, learns who opened it.
bool IsDrivePath(const std::string& path) {
    const std::string plain = path.rfind("\\\\?\\", 0) == 0 ? path.substr(4) : path;
    return plain.size() >= 3 &&
           ((plain[0] >= 'A' && plain[0] <= 'Z') || (plain[0] >= 'a' && plain[0] <= 'z')) &&
           plain[1] == ':' && (plain[2] == '\\' || plain[2] == '/');
}

// The identity of the file a path names (volume and file index); false when it
// cannot be opened. Opened anonymously: whatever it leads to learns nothing of the
// engine's identity.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    const FileHandle file(CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &information);
}

// True when both paths name one file (also through another spelling or a link).
bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    if (!FileIdentity(a, first) || !FileIdentity(b, second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Evaluates a database apart and, when it ran whole (and `install`, when given,
// put it in place), carries its definitions into `interp`. Otherwise the engine's
// definitions are put back as `before` holds them and `interp` is as it was.
bool LoadWhole(ScanFamily& engine, Tcl_Interp* interp, const std::string& path,
               const LoadedDefinitions& before, const std::function<bool()>& install = nullptr,
               const std::string* script = nullptr) {
    DatabaseDefinitions definitions;
    if (EvaluateDatabaseApart(engine, interp, path, definitions, script) && (!install || install())) {
        CarryDatabaseInto(engine, interp, definitions);
        return true;
    }
    before.PutBack(engine);
    return false;
}

// A signed replacement older than the database in place is not put in place: an
// older database of the publisher's would take back definitions a newer one brought.
// Decided only when both give a serial (DatabaseVersion.h); kErrorOlderDatabase
// (logged) when the replacement's is lower, else ERROR_SUCCESS.
DWORD RefuseOlder(ScanFamily& engine, const std::string& databasePath, const std::string& replacement,
                  const char* name) {
    std::vector<unsigned char> bytes;
    std::string installed;
    if (ReadFileBytes(databasePath, bytes, qv::scriptfile::kMaxFileLength) != ERROR_SUCCESS ||
        qv::scriptfile::OpenScriptFile(bytes.data(), bytes.size(), installed) !=
            qv::scriptfile::OpenError::None)
        return ERROR_SUCCESS;
    bytes = std::vector<unsigned char>();
    const std::optional<long long> inPlace = DatabaseSerial(engine.client, installed);
    if (!inPlace) return ERROR_SUCCESS;
    const std::optional<long long> incoming = DatabaseSerial(engine.client, replacement);
    if (!incoming || *incoming >= *inPlace) return ERROR_SUCCESS;
    LogMessage(&engine.log,
               "LoadDatabase: %s not put in place: it is older (%lld) than the database in place (%lld).",
               name, *incoming, *inPlace);
    return kErrorOlderDatabase;
}

std::uint32_t ReadUnsigned(const char* text) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// The process scan: counts every module of every process, announces ten ticks each,
// then checks every distinct module path once by digest and by byte pattern.
const char* const kProcessScanScripts[] = {
    " \tKYRLog \"\\tEntering Process Scan\";",
    " \tset proc_count 0; \tproc tmpPrc {args} { global proc_count; set proc_count [expr \"$proc_count + "
    "1\"]; }",
    " \tproc tmpPrc2 {procId args} { eval \"EnumModules tmpPrc $procId;\"; }",
    " \tEnumProcesses tmpPrc2; \tAddTotalProgressTicks [expr \"$proc_count * 10\"]; \tunset proc_count;",
    " \tset completed \"\"; \tproc tmpPrc {procId modFile exePath} { global completed; AddTicks 10;"
    " set exePath [string tolower $exePath]; if {[lsearch $completed [Escape $exePath]] == -1} {"
    " AddScanned 1; SetScanText $exePath; findmd5 $exePath; bytescan $exePath; lappend completed $exePath; } "
    "}",
    " \tEnumProcesses tmpPrc2; \tunset completed; \tKYRLog \"\\tCompleted Process Scan\";",
};

}  // namespace

int PreLoadDatabaseCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    engine.scan.md5Definitions.clear();
    engine.scan.byteDefinitionText.clear();
    engine.scan.patterns.reset();
    return TclAnswer(interp, true);
}

// A new database replaces the working one only when it carries the publisher's
// signature, has been read whole and its script has run without error (a database
// without a good signature is never evaluated): it is first copied into the engine's
// folder, the checked text evaluated (DatabaseStaging.h) apart from the calling
// interpreter (DatabaseLoad.h), and the copy renamed over the database after. Only then are its
// definitions carried into the caller. A load that fails leaves the caller as it
// was and puts the engine's definitions back; after a failed replacement the
// working database is evaluated again the same way. A signed replacement older than
// the working database (RefuseOlder) is not evaluated, nor put in place when one
// newer than it arrived while it was evaluated. Naming the working database
// itself loads it again.
int LoadDatabaseCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (engine.scan.active.load()) {
        engine.log.Write("LoadDatabase: refused while a scan runs.");
        SetLastError(ERROR_BUSY);
        return TclAnswer(interp, false);
    }
    const std::string folder = GetExeFolder();
    const std::string databasePath = folder + "\\DataBase.ref";
    DWORD failure = ERROR_SUCCESS;
    StagedDatabase staged;
    const bool callersRights = !engine.client || engine.client->HasCallersRights();
    if (argc == 2 && !callersRights && !IsDrivePath(argv[1])) {
        LogMessage(&engine.log, "LoadDatabase: %s is no path on a drive of this computer; it is not opened.",
                   argv[1]);
        failure = ERROR_BAD_PATHNAME;
    } else if (argc == 2 && SameFile(argv[1], databasePath)) {
        LogMessage(&engine.log, "LoadDatabase: %s is the database in place; it is loaded again.", argv[1]);
    } else if (argc == 2) {
        failure = IsFolder(databasePath) ? ERROR_FILE_EXISTS : staged.Stage(argv[1], folder, callersRights);
        if (failure != ERROR_SUCCESS && !staged.Refusal().empty())
            LogMessage(&engine.log, "LoadDatabase: %s not put in place: %s.", argv[1],
                       staged.Refusal().c_str());
        else if (failure != ERROR_SUCCESS)
            LogMessage(&engine.log, "LoadDatabase: %s not put in place (error %lu).", argv[1], failure);
    }
    const bool inPlace = Exists(databasePath) && !IsFolder(databasePath);
    if (inPlace && !staged.Path().empty()) {
        if (const DWORD older = RefuseOlder(engine, databasePath, staged.Script(), argv[1])) {
            staged.Discard();
            failure = older;
        }
    }
    if (!inPlace && failure == ERROR_SUCCESS && staged.Path().empty()) failure = ERROR_FILE_NOT_FOUND;

    engine.scan.stopRequested.store(0);  // a stop of an earlier scan does not cut the load short
    LoadedDefinitions before;
    before.Take(engine);
    bool loaded = false;
    if (!staged.Path().empty()) {
        DWORD installed = ERROR_SUCCESS;
        loaded = LoadWhole(
            engine, interp, staged.Path(), before,
            [&] {
                // Checked again at the rename, one install of the process at a time:
                // another session may have put a newer database in place meanwhile.
                static std::mutex installing;
                std::lock_guard<std::mutex> hold(installing);
                installed = RefuseOlder(engine, databasePath, staged.Script(), argv[1]);
                if (installed == ERROR_SUCCESS) installed = staged.Install(databasePath);
                return installed == ERROR_SUCCESS;
            },
            &staged.Script());
        if (!loaded) {
            failure = installed != ERROR_SUCCESS ? installed : ERROR_INVALID_DATA;
            if (installed != ERROR_SUCCESS)
                LogMessage(&engine.log, "LoadDatabase: %s not put in place (error %lu).", argv[1], installed);
            if (inPlace && LoadWhole(engine, interp, databasePath, before)) {
                engine.log.Write("LoadDatabase: the database in place is loaded again.");
                loaded = true;  // the definitions are back; the answer stays "0"
            }
        }
    } else {
        loaded = LoadWhole(engine, interp, databasePath, before);
        if (!loaded && failure == ERROR_SUCCESS) failure = ERROR_INVALID_DATA;
    }
    if (!loaded) engine.log.Write("LoadDatabase: the definitions of before are kept.");
    if (failure != ERROR_SUCCESS) LogMessage(&engine.log, "LoadDatabase: failed (error %lu).", failure);
    SetLastError(failure);
    return TclAnswer(interp, failure == ERROR_SUCCESS);
}

int PostLoadDatabaseCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        text = engine.scan.byteDefinitionText;
        engine.scan.patterns.reset();
    }
    try {
        auto patterns = std::make_shared<const qv::scan::PatternEngine>(text);
        const qv::scan::PatternDatabase& database = patterns->Database();
        for (const qv::scan::Rejection& rejected : database.Rejections())
            LogMessage(&engine.log, "\tByte definition %s rejected: %s",
                       std::string(database.Records()[rejected.record].defid).c_str(),
                       qv::scan::PatternErrorText(rejected.error));
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        engine.scan.patterns = std::move(patterns);
    } catch (...) {
        engine.log.Write("\tNo byte patterns loaded.");
    }
    Tcl_CreateCommand(interp, "scancat", engine.commandProcedure("scancat"), engine.commandData, nullptr);
    return TclAnswer(interp, true);
}

int PreScanCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    EngineVariables& v = engine.vars;
    ScanSession& scan = engine.scan;
    v.StatsScanNow.store(1);
    bool stoppedBeforeStart = false;
    {
        // Under the lock StopScan takes, so a stop is either kept for this scan or
        // seen by it as a stop of a running scan, never left over for the next one.
        std::lock_guard<std::recursive_mutex> hold(scan.reportLock);
        ResetScanReports(engine);
        scan.active.store(1);
        stoppedBeforeStart = scan.stopBeforeStart.exchange(0) != 0;
        if (stoppedBeforeStart) RequestScanStop(engine);
    }
    scan.unreachableEntries.store(0);
    v.IsBadEnough.store(0);
    engine.log.Write("Start Scan");
    if (stoppedBeforeStart) {
        engine.log.Write("\tStopScan was asked before the scan began; the scan ends at once.");
        v.StatsScanNow.store(0);
    }
    scan.totalTicks.store(0);
    for (auto* counter : {&v.StatsProgress, &v.StatsTotalScanned, &v.StatsInfectedKeys, &v.StatsInfectedFiles,
                          &v.StatsInfectedFolders})
        counter->store(0);
    scan.currentThreatLevel = 0;
    SetCurrentItem(engine, "");

    engine.log.Write("Scan options: ");
    const std::pair<std::atomic<int>*, const char*> options[] = {
        {&v.OptScanActiveProcesses, "\tScan Active Processes"},
        {&v.OptScanRegistry, "\tScan Windows Registry"},
        {&v.OptScanCookies, "\tScan Cookies"},
        {&v.OptScanFiles, "\tScan Files"},
        {&v.OptDeepScan, "\tDeep Scan"},
        {&v.OptAllDrives, "\tScan All Drives"},
    };
    for (const auto& [option, line] : options)
        if (option->load()) engine.log.Write(line);
    engine.log.Write("\tClearing Volatile Lists.");
    {
        std::lock_guard<std::mutex> lock(scan.listsLock);
        scan.volatileIgnoreList.clear();
    }
    EvalHere(interp, "startProgressAnimation;");
    LoadLspMap(engine);  // the provider look-ups of lspp and lspf read it

    if (v.OptScanCookies.load()) {
        scan.cookieFiles.clear();
        CollectCookieFiles(v.DirUserCookies, "*.txt", scan.cookieFiles, true, "");
        engine.fireFoxCookieFiles.clear();
        CollectFireFoxCookieFiles(v.DirUserAppData, engine.fireFoxCookieFiles);
    }
    if (v.OptScanActiveProcesses.load()) {
        CollectProcessImages(interp, engine);
        for (const char* script : kProcessScanScripts) {
            if (engine.client)
                engine.client->Eval(script);
            else
                EvalHere(interp, script);
        }
    }
    return TclAnswer(interp, true);
}

int PostScanCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    engine.log.Write("\tPostScan");
    if (const int unreachable = engine.scan.unreachableEntries.load())
        LogMessage(&engine.log, "\t%d entries found that no name reaches; not reported.", unreachable);
    EvalHere(interp, "stopProgressAnimation;");
    {
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        engine.scan.selectedFolders.clear();
        engine.scan.deepScanRoots.clear();
    }
    ResetScanReports(engine);
    engine.vars.StatsScanNow.store(0);
    engine.scan.active.store(0);
    return TclAnswer(interp, true);
}

// Once StopScan has answered nothing more is reported: the request is set while no
// report runs, and every report tests it under the same lock.
int StopScanCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    {
        // Asked while no scan runs, the stop is kept for the scan about to begin.
        std::lock_guard<std::recursive_mutex> hold(engine.scan.reportLock);
        if (!engine.scan.active.load()) engine.scan.stopBeforeStart.store(1);
        RequestScanStop(engine);
    }
    engine.vars.StatsScanNow.store(0);
    return TclAnswer(interp, true);
}

int PreDbScanCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    engine.log.Write("\tPreDbScan");
    return TclAnswer(interp, true);
}

int GetStatusCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    const EngineVariables& v = engine.vars;
    std::string status;
    {
        CriticalSectionScope hold(&engine.currentItemLock);
        const auto braced = [](long long value) { return "{" + std::to_string(value) + "}"; };
        status = braced(v.StatsScanNow.load()) + " " + TclListElement(v.StatsCurrentItem) + " " +
                 braced(v.StatsInfectedFiles.load()) + " " + braced(v.StatsInfectedFolders.load()) + " " +
                 braced(v.StatsInfectedKeys.load()) + " " + braced(v.StatsTotalScanned.load()) + " " +
                 braced(v.StatsProgress.load()) + " " +
                 braced(static_cast<std::int32_t>(engine.scan.totalTicks.load() +
                                                  static_cast<std::uint32_t>(v.StatsTotalDefs.load())));
    }
    SetTclResult(interp, status);
    return TCL_OK;
}

int DefCountCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.vars.StatsTotalDefs.store(static_cast<int>(std::strtol(argv[1], nullptr, 10)));
    return TclAnswer(interp, true);
}

int ClearSelectedFoldersCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    engine.scan.selectedFolders.clear();
    return TclAnswer(interp, true);
}

int SelectFolderCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    const std::string refused =
        ListRefusal(argv[0], kSelectedFoldersBound, engine.scan.selectedFolders.size(), std::strlen(argv[1]));
    if (!refused.empty()) return TclError(interp, refused);
    engine.scan.selectedFolders.emplace_back(argv[1]);
    return TclAnswer(interp, true);
}

int ClearIgnoreItemsCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    engine.scan.ignoreList.clear();
    return TclAnswer(interp, true);
}

int IgnoreItemCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    const std::string refused =
        ListRefusal(argv[0], kIgnoreListBound, engine.scan.ignoreList.size(), std::strlen(argv[1]));
    if (!refused.empty()) return TclError(interp, refused);
    engine.scan.ignoreList.emplace_back(argv[1]);
    return TclAnswer(interp, true);
}

int GetNumberIgnoreItemsCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        count = engine.scan.ignoreList.size();
    }
    SetTclResult(interp, std::to_string(count));
    return TCL_OK;
}

int GetIgnoreItemCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    const long index = std::strtol(argv[1], nullptr, 10);
    std::string item;
    {
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        if (index < 0 || static_cast<unsigned long>(index) >= engine.scan.ignoreList.size())
            return TclError(interp, "GetIgnoreItem: Subscript out of range.");
        item = engine.scan.ignoreList[index];
    }
    SetTclResult(interp, item);
    return TCL_OK;
}

int DeleteIgnoreItemCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    const long index = std::strtol(argv[1], nullptr, 10);
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    std::vector<std::string>& list = engine.scan.ignoreList;
    if (index < 0 || static_cast<unsigned long>(index) >= list.size())
        return TclError(interp, "DeleteIgnoreItem: Subscript out of range.");
    list.erase(list.begin() + index);
    return TclAnswer(interp, true);
}

int findmd5Command(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return scancommand::Stopped(interp);
    const bool found = CheckFileMd5(interp, engine, argv[1]);
    if (ScanStopRequested(engine)) return scancommand::Stopped(interp);
    return TclAnswer(interp, found);
}

int SetScanTextCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    SetCurrentItem(engine, argv[1]);
    return TclAnswer(interp, true);
}

int AddTotalProgressTicksCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.scan.totalTicks.fetch_add(ReadUnsigned(argv[1]));
    return TclAnswer(interp, true);
}

int AddTicksCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.vars.StatsProgress.fetch_add(static_cast<int>(ReadUnsigned(argv[1])));
    return TclAnswer(interp, true);
}

int AddScannedCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    engine.vars.StatsTotalScanned.fetch_add(static_cast<int>(ReadUnsigned(argv[1])));
    return TclAnswer(interp, true);
}

void CollectCookieFiles(const std::string& folder, const std::string& pattern,
                        std::vector<std::string>& files, bool recursive, std::string prefix) {
    walk::CollectFiles(walk::FolderFromItem(folder), pattern, recursive, prefix, files);
}

}  // namespace qv::engine
