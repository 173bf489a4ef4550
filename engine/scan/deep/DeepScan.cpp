#include <windows.h>

#include <io.h>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/LogFile.h"
#include "engine/scan/DeepScanRules.h"
#include "engine/scan/PatternEngine.h"
#include "engine/scan/deep/CheckPipeline.h"
#include "engine/scan/deep/DeepScanCommands.h"
#include "engine/scan/deep/WinFile.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanServices.h"

namespace qv::engine {

using scancommand::Answer;
using scancommand::Usage;

namespace {

std::shared_ptr<const qv::scan::PatternEngine> Patterns(_DunmarelEngine& engine) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    return engine.scan.patterns;
}

std::string Lower(std::string text) {
    if (!text.empty()) CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

void LogAborted(_DunmarelEngine& engine, const std::string& path, const char* why) {
    LogMessage(&engine.log, "\t\t%s scan aborted ... Reason: %s", path.c_str(), why);
}

// Reports the record found in the file unless the path is ignored.
void ReportPattern(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& path,
                   const qv::scan::PatternEngine& patterns, std::int64_t index) {
    if (IsIgnored(engine, path)) return;
    const qv::scan::DefinitionRecord& record = patterns.Database().Records()[static_cast<std::size_t>(index)];
    const std::string level(record.level);
    engine.vars.StatsInfectedFiles.fetch_add(1);
    ReportFoundResult(interp, std::string(record.defid), "QuarantineFile", path, std::string(record.category),
                      std::string(record.name), static_cast<int>(std::strtoul(level.c_str(), nullptr, 10)));
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The ANSI form of a name, and whether it names the same thing: false when the code
// page cannot carry some character (the form then holds '?' there).
std::pair<std::string, bool> Ansi(const std::wstring& text) {
    if (text.empty()) return {std::string(), true};
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), length,
                            nullptr, nullptr);
    return {ansi, length > 0 && Wide(ansi) == text};
}

// A folder of the walk: the texts its entries are named from, and its real name
// for the search ("\\?\" form, ending with a backslash).
struct WalkFolder {
    qv::scan::FolderNames names;
    std::wstring search;
};

// The walk's start at a root folder; nothing when the root has no full path.
std::optional<WalkFolder> RootFolder(const std::string& root) {
    const std::string given = qv::scan::FolderWithBackslash(root);
    const std::wstring wide = Wide(given);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return std::nullopt;
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), length, full.data(), nullptr));
    if (full.empty() || full.back() != L'\\') full += L'\\';
    WalkFolder folder;
    folder.names.named = folder.names.shortNamed = Lower(given);
    folder.names.absolute = Lower(Ansi(full).first);
    if (full.rfind(L"\\\\?\\", 0) == 0)
        folder.search = full;
    else if (full.rfind(L"\\\\", 0) == 0)
        folder.search = L"\\\\?\\UNC\\" + full.substr(2);
    else
        folder.search = L"\\\\?\\" + full;
    return folder;
}

// The deep scan's walk over one root: lists each folder once, from the directory
// search's own data (names, attributes, sizes), and hands the candidate files to the
// check pipeline. Names that the ANSI code page cannot carry, that end in a dot or a
// space, or whose paths are too long for the ANSI file functions are reported by a
// name that reaches them again: their short name, or the "\\?\" form of the path.
// An entry no ANSI name reaches is logged and counted, and not checked.
class DeepScanWalk {
  public:
    DeepScanWalk(Tcl_Interp* interp, _DunmarelEngine& engine)
        : interp_(interp),
          engine_(engine),
          deep_(engine.vars.OptDeepScan.load() != 0),
          quarantine_(Lower(engine.vars.DirCleanerAppData + "\\quarantine")),
          patterns_(Patterns(engine)),
          pipeline_(patterns_, CheckPipeline::DefaultWorkers(),
                    [this](const CheckPipeline::Job& job, const CheckPipeline::Outcome& outcome) {
                        Report(job, outcome);
                    }) {}

