// The definition commands of the database script: the definition context, the
// per-scan ignore entries, the file, folder and process matchers and the digest
// definitions.
//
// Every matcher tests its gate, counts, shows its argument as the current item,
// expands the path macros into one or two forms and handles each form. Before each
// report it asks the ignore test; a report carries the command's definition id and
// the current context. Walks test the stop request between entries, never enter "."
// or "..", and never enter a junction or symbolic link (one that matches is reported
// as one item). So "fold" on
//
//   x\a.txt  x\b.txt  x\sub\c.txt
//
// reports a.txt, b.txt (in the order the folder lists them), sub\c.txt, sub, then x
// last: contents before their folder.
//
// "lspp" and "lspf" are "path" and "fold" that also know the Winsock layered service
// providers: a file whose name is the library of an installed provider is reported
// for removal from the Winsock catalog,
//
//   FoundResult <id> {DeRegisterLsp "<catalog id>" "<item>";} ...
//
// instead of with QuarantineFile.
#include <shlwapi.h>

#include <cstdlib>
#include <cstring>

#include "common/Paths.h"
#include "common/StringUtil.h"
#include "engine/repair/lsp/LspEngine.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanCommands.h"
#include "engine/scan/session/ScanServices.h"
#include "engine/scan/session/ScanText.h"

namespace qv::engine {

using scancommand::Answer;
using scancommand::Stopped;
using scancommand::Usage;

namespace {

// A definition id that could not travel unescaped: the definition is passed over
// (answer "0"), the rest of the database goes on.
bool RefuseId(_DunmarelEngine& engine, Tcl_Interp* interp, const char* command, const char* id) {
    if (IsPlainToken(id)) return false;
    LogMessage(&engine.log, "%s: definition id \"%s\" is not a plain token; definition skipped.", command,
               id);
    Answer(interp, false);
    return true;
}

void Count(std::atomic<int>& counter) {
    counter.fetch_add(1);
}

void Report(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& id, const std::string& item) {
    const ScanSession& scan = engine.scan;
    ReportFoundResult(interp, id, "QuarantineFile", item, scan.currentCategory, scan.currentThreatName,
                      static_cast<int>(scan.currentThreatLevel));
}

// The provider form of a report: the item's library is removed from the Winsock catalog.
void ReportProvider(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& id,
                    const std::string& item, DWORD catalogId) {
    const ScanSession& scan = engine.scan;
    const std::string removal = "DeRegisterLsp \"" + std::to_string(static_cast<long>(catalogId)) + "\"";
    ReportFoundResult(interp, id, removal.c_str(), item, scan.currentCategory, scan.currentThreatName,
                      static_cast<int>(scan.currentThreatLevel));
}

bool IsLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Walks the folder: every entry is reported, a subfolder's contents before the
// subfolder. The items are built on the lower-cased folder text. With `providers`,
// a file that is an installed provider's library gets the provider form.
void MatchFolder(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& id, std::string folder,
                 bool providers) {
    folder = TrimWhiteSpace(folder);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    folder = LowerAnsi(folder);
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        Count(engine.vars.StatsTotalScanned);
        if (ScanStopRequested(engine)) break;
        if (name == "desktop.ini" || name == "Quick Launch") continue;
        const std::string item = folder + name;
        SetCurrentItem(engine, "Folder - " + item);
        const DWORD attributes = GetFileAttributesA(item.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || IsIgnored(engine, item)) continue;
        const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder && !IsLink(attributes)) MatchFolder(interp, engine, id, item + "\\", providers);
        if (ScanStopRequested(engine)) break;
        Count(engine.vars.StatsInfectedFiles);
        const DWORD catalogId = providers && !isFolder ? FindLspByDll(name, engine) : 0;
        if (catalogId != 0)
            ReportProvider(interp, engine, id, item, catalogId);
        else
            Report(interp, engine, id, item);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The entries matching the form's last part in the form's folder, "." and ".."
// never among them; a matching folder is reported with its contents.
void MatchFilePattern(Tcl_Interp* interp, const std::string& id, const std::string& form,
                      _DunmarelEngine& engine) {
    const std::size_t slash = form.find_last_of('\\');
    if (form.empty() || slash == std::string::npos) return;
    const std::string folder = form.substr(0, slash);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(form.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    bool any = false;
    do {
        if (ScanStopRequested(engine)) break;
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        any = true;
        const std::string item = folder + "\\" + name;
        const DWORD attributes = GetFileAttributesA(item.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || IsIgnored(engine, item)) continue;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(attributes))
            MatchFolder(interp, engine, id, item, false);
        if (ScanStopRequested(engine)) break;
        Count(engine.vars.StatsInfectedFiles);
        Report(interp, engine, id, item);
    } while (FindNextFileA(search, &found));
    if (any) Count(engine.vars.StatsTotalScanned);
    FindClose(search);
}

void FindFilesRecursive(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& id,
                        const std::string& folder, const std::string& filePattern) {
    MatchFilePattern(interp, id, folder + "\\" + filePattern, engine);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    for (;;) {
        if (ScanStopRequested(engine)) break;
        const std::string name = found.cFileName;
        if (name != "." && name != ".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !IsLink(found.dwFileAttributes) && !IsIgnored(engine, folder + "\\" + name)) {
            FindFilesRecursive(interp, engine, id, folder + "\\" + name, filePattern);
        }
        Count(engine.vars.StatsTotalScanned);
        if (!FindNextFileA(search, &found)) break;  // the end, or an error: this folder is done
    }
    FindClose(search);
}

// A path that exists as a file: the system finds it (a folder passes too) and its
// trimmed text has a backslash with something after the last one.
bool ExistsAsFile(const std::string& path) {
    if (!PathFileExistsA(path.c_str())) return false;
    const std::string trimmed = TrimWhiteSpace(path);
    const std::size_t slash = trimmed.find_last_of('\\');
    return slash != std::string::npos && slash + 1 < trimmed.size();
}

bool IsSet(const std::atomic<int>& option) {
    return option.load() != 0;
}

}  // namespace

int scancatCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return Usage(interp, "Should be: scancat {Category}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    return Answer(interp, IsSet(engine.vars.OptScanP2P) || !EqualsNoCase(argv[1], "p2p"));
}

int changecatCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return Usage(interp, "Should be: changecat {Category}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    engine.scan.currentCategory = argv[1];
    return Answer(interp, true);
}

int changespyCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return Usage(interp, "Should be: changespy {SpyWareName}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    engine.scan.currentThreatName = argv[1];
    return Answer(interp, true);
}

int changethreatCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return Usage(interp, "Should be: changethreat {level}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    const unsigned long level = std::strtoul(argv[1], nullptr, 10);
    engine.scan.currentThreatLevel = level == 0 ? 1u : static_cast<std::uint32_t>(level);
    return Answer(interp, true);
}

int _ignCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, "Should be: _ign {defid} {PathPattern}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "_ign", argv[1])) return TCL_OK;
    Count(engine.vars.StatsProgress);
    // The pattern's macros are expanded here, as the matchers expand theirs, so that
    // it covers the items they report.
    const std::string prefix = engine.scan.currentCategory + "|" + engine.scan.currentThreatName + "|";
    const std::vector<std::string> forms = ExpandPathMacros(engine, argv[2]);
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    for (const std::string& form : forms) engine.scan.volatileIgnoreList.push_back(prefix + form);
    return Answer(interp, true);
}

int pattCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, "Should be: patt {defid} {FilePattern}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "patt", argv[1])) return TCL_OK;
    if (!IsSet(engine.vars.OptScanFiles)) return TCL_OK;
    Count(engine.vars.StatsProgress);
    Count(engine.vars.StatsTotalScanned);
    SetCurrentItem(engine, argv[2]);
    for (const std::string& form : ExpandPathMacros(engine, argv[2]))
        MatchFilePattern(interp, argv[1], form, engine);
    if (ScanStopRequested(engine)) return Stopped(interp);
    return Answer(interp, true);
}

int rpattCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, "Should be: rpatt {defid} {FilePattern}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "rpatt", argv[1])) return TCL_OK;
    if (!IsSet(engine.vars.OptScanFiles)) return TCL_OK;
    Count(engine.vars.StatsProgress);
    Count(engine.vars.StatsTotalScanned);
    SetCurrentItem(engine, argv[2]);
    if (!std::strchr(argv[2], '\\')) return TCL_OK;
    for (const std::string& expanded : ExpandPathMacros(engine, argv[2])) {
        const std::string form = TrimWhiteSpace(expanded);
        const std::size_t slash = form.find_last_of('\\');
        if (slash == std::string::npos) continue;
        FindFilesRecursive(interp, engine, argv[1], form.substr(0, slash), form.substr(slash + 1));
        if (ScanStopRequested(engine)) return Stopped(interp);
    }
    return Answer(interp, true);
}

int md5hCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, "Should be: md5h {defid} {MD5}");
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "md5h", argv[1])) return TCL_OK;
    if (!IsMd5Digest(argv[2])) {
        LogMessage(&engine.log, "md5h: \"%s\" of %s is not an MD5 digest; definition skipped.", argv[2],
                   argv[1]);
        return Answer(interp, false);
    }
    ScanSession& scan = engine.scan;
    Md5Definition definition;
    definition.category = scan.currentCategory;
    definition.threatName = scan.currentThreatName;
    definition.definitionId = argv[1];
    definition.digest = ToLowerAscii(argv[2]);
    definition.threatLevel = static_cast<std::int32_t>(scan.currentThreatLevel);
    std::lock_guard<std::mutex> lock(scan.listsLock);
    scan.md5Definitions[definition.digest] = std::move(definition);
    return Answer(interp, true);
}

