#include "engine/scan/session/ScanServices.h"

#include <algorithm>
#include <vector>

#include "bridge/TclEscape.h"
#include "common/AnsiText.h"
#include "common/CriticalSection.h"
#include "common/FileWalk.h"
#include "common/Handle.h"
#include "common/MD5Checksum.h"
#include "common/Paths.h"
#include "engine/core/ListBounds.h"
#include "engine/scan/DeepScanRules.h"
#include "engine/scan/session/ScanText.h"
#include "engine/scan/session/WinFile.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

void SetCurrentItem(ScanFamily& engine, const char* text) {
    CriticalSectionScope hold(&engine.currentItemLock);
    try {
        engine.vars.StatsCurrentItem.assign(text ? text : "");
    } catch (...) {
        engine.vars.StatsCurrentItem.clear();
    }
}

bool ScanStopRequested(ScanFamily& engine) {
    return engine.scan.stopRequested.load() != 0;
}

namespace {

PathMacroValues MacroValues(ScanFamily& engine) {
    const EngineVariables& v = engine.vars;
    PathMacroValues values;
    values.userAppData = v.DirUserAppData;
    values.programFiles = v.DirProgramFiles;
    values.userTemp = v.DirUserTemp;
    values.windows = v.DirWindows;
    values.system = v.DirSystem;
    values.userProfile = v.DirUserProfile;
    values.commonProfile = v.DirCommonProfile;
    values.systemDrive = engine.systemDrive;
    values.userDesktop = v.DirUserDesktop;
    values.commonDesktop = v.DirCommonDesktop;
    values.userSid = v.MiscUserSID;
    return values;
}

// True when an entry's item pattern covers the item, or the item covers it. The
// pattern counts as written and, when it holds macros, as expanded; the item is
// taken as it is, so a file named "%windir%.exe" is matched by its own name.
bool AnyEntryMatches(ScanFamily& engine, const std::vector<std::string>& entries, const std::string& item) {
    std::vector<std::string> parts;
    for (const std::string& entry : entries) {
        SplitString(entry, "|", parts);
        if (parts.size() < 3) continue;
        const std::string pattern = LowerAnsi(parts[2]);
        if (WildcardMatch(pattern, item) || WildcardMatch(item, pattern)) return true;
        if (pattern.find('%') == std::string::npos) continue;
        for (const std::string& expanded : ExpandLoweredPathMacros(pattern, MacroValues(engine))) {
            const std::string form = LowerAnsi(expanded);
            if (WildcardMatch(form, item) || WildcardMatch(item, form)) return true;
        }
    }
    return false;
}

// The words of a removal command FixCommand built ("" and nothing when it is not one
// command of plain words).
std::vector<std::string> RemovalWords(const std::string& removal) {
    std::vector<std::string> words;
    std::string text = removal;
    if (!text.empty() && text.back() == ';') text.pop_back();
    int count = 0;
    const char** parts = nullptr;
    if (Tcl_SplitList(nullptr, text.c_str(), &count, &parts) != TCL_OK) return words;
    words.assign(parts, parts + count);
    Tcl_FreeList(parts);
    return words;
}

}  // namespace

std::vector<std::string> ExpandPathMacros(ScanFamily& engine, const std::string& text) {
    return ExpandLoweredPathMacros(TrimWhiteSpace(LowerAnsi(text)), MacroValues(engine));
}

bool IsIgnored(ScanFamily& engine, const std::string& item) {
    const std::string form = LowerAnsi(item);
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    return AnyEntryMatches(engine, engine.scan.ignoreList, form) ||
           AnyEntryMatches(engine, engine.scan.volatileIgnoreList, form);
}

std::string ScanName(const walk::WalkEntry& entry) {
    if (entry.Reachable()) return entry.item;
    // The exact path names the entry by its long name when that one opens, else by
    // its short name; only a path whose every name opens is a name to report.
    const bool opens =
        walk::NameOpens(entry.name) || (!entry.shortName.empty() && walk::NameOpens(entry.shortName));
    std::string name;
    if (!opens || entry.path.compare(0, 4, L"\\\\?\\") != 0 || !AnsiFromWideExact(entry.path, name))
        return std::string();
    return name;
}

void NoteUnreachable(ScanFamily& engine, const walk::WalkEntry& entry) {
    engine.scan.unreachableEntries.fetch_add(1);
    LogMessage(&engine.log, "\tNo name reaches %s; not reported.", entry.DisplayPath().c_str());
}

