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
// The walks list folders through the scan's walker (walk/FileWalk.h), so a name
// the code page cannot carry, a trailing dot or blank, or a path over MAX_PATH does
// not hide an entry: it is reported by a name that reaches it again (the long form
// with its \\?\ prefix, or the short name), or, when none does, logged and counted.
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

#include "common/FileWalk.h"
#include "common/Paths.h"
#include "common/StringUtil.h"
#include "engine/core/ListBounds.h"
#include "engine/repair/lsp/LspEngine.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanCommands.h"
#include "engine/scan/session/ScanServices.h"
#include "engine/scan/session/ScanText.h"

namespace qv::engine {

using scancommand::Stopped;

namespace {

void Count(std::atomic<int>& counter) {
    counter.fetch_add(1);
}

// Reports the item with the current context; `counter` counts the report.
void Report(Tcl_Interp* interp, ScanFamily& engine, const std::string& id, const std::string& item,
            std::atomic<int>& counter) {
    const ScanSession& scan = engine.scan;
    ReportFoundResult(interp, engine, id, FixCommand("QuarantineFile", {item}), item, scan.currentCategory,
                      scan.currentThreatName, static_cast<int>(scan.currentThreatLevel), &counter);
}

// The provider form of a report: the item's library is removed from the Winsock catalog.
void ReportProvider(Tcl_Interp* interp, ScanFamily& engine, const std::string& id, const std::string& item,
                    DWORD catalogId) {
    const ScanSession& scan = engine.scan;
    const std::string fix = FixCommand("DeRegisterLsp", {std::to_string(static_cast<long>(catalogId)), item});
    ReportFoundResult(interp, engine, id, fix, item, scan.currentCategory, scan.currentThreatName,
                      static_cast<int>(scan.currentThreatLevel), &engine.vars.StatsInfectedFiles);
}

bool IsLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The file name at the end of an item.
std::string LastPart(const std::string& item) {
    return item.substr(item.find_last_of('\\') + 1);
}

// The walk of "fold", "lspf" and of a folder "patt" matches: every entry is
// reported, a subfolder's contents before the subfolder, "desktop.ini" and "Quick
// Launch" passed over. With `providers`, a file that is an installed provider's
// library gets the provider form. An entry no name reaches is noted, and a folder
// of that kind still walked, so that everything below it is noted too.
class FolderMatch final : public walk::WalkVisitor {
  public:
    FolderMatch(Tcl_Interp* interp, ScanFamily& engine, const std::string& id, bool providers)
        : interp_(interp), engine_(engine), id_(id), providers_(providers) {}

    bool StopRequested() override { return ScanStopRequested(engine_); }

    Step Visit(const walk::WalkEntry& entry) override {
        Count(engine_.vars.StatsTotalScanned);
        if (entry.name == L"desktop.ini" || entry.name == L"Quick Launch") return Step::Skip;
        const std::string item = ScanName(entry);
        if (item.empty()) {
            SetCurrentItem(engine_, "Folder - " + entry.DisplayPath());
            NoteUnreachable(engine_, entry);
            return Step::Enter;
        }
        SetCurrentItem(engine_, "Folder - " + item);
        return IsIgnored(engine_, item) ? Step::Skip : Step::Enter;
    }

    void Leave(const walk::WalkEntry& entry) override {
        const std::string item = ScanName(entry);
        if (item.empty()) return;
        const DWORD catalogId = providers_ && !entry.IsFolder() ? FindLspByDll(LastPart(item), engine_) : 0;
        if (catalogId != 0)
            ReportProvider(interp_, engine_, id_, item, catalogId);
        else
            Report(interp_, engine_, id_, item, engine_.vars.StatsInfectedFiles);
    }

