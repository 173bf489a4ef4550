#include <windows.h>

#include <io.h>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/FileWalk.h"
#include "common/LogFile.h"
#include "common/Paths.h"
#include "engine/core/ListBounds.h"
#include "engine/scan/DeepScanRules.h"
#include "engine/scan/PatternEngine.h"
#include "engine/scan/deep/CheckPipeline.h"
#include "engine/scan/deep/DeepScanCommands.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanServices.h"
#include "engine/scan/session/WinFile.h"

namespace qv::engine {

namespace {

std::shared_ptr<const qv::scan::PatternEngine> Patterns(ScanFamily& engine) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    return engine.scan.patterns;
}

void LogAborted(ScanFamily& engine, const std::string& path, const char* why) {
    LogMessage(&engine.log, "\t\t%s scan aborted ... Reason: %s", path.c_str(), why);
}

// Reports the record found in the file unless the path is ignored.
void ReportPattern(Tcl_Interp* interp, ScanFamily& engine, const std::string& path,
                   const qv::scan::PatternEngine& patterns, std::int64_t index) {
    if (IsIgnored(engine, path)) return;
    const qv::scan::DefinitionRecord& record = patterns.Database().Records()[static_cast<std::size_t>(index)];
    const std::string level(record.level);
    ReportFoundResult(interp, engine, std::string(record.defid), FixCommand("QuarantineFile", {path}), path,
                      std::string(record.category), std::string(record.name),
                      static_cast<int>(std::strtoul(level.c_str(), nullptr, 10)),
                      &engine.vars.StatsInfectedFiles);
}

// The root of a walk: the folder text trimmed, with one backslash at its end.
walk::WalkFolder RootFolder(const std::string& root) {
    return walk::FolderFromItem(qv::scan::FolderWithBackslash(root));
}

// The deep scan's walk over one root, through the scan's folder walker: names,
// attributes and sizes come from the directory search, and each entry is reported
// by the name the walker gives it (one that reaches it again). The candidate files
// go to the check pipeline; a candidate no 8-bit name reaches is noted (logged and
// counted) and not checked.
class DeepScanWalk final : public walk::WalkVisitor {
  public:
    DeepScanWalk(Tcl_Interp* interp, ScanFamily& engine, bool recursive)
        : interp_(interp),
          engine_(engine),
          deep_(engine.vars.OptDeepScan.load() != 0),
          recursive_(recursive),
          quarantine_(LowerAnsi(engine.vars.DirCleanerAppData + "\\quarantine")),
          patterns_(Patterns(engine)),
          pipeline_(
              patterns_, CheckPipeline::DefaultWorkers(),
              [this](const CheckPipeline::Job& job, const CheckPipeline::Outcome& outcome) {
                  Report(job, outcome);
              },
              &engine.scan.stopRequested) {}

    // Each entry is counted before the stop request is read: a stopped walk still
    // counts the entry it ends at.
    bool StopRequested() override { return stopped_; }

    Step Visit(const walk::WalkEntry& entry) override {
        engine_.vars.StatsTotalScanned.fetch_add(1);
        if (ScanStopRequested(engine_)) {
            stopped_ = true;
            return Step::Skip;
        }
        // Exactly "desktop.ini" is passed over ("Desktop.ini" is examined), and the
        // quarantine store is never entered.
        if (entry.name == L"desktop.ini") return Step::Skip;
        const std::string item = ScanName(entry);
        if (!item.empty() && LowerAnsi(item) == quarantine_) return Step::Skip;
        SetCurrentItem(engine_, "(Deep Scan) " + (!item.empty() ? item : entry.DisplayPath()));
        if (entry.IsFolder()) return recursive_ ? Step::Enter : Step::Skip;
        if (!qv::scan::IsCandidateSize(deep_, entry.size)) return Step::Skip;
        if (item.empty()) {
            NoteUnreachable(engine_, entry);
            return Step::Skip;
        }
        pipeline_.Submit({item, entry.path, entry.size, !deep_});
        return Step::Skip;
    }

    void Leave(const walk::WalkEntry&) override {}

    // Reports every file still being checked; after a stop, only waits for the
    // files being read.
    void Finish() {
        if (ScanStopRequested(engine_)) pipeline_.DropUnstarted();
        pipeline_.Finish();
    }

  private:
    // On this thread, in the order of the walk: the digest first, then the patterns.
    // Once a stop is requested nothing more is reported, as if the walk had checked
    // each file before listing the next.
    void Report(const CheckPipeline::Job& job, const CheckPipeline::Outcome& outcome) {
        if (!outcome.checked || ScanStopRequested(engine_)) return;
        if (!outcome.error.empty()) {
            LogAborted(engine_, job.path, outcome.error.c_str());
            return;
        }
        if (ReportDigestMatch(interp_, engine_, job.path, outcome.digest)) return;
        if (outcome.pattern >= 0) ReportPattern(interp_, engine_, job.path, *patterns_, outcome.pattern);
    }