bool RefuseDefinitionId(ScanFamily& engine, Tcl_Interp* interp, const char* command, const char* id) {
    if (IsPlainToken(id)) return false;
    LogMessage(&engine.log, "%s: definition id \"%s\" is not a plain token; definition skipped.", command,
               id);
    SetTclResult(interp, "0");
    return true;
}

std::string FixCommand(const std::string& command, const std::vector<std::string>& words) {
    std::string removal = command;
    for (const std::string& word : words) removal += " \"" + bridge::TclEscape(word) + "\"";
    return removal + ";";
}

bool ReportFoundResult(Tcl_Interp* interp, ScanFamily& engine, const std::string& definitionId,
                       const std::string& removal, const std::string& item, const std::string& category,
                       const std::string& threatName, int threatLevel, std::atomic<int>* counter) {
    ScanSession& scan = engine.scan;
    std::lock_guard<std::recursive_mutex> hold(scan.reportLock);
    if (scan.stopRequested.load()) return false;
    if (scan.active.load()) {
        // Remembered up to a bound: a client's own matcher calls (any id, any item that
        // exists) would otherwise grow the set without end, outside every script's budget.
        std::string key = definitionId + "\n" + LowerAnsi(item);
        if (scan.reported.count(key)) return false;
        if (scan.reported.size() < kRememberedFindings) scan.reported.insert(std::move(key));
    }
    if (counter) counter->fetch_add(1);
    if (engine.client) engine.client->NoteFinding(definitionId, RemovalWords(removal), item);
    const std::string level = std::to_string(threatLevel);
    const std::string line =
        bridge::BuildQuotedCommand({"FoundResult", definitionId, removal, category, threatName, item, level});
    Tcl_EvalEx(interp, line.c_str(), static_cast<int>(line.size()), 0);
    return true;
}

void RequestScanStop(ScanFamily& engine) {
    std::lock_guard<std::recursive_mutex> hold(engine.scan.reportLock);
    engine.scan.stopRequested.store(1);
}

void ResetScanReports(ScanFamily& engine) {
    std::lock_guard<std::recursive_mutex> hold(engine.scan.reportLock);
    engine.scan.stopRequested.store(0);
    engine.scan.reported.clear();
}

std::string DigestForScan(ScanFamily& engine, const std::string& path) {
    qv::FileHandle handle(CreateFileW(WideFromAnsi(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle || !IsDiskFile(handle.get())) return std::string();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.get(), &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > qv::scan::kLargestDeepCandidate)
        return std::string();
    std::uint64_t left = static_cast<std::uint64_t>(size.QuadPart);
    std::vector<unsigned char> block(CMD5Checksum::kReadBlockLength);
    CMD5Checksum md5;
    while (left > 0) {
        if (ScanStopRequested(engine)) return std::string();
        const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(left, block.size()));
        DWORD read = 0;
        if (!ReadFile(handle.get(), block.data(), wanted, &read, nullptr)) return std::string();
        if (read == 0) break;  // it shrank since it was measured
        md5.Update(block.data(), read);
        left -= read;
    }
    return md5.Final();
}

bool CheckFileMd5(Tcl_Interp* interp, ScanFamily& engine, const std::string& path) {
    const std::string digest = DigestForScan(engine, path);
    if (digest.empty()) return false;  // unreadable: no digest to compare
    return ReportDigestMatch(interp, engine, path, digest);
}

bool ReportDigestMatch(Tcl_Interp* interp, ScanFamily& engine, const std::string& path,
                       const std::string& digest) {
    Md5Definition definition;
    {
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        const auto found = engine.scan.md5Definitions.find(digest);
        if (found == engine.scan.md5Definitions.end()) return false;
        definition = found->second;
    }
    if (IsIgnored(engine, path)) return false;
    ReportFoundResult(interp, engine, definition.definitionId, FixCommand("QuarantineFile", {path}), path,
                      definition.category, definition.threatName, definition.threatLevel,
                      &engine.vars.StatsInfectedFiles);
    return true;
}

std::string EvalThroughHost(ScanFamily& engine, Tcl_Interp* interp, const std::string& script) {
    if (engine.client) return engine.client->EvalString(script.c_str());
    if (Tcl_EvalEx(interp, script.c_str(), static_cast<int>(script.size()), 0) != TCL_OK)
        return std::string();
    return Tcl_GetStringResult(interp);
}

}  // namespace qv::engine