namespace {

int MatchPath(_DunmarelEngine& engine, Tcl_Interp* interp, const char* argv[]) {
    EngineVariables& v = engine.vars;
    Count(v.StatsProgress);
    if (!IsSet(v.OptScanFiles)) return TCL_OK;
    Count(v.StatsProgress);
    Count(v.StatsTotalScanned);
    SetCurrentItem(engine, argv[2]);
    for (const std::string& form : ExpandPathMacros(engine, argv[2])) {
        if (form.find('\\') == std::string::npos && IsSet(v.OptScanActiveProcesses)) {
            // A bare image name: the running processes of that name (their removal
            // ends them). One report however many processes run it.
            for (const ProcessImage& image : engine.scan.processImages) {
                if (ScanStopRequested(engine)) return Stopped(interp);
                Count(v.StatsTotalScanned);
                SetCurrentItem(engine, "PROCESS: " + image.name);
                if (EqualsNoCase(image.name, form) && !EqualsNoCase(image.path, form)) {
                    Count(v.StatsInfectedFiles);
                    Report(interp, engine, argv[1], form);
                    break;
                }
            }
        }
        if (ExistsAsFile(form) && !IsIgnored(engine, form)) {
            Count(v.StatsInfectedFiles);
            Report(interp, engine, argv[1], form);
        }
    }
    return Answer(interp, true);
}

int MatchFolderCommand(_DunmarelEngine& engine, Tcl_Interp* interp, const char* argv[], bool providers) {
    EngineVariables& v = engine.vars;
    if (!IsSet(v.OptScanFiles)) return TCL_OK;
    Count(v.StatsProgress);
    for (const std::string& form : ExpandPathMacros(engine, argv[2])) {
        Count(v.StatsTotalScanned);
        SetCurrentItem(engine, form);
        if (!PathIsDirectoryA(form.c_str()) || IsIgnored(engine, form)) continue;
        if (!IsLink(GetFileAttributesA(form.c_str()))) MatchFolder(interp, engine, argv[1], form, providers);
        if (ScanStopRequested(engine)) return Stopped(interp);
        Count(v.StatsInfectedFolders);
        Report(interp, engine, argv[1], form);
    }
    return Answer(interp, true);
}

// With Winsock and an installed provider map: each form whose file name is an
// installed provider's library is reported in the provider form; any other form is
// reported when it exists as a file.
int MatchProviderPath(_DunmarelEngine& engine, Tcl_Interp* interp, const char* argv[]) {
    EngineVariables& v = engine.vars;
    Count(v.StatsProgress);
    if (!EnsureLspMap(engine)) return TCL_OK;  // no provider installed: nothing to find
    if (!IsSet(v.OptScanFiles)) return TCL_OK;
    Count(v.StatsProgress);
    Count(v.StatsTotalScanned);
    SetCurrentItem(engine, argv[2]);
    for (const std::string& form : ExpandPathMacros(engine, argv[2])) {
        if (ScanStopRequested(engine)) return Stopped(interp);
        if (const DWORD catalogId = FindLspByDll(form.substr(form.find_last_of('\\') + 1), engine)) {
            if (!IsIgnored(engine, form)) {
                Count(v.StatsInfectedFiles);
                ReportProvider(interp, engine, argv[1], form, catalogId);
            }
        } else if (ExistsAsFile(form) && !IsIgnored(engine, form)) {
            Count(v.StatsInfectedFiles);
            Report(interp, engine, argv[1], form);
        }
    }
    return Answer(interp, true);
}

}  // namespace

int pathCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, (std::string("Should be: ") + argv[0] + " {defid} {Path}").c_str());
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "path", argv[1])) return TCL_OK;
    return MatchPath(engine, interp, argv);
}

int lsppCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, (std::string("Should be: ") + argv[0] + " {defid} {Path}").c_str());
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "lspp", argv[1])) return TCL_OK;
    if (engine.vars.WinsockLoaded.load() == 0) return MatchPath(engine, interp, argv);
    return MatchProviderPath(engine, interp, argv);
}

int foldCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, (std::string("Should be: ") + argv[0] + " {defid} {Folder}").c_str());
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "fold", argv[1])) return TCL_OK;
    return MatchFolderCommand(engine, interp, argv, false);
}

// Without Winsock exactly "fold"; with it the walk also looks for provider libraries
// (the look-up builds the provider map when it is missing).
int lspfCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return Usage(interp, (std::string("Should be: ") + argv[0] + " {defid} {Folder}").c_str());
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "lspf", argv[1])) return TCL_OK;
    return MatchFolderCommand(engine, interp, argv, engine.vars.WinsockLoaded.load() != 0);
}

}  // namespace qv::engine