  private:
    Tcl_Interp* interp_;
    ScanFamily& engine_;
    const std::string& id_;
    bool providers_;
};

// Walks the folder (the items below it built on its lower-cased text).
void MatchFolder(Tcl_Interp* interp, ScanFamily& engine, const std::string& id,
                 const walk::WalkFolder& folder, bool providers) {
    FolderMatch match(interp, engine, id, providers);
    walk::WalkTree(folder, match, true);
}

// The entries matching `pattern` in the folder, "." and ".." never among them; a
// matching folder is reported with its contents.
void MatchFilePattern(Tcl_Interp* interp, const std::string& id, const walk::WalkFolder& folder,
                      const std::string& pattern, ScanFamily& engine) {
    walk::FolderSearch search(folder, pattern);
    walk::WalkEntry entry;
    bool any = false;
    while (!ScanStopRequested(engine) && search.Next(entry)) {
        any = true;
        const std::string item = ScanName(entry);
        if (!item.empty() && IsIgnored(engine, item)) continue;
        if (entry.CanEnter()) MatchFolder(interp, engine, id, entry.AsFolder(), false);
        if (ScanStopRequested(engine)) break;
        if (item.empty()) {
            NoteUnreachable(engine, entry);
            continue;
        }
        Report(interp, engine, id, item, engine.vars.StatsInfectedFiles);
    }
    if (any) Count(engine.vars.StatsTotalScanned);
}

// The pattern in every folder below the walked one, each folder searched before the
// folders below it; the status shows each entry passed.
class RecursivePattern final : public walk::WalkVisitor {
  public:
    RecursivePattern(Tcl_Interp* interp, ScanFamily& engine, const std::string& id,
                     const std::string& pattern)
        : interp_(interp), engine_(engine), id_(id), pattern_(pattern) {}

    bool StopRequested() override { return ScanStopRequested(engine_); }

    Step Visit(const walk::WalkEntry& entry) override {
        Count(engine_.vars.StatsTotalScanned);
        const std::string item = ScanName(entry);
        SetCurrentItem(engine_, !item.empty() ? item : entry.DisplayPath());
        if (!entry.CanEnter() || (!item.empty() && IsIgnored(engine_, item))) return Step::Skip;
        MatchFilePattern(interp_, id_, entry.AsFolder(), pattern_, engine_);
        return Step::Enter;
    }

    void Leave(const walk::WalkEntry&) override {}

  private:
    Tcl_Interp* interp_;
    ScanFamily& engine_;
    const std::string& id_;
    const std::string& pattern_;
};

void FindFilesRecursive(Tcl_Interp* interp, ScanFamily& engine, const std::string& id,
                        const std::string& folder, const std::string& filePattern) {
    const walk::WalkFolder root = walk::FolderFromItem(folder);
    MatchFilePattern(interp, id, root, filePattern, engine);
    RecursivePattern walk(interp, engine, id, filePattern);
    walk::WalkTree(root, walk, false);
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

int scancatCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    return TclAnswer(interp, IsSet(engine.vars.OptScanP2P) || !EqualsNoCase(argv[1], "p2p"));
}

int changecatCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    const std::string refused = DefinitionNameRefusal(argv[0], std::strlen(argv[1]));
    if (!refused.empty()) return TclError(interp, refused);  // the current category stays
    engine.scan.currentCategory = argv[1];
    return TclAnswer(interp, true);
}

int changespyCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    const std::string refused = DefinitionNameRefusal(argv[0], std::strlen(argv[1]));
    if (!refused.empty()) return TclError(interp, refused);  // the current threat name stays
    engine.scan.currentThreatName = argv[1];
    return TclAnswer(interp, true);
}

int changethreatCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    const unsigned long level = std::strtoul(argv[1], nullptr, 10);
    engine.scan.currentThreatLevel = level == 0 ? 1u : static_cast<std::uint32_t>(level);
    return TclAnswer(interp, true);
}

int _ignCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "_ign", argv[1])) return TCL_OK;
    Count(engine.vars.StatsProgress);
    // The pattern's macros are expanded here, as the matchers expand theirs, so that
    // it covers the items they report.
    const std::string prefix = engine.scan.currentCategory + "|" + engine.scan.currentThreatName + "|";
    const std::vector<std::string> forms = ExpandPathMacros(engine, argv[2]);
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    std::vector<std::string>& list = engine.scan.volatileIgnoreList;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::string refused =
            ListRefusal(argv[0], kScanIgnoreBound, list.size() + i, prefix.size() + forms[i].size());
        if (!refused.empty()) return TclError(interp, refused);  // none of the forms is added
    }
    for (const std::string& form : forms) list.push_back(prefix + form);
    return TclAnswer(interp, true);
}

int pattCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "patt", argv[1])) return TCL_OK;
    if (!IsSet(engine.vars.OptScanFiles)) return TCL_OK;
    Count(engine.vars.StatsProgress);
    Count(engine.vars.StatsTotalScanned);
    SetCurrentItem(engine, argv[2]);
    for (const std::string& form : ExpandPathMacros(engine, argv[2])) {
        const std::size_t slash = form.find_last_of('\\');
        if (slash == std::string::npos) continue;
        MatchFilePattern(interp, argv[1], walk::FolderFromItem(form.substr(0, slash)), form.substr(slash + 1),
                         engine);
    }
    if (ScanStopRequested(engine)) return Stopped(interp);
    return TclAnswer(interp, true);
}

int rpattCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "rpatt", argv[1])) return TCL_OK;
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
    return TclAnswer(interp, true);
}

int md5hCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "md5h", argv[1])) return TCL_OK;
    if (!IsMd5Digest(argv[2])) {
        LogMessage(&engine.log, "md5h: \"%s\" of %s is not an MD5 digest; definition skipped.", argv[2],
                   argv[1]);
        return TclAnswer(interp, false);
    }
    ScanSession& scan = engine.scan;
    Md5Definition definition;
    definition.category = scan.currentCategory;
    definition.threatName = scan.currentThreatName;
    definition.definitionId = argv[1];
    definition.digest = ToLowerAscii(argv[2]);
    definition.threatLevel = static_cast<std::int32_t>(scan.currentThreatLevel);
    std::lock_guard<std::mutex> lock(scan.listsLock);
    if (!scan.md5Definitions.count(definition.digest)) {  // a known digest is replaced, not added
        const std::string refused =
            ListRefusal(argv[0], kMd5DefinitionsBound, scan.md5Definitions.size(), definition.digest.size());
        if (!refused.empty()) return TclError(interp, refused);
    }
    scan.md5Definitions[definition.digest] = std::move(definition);
    return TclAnswer(interp, true);
}

namespace {

int MatchPath(ScanFamily& engine, Tcl_Interp* interp, const char* argv[]) {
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
                if (image.lowerName == form && image.lowerPath != form) {
                    Report(interp, engine, argv[1], form, v.StatsInfectedFiles);
                    break;
                }
            }
        }
        if (ExistsAsFile(form) && !IsIgnored(engine, form))
            Report(interp, engine, argv[1], form, v.StatsInfectedFiles);
    }
    return TclAnswer(interp, true);
}

int MatchFolderCommand(ScanFamily& engine, Tcl_Interp* interp, const char* argv[], bool providers) {
    EngineVariables& v = engine.vars;
    if (!IsSet(v.OptScanFiles)) return TCL_OK;
    Count(v.StatsProgress);
    for (const std::string& form : ExpandPathMacros(engine, argv[2])) {
        Count(v.StatsTotalScanned);
        SetCurrentItem(engine, form);
        if (!PathIsDirectoryA(form.c_str()) || IsIgnored(engine, form)) continue;
        if (!IsLink(GetFileAttributesA(form.c_str())))
            MatchFolder(interp, engine, argv[1], walk::FolderFromItem(TrimWhiteSpace(form)), providers);
        if (ScanStopRequested(engine)) return Stopped(interp);
        Report(interp, engine, argv[1], form, v.StatsInfectedFolders);
    }
    return TclAnswer(interp, true);
}

// With Winsock and an installed provider map: each form whose file name is an
// installed provider's library is reported in the provider form; any other form is
// reported when it exists as a file.
int MatchProviderPath(ScanFamily& engine, Tcl_Interp* interp, const char* argv[]) {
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
            if (!IsIgnored(engine, form)) ReportProvider(interp, engine, argv[1], form, catalogId);
        } else if (ExistsAsFile(form) && !IsIgnored(engine, form)) {
            Report(interp, engine, argv[1], form, v.StatsInfectedFiles);
        }
    }
    return TclAnswer(interp, true);
}

}  // namespace

int pathCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "path", argv[1])) return TCL_OK;
    return MatchPath(engine, interp, argv);
}

int lsppCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "lspp", argv[1])) return TCL_OK;
    if (engine.vars.WinsockLoaded.load() == 0) return MatchPath(engine, interp, argv);
    return MatchProviderPath(engine, interp, argv);
}

int foldCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "fold", argv[1])) return TCL_OK;
    return MatchFolderCommand(engine, interp, argv, false);
}

// Without Winsock exactly "fold"; with it the walk also looks for provider libraries
// (the look-up builds the provider map when it is missing).
int lspfCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseDefinitionId(engine, interp, "lspf", argv[1])) return TCL_OK;
    return MatchFolderCommand(engine, interp, argv, engine.vars.WinsockLoaded.load() != 0);
}

}  // namespace qv::engine
