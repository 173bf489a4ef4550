#include "engine/scan/registry/RegistryMatchers.h"

#include <vector>

#include "bridge/TclEscape.h"
#include "common/LogFile.h"
#include "common/Paths.h"
#include "engine/repair/registry/RegistryAccess.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanCommands.h"
#include "engine/scan/session/ScanServices.h"
#include "engine/scan/session/ScanText.h"
#include "engine/system/SystemCommands.h"

namespace qv::engine {

using scancommand::Stopped;

namespace {

void Count(std::atomic<int>& counter) {
    counter.fetch_add(1);
}

bool IsSet(const std::atomic<int>& option) {
    return option.load() != 0;
}

// A definition id that could not travel unescaped: the definition is passed over.
bool RefuseId(ScanFamily& engine, Tcl_Interp* interp, const char* command, const char* id) {
    if (IsPlainToken(id)) return false;
    LogMessage(&engine.log, "%s: definition id \"%s\" is not a plain token; definition skipped.", command,
               id);
    TclAnswer(interp, false);
    return true;
}

// Reports a finding whose removal script is given whole, with the current context;
// `counter` counts the report.
void Report(Tcl_Interp* interp, ScanFamily& engine, const std::string& id, const std::string& removal,
            const std::string& item, std::atomic<int>& counter) {
    const ScanSession& scan = engine.scan;
    ReportFoundResult(interp, engine, id, removal, item, scan.currentCategory, scan.currentThreatName,
                      static_cast<int>(scan.currentThreatLevel), &counter);
}

void ReportKey(Tcl_Interp* interp, ScanFamily& engine, const std::string& id, const std::string& path) {
    Report(interp, engine, id, FixCommand("RegKeyQuarantine", {path}), path, engine.vars.StatsInfectedKeys);
}

bool RegistryKeyExists(ScanFamily& engine, const std::string& path) {
    KeyAccessChain chain = OpenKeyWithAccessFix(EngineUserHive(engine), path);
    const bool opened = chain.Opened();
    RestoreKeySecurity(chain);
    return opened;
}

// The names of a key's subkeys (or values) exactly as the registry gives them, read
// while the key is open and before anything is reported. A read that fails ends the
// list; `reads` counts every read, the failing one included.
enum class NameKind { Subkeys, Values };

std::vector<std::string> ReadNames(ScanFamily& engine, const std::string& path, NameKind kind, int& reads) {
    std::vector<std::string> names;
    reads = 0;
    KeyAccessChain chain = OpenKeyWithAccessFix(EngineUserHive(engine), path);
    if (!chain.Opened()) return names;
    DWORD longestSubkey = 0, longestValue = 0;
    RegQueryInfoKeyA(chain.Key(), nullptr, nullptr, nullptr, nullptr, &longestSubkey, nullptr, nullptr,
                     &longestValue, nullptr, nullptr, nullptr);
    std::vector<char> buffer((kind == NameKind::Subkeys ? longestSubkey : longestValue) + 2);
    for (DWORD index = 0;; ++index) {
        if (ScanStopRequested(engine)) break;
        DWORD length = static_cast<DWORD>(buffer.size());
        const LONG status = kind == NameKind::Subkeys
                                ? RegEnumKeyExA(chain.Key(), index, buffer.data(), &length, nullptr, nullptr,
                                                nullptr, nullptr)
                                : RegEnumValueA(chain.Key(), index, buffer.data(), &length, nullptr, nullptr,
                                                nullptr, nullptr);
        ++reads;
        if (status == ERROR_MORE_DATA && buffer.size() < (1u << 16)) {
            // The name grew since the key was measured: read it again, larger.
            buffer.resize(buffer.size() * 2 + 256);
            --index;
            --reads;
            continue;
        }
        if (status != ERROR_SUCCESS || length >= buffer.size()) break;
        names.emplace_back(buffer.data(), length);
    }
    RestoreKeySecurity(chain);
    return names;
}

// Reports everything below a found key: each subkey's contents, then the subkey; then
// the key's own values. Nothing below a found key is tested against the ignore list.
void MatchRegistryKey(Tcl_Interp* interp, ScanFamily& engine, const std::string& id,
                      const std::string& path) {
    EngineVariables& v = engine.vars;
    int reads = 0;
    for (const std::string& name : ReadNames(engine, path, NameKind::Subkeys, reads)) {
        if (ScanStopRequested(engine)) return;
        Count(v.StatsTotalScanned);
        const std::string child = path + (!path.empty() && path.back() == '\\' ? "" : "\\") + name;
        if (!name.empty()) MatchRegistryKey(interp, engine, id, child);
        ReportKey(interp, engine, id, child);
    }
    if (ScanStopRequested(engine)) return;
    const std::vector<std::string> values = ReadNames(engine, path, NameKind::Values, reads);
    v.StatsTotalScanned.fetch_add(reads);
    for (const std::string& name : values) {
        if (ScanStopRequested(engine)) return;
        const std::string removal = FixCommand("RegValueQuarantine", {path, name, "", ""});
        Report(interp, engine, id, removal, path + " Value: " + (name.empty() ? "(Default)" : name),
               v.StatsInfectedKeys);
    }
}

}  // namespace

int regkCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "regk", argv[1])) return TCL_OK;
    EngineVariables& v = engine.vars;
    Count(v.StatsTotalScanned);
    if (!IsSet(v.OptScanRegistry)) return TCL_OK;
    Count(v.StatsProgress);
    for (const std::string& form : ExpandPathMacros(engine, argv[2])) {
        if (!RegistryKeyExists(engine, form) || IsIgnored(engine, form)) continue;
        MatchRegistryKey(interp, engine, argv[1], form);
        ReportKey(interp, engine, argv[1], form);
    }
    return TclAnswer(interp, true);
}

int regvCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "regv", argv[1])) return TCL_OK;
    EngineVariables& v = engine.vars;
    if (!IsSet(v.OptScanRegistry)) return TCL_OK;
    Count(v.StatsProgress);
    Count(v.StatsTotalScanned);
    const std::string valueName = argv[3], search = argv[4], replacement = argv[5];
    for (const std::string& form : ExpandPathMacros(engine, argv[2])) {
        const std::string item = form + " Value: " + valueName;
        SetCurrentItem(engine, item);
        if (!RegistryValueMatches(EngineUserHive(engine), form, valueName, search) || IsIgnored(engine, item))
            continue;
        const std::string removal = FixCommand("RegValueQuarantine", {form, valueName, search, replacement});
        Report(interp, engine, argv[1], removal, item, v.StatsInfectedKeys);
    }
    return TclAnswer(interp, true);
}

int cookCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    if (ScanStopRequested(engine)) return Stopped(interp);
    if (RefuseId(engine, interp, "cook", argv[1])) return TCL_OK;
    EngineVariables& v = engine.vars;
    if (!IsSet(v.OptScanCookies)) return TCL_OK;
    Count(v.StatsProgress);
    const std::string cookie = LowerAnsi(argv[2]);
    ScanSession& scan = engine.scan;

    // A scan collects both lists once, in PreScan; outside a scan they are collected
    // here when empty.
    const bool scanning = scan.active.load() != 0;
    if (scan.cookieFiles.empty() && !scanning)
        CollectCookieFiles(v.DirUserCookies, "*.txt", scan.cookieFiles, true, "");
    for (const std::string& entry : scan.cookieFiles) {
        if (ScanStopRequested(engine)) return Stopped(interp);
        Count(v.StatsTotalScanned);
        SetCurrentItem(engine, entry);
        const std::string lower = LowerAnsi(entry);
        const size_t at = lower.find('@');
        const std::string site = at == std::string::npos ? lower : lower.substr(at);
        if (site.find(cookie) == std::string::npos || IsIgnored(engine, lower)) continue;
        Report(interp, engine, argv[1], FixCommand("QuarantineCookie", {lower}), lower, v.StatsInfectedFiles);
    }

    if (engine.fireFoxCookieFiles.empty() && !scanning)
        CollectFireFoxCookieFiles(v.DirUserAppData, engine.fireFoxCookieFiles);
    std::vector<std::string> fields;
    for (const FireFoxCookieFile& file : engine.fireFoxCookieFiles) {
        for (size_t index = 0; index < file.lines.Count(); ++index) {
            if (ScanStopRequested(engine)) return Stopped(interp);
            SplitString(file.lines.Line(index), "\t", fields);
            if (fields.size() < 2 || (!fields[0].empty() && fields[0][0] == '#')) continue;
            Count(v.StatsTotalScanned);
            std::string domain = fields[0];
            if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
            if (fields.size() < 6) continue;
            const std::string key = fields[5] + "@" + domain;
            SetCurrentItem(engine, key);
            if (LowerAnsi(domain).find(cookie) == std::string::npos || IsIgnored(engine, key)) continue;
            Report(interp, engine, argv[1], FixCommand("QuarantineFireFoxCookie", {file.path, key}), key,
                   v.StatsInfectedFiles);
        }
    }
    return TclAnswer(interp, true);
}

}  // namespace qv::engine