    Tcl_Interp* interp_;
    ScanFamily& engine_;
    const bool deep_;
    const bool recursive_;
    const std::string quarantine_;
    const std::shared_ptr<const qv::scan::PatternEngine> patterns_;
    bool stopped_ = false;
    CheckPipeline pipeline_;  // last: its workers stop before the rest goes
};

}  // namespace

bool CheckFileBytes(Tcl_Interp* interp, ScanFamily& engine, const std::string& path) {
    const auto patterns = Patterns(engine);
    if (!patterns) return false;
    std::int64_t found = -1;
    qv::scan::ScanContext context;
    context.SetStopFlag(&engine.scan.stopRequested);
    try {
        auto file = OpenWinFile(path);
        found = patterns->ScanFile(*file, context);
    } catch (const std::exception& error) {
        LogAborted(engine, path, error.what());
        return false;
    }
    if (found < 0) return false;
    ReportPattern(interp, engine, path, *patterns, found);
    return true;
}

void CountFolderFiles(ScanFamily& engine, const std::string& folder) {
    const walk::WalkFolder root = RootFolder(folder);
    if (root.path.empty()) return;
    walk::FolderSearch search(root, "*");
    walk::WalkEntry entry;
    while (search.Next(entry)) {
        engine.vars.StatsTotalScanned.fetch_add(1);
        if (ScanStopRequested(engine)) break;
    }
}

void DeepScanFolder(Tcl_Interp* interp, ScanFamily& engine, const std::string& folder, bool recursive) {
    const walk::WalkFolder root = RootFolder(folder);
    if (root.path.empty()) return;
    DeepScanWalk walk(interp, engine, recursive);
    walk::WalkTree(root, walk, true);
    walk.Finish();
}

int byteCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (RefuseDefinitionId(engine, interp, "byte", argv[1])) return TCL_OK;
    ScanSession& scan = engine.scan;
    const std::string line = qv::scan::FormatByteDefinition(scan.currentThreatName, argv[2], argv[3], argv[4],
                                                            scan.currentCategory, argv[1],
                                                            static_cast<int>(scan.currentThreatLevel));
    std::lock_guard<std::mutex> lock(scan.listsLock);
    const std::string refused = ByteDefinitionRefusal(argv[0], scan.byteDefinitionText.size(), line.size());
    if (!refused.empty()) return TclError(interp, refused);
    scan.byteDefinitionText += line;
    return TclAnswer(interp, true);
}

int bytescanCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    return TclAnswer(interp, CheckFileBytes(interp, engine, argv[1]));
}

int PostDbScanCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    EngineVariables& v = engine.vars;
    engine.log.Write("\tDeepScan");
    SetCurrentItem(engine, "Listing files...");
    engine.log.Write("\t\tIsBadEnough calculation: ");
    LogMessage(&engine.log, "\t\t\tIsBadEnough: %d", v.IsBadEnough.load());
    LogMessage(&engine.log, "\t\t\tOptDeepScan: %d", v.OptDeepScan.load());
    LogMessage(&engine.log, "\t\t\tOptDeepScanScheduleScan: %d", v.OptDeepScanScheduleScan.load());
    LogMessage(&engine.log, "\t\t\tOptScheduleScan: %d", v.OptScheduleScan.load());

    std::vector<std::string> roots;
    {
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        std::vector<std::string>& list = engine.scan.deepScanRoots;
        if (v.OptDeepScan.load() || (v.OptDeepScanScheduleScan.load() && v.OptScheduleScan.load()))
            list.push_back(v.DirWindows.substr(0, 3));
        if (v.OptDeepScan.load() && v.OptAllDrives.load() && engine.scan.selectedFolders.empty()) {
            list.clear();
            const DWORD drives = GetLogicalDrives();
            for (int bit = 0; bit < 32; ++bit) {
                if (!(drives & (1u << bit))) continue;
                char root[3] = {static_cast<char>('A' + bit), ':', '\0'};
                const UINT type = GetDriveTypeA(root);
                if (type != DRIVE_FIXED && !(type == DRIVE_REMOTE && _access(root, 0) == 0)) continue;
                list.push_back(LowerAnsi(root));
            }
        }
        if (!engine.scan.selectedFolders.empty()) list = engine.scan.selectedFolders;
        roots = list;
    }
    for (const std::string& root : roots) {
        engine.log.Write(("\t\tStart Deep Scanning - " + root).c_str());
        CountFolderFiles(engine, root);
        DeepScanFolder(interp, engine, root, true);
    }
    return TclAnswer(interp, true);
}

}  // namespace qv::engine