    void Walk(const WalkFolder& folder, bool recursive) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder.search + L"*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            engine_.vars.StatsTotalScanned.fetch_add(1);
            if (ScanStopRequested(engine_)) break;
            Entry(folder, entry, recursive);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }

    // Reports every file still being checked.
    void Finish() { pipeline_.Finish(); }
    unsigned Unreachable() const { return unreachable_; }

  private:
    void Entry(const WalkFolder& folder, const WIN32_FIND_DATAW& entry, bool recursive) {
        const std::wstring name = entry.cFileName;
        const auto [ansiName, carried] = Ansi(name);
        const auto [shortName, shortCarried] = Ansi(entry.cAlternateFileName);
        const qv::scan::EntryNames names = qv::scan::NameEntry(
            folder.names,
            {ansiName, carried, name.back() == L'.' || name.back() == L' ', shortName, shortCarried});
        const std::string& path = names.path;
        if (qv::scan::IsSkippedEntry(ansiName, Lower(names.plain), quarantine_)) return;
        SetCurrentItem(engine_, "(Deep Scan) " + path);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder that is a junction or link is not entered: it may lead anywhere,
            // also back up the tree.
            if (!recursive || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
            qv::scan::FolderNames below = names.below;
            below.named = Lower(below.named);
            below.shortNamed = Lower(below.shortNamed);
            below.absolute = Lower(below.absolute);
            Walk({below, folder.search + name + L"\\"}, true);
            return;
        }
        const std::uint64_t size = std::uint64_t{entry.nFileSizeHigh} << 32 | entry.nFileSizeLow;
        if (!qv::scan::IsCandidateSize(deep_, size)) return;
        if (!names.reachable) {
            ++unreachable_;
            LogMessage(&engine_.log, "\t\t%s cannot be reached by an ANSI name: not checked", path.c_str());
            return;
        }
        pipeline_.Submit({path, folder.search + name, size, !deep_});
    }

    // On this thread, in the order of the walk: the digest first, then the patterns.
    void Report(const CheckPipeline::Job& job, const CheckPipeline::Outcome& outcome) {
        if (!outcome.checked) return;
        if (!outcome.error.empty()) {
            LogAborted(engine_, job.path, outcome.error.c_str());
            return;
        }
        if (ReportDigestMatch(interp_, engine_, job.path, outcome.digest)) return;
        if (outcome.pattern >= 0) ReportPattern(interp_, engine_, job.path, *patterns_, outcome.pattern);
    }

    Tcl_Interp* interp_;
    _DunmarelEngine& engine_;
    const bool deep_;
    const std::string quarantine_;
    const std::shared_ptr<const qv::scan::PatternEngine> patterns_;
    unsigned unreachable_ = 0;
    CheckPipeline pipeline_;  // last: its workers stop before the rest goes
};

}  // namespace

bool CheckFileBytes(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& path) {
    const auto patterns = Patterns(engine);
    if (!patterns) return false;
    std::int64_t found = -1;
    try {
        auto file = OpenWinFile(path);
        found = patterns->ScanFile(*file);
    } catch (const std::exception& error) {
        LogAborted(engine, path, error.what());
        return false;
    }
    if (found < 0) return false;
    ReportPattern(interp, engine, path, *patterns, found);
    return true;
}

void CountFolderFiles(_DunmarelEngine& engine, const std::string& folder) {
    const std::optional<WalkFolder> root = RootFolder(folder);
    if (!root) return;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((root->search + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        engine.vars.StatsTotalScanned.fetch_add(1);
        if (ScanStopRequested(engine)) break;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

void DeepScanFolder(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& folder, bool recursive) {
    const std::optional<WalkFolder> root = RootFolder(folder);
    if (!root) return;
    DeepScanWalk walk(interp, engine);
    walk.Walk(*root, recursive);
    walk.Finish();
    if (walk.Unreachable() > 0)
        LogMessage(&engine.log, "\t\tDeep scan: %u files below %s cannot be reached by an ANSI name",
                   walk.Unreachable(), folder.c_str());
}

int byteCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 5) return Usage(interp, "Should be: byte {defid} {target} {offset} {pattern}");
    if (RefuseDefinitionId(engine, interp, "byte", argv[1])) return TCL_OK;
    ScanSession& scan = engine.scan;
    const std::string line = qv::scan::FormatByteDefinition(scan.currentThreatName, argv[2], argv[3], argv[4],
                                                            scan.currentCategory, argv[1],
                                                            static_cast<int>(scan.currentThreatLevel));
    std::lock_guard<std::mutex> lock(scan.listsLock);
    scan.byteDefinitionText += line;
    return Answer(interp, true);
}

int bytescanCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return Usage(interp, "Should be: bytescan {filePath}");
    return Answer(interp, CheckFileBytes(interp, engine, argv[1]));
}

int PostDbScanCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char*[]) {
    if (argc != 1) return Usage(interp, "Should be: DeepScan");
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
                list.push_back(Lower(root));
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
    return Answer(interp, true);
}

}  // namespace qv::engine
