// The enumeration of running processes and their modules through script callbacks,
// the escaping command, and the scan's list of running process images.
//
//   EnumProcesses cb        evaluates  cb "pid" "moduleId" "threads" "parentPid" "priority" "exe";
//   EnumModules cb pid      evaluates  cb "pid" "module name" "module path";
//
// once per process or module; the answer is a Tcl list of the callbacks' non-empty
// results (empty when none answered), so a caller can split it back exactly.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdlib>

#include "bridge/TclEscape.h"
#include "common/Handle.h"
#include "common/Paths.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanCommands.h"
#include "engine/scan/session/ScanServices.h"
#include "engine/scan/session/ScanText.h"

namespace qv::engine {

using scancommand::Stopped;

namespace {

// The snapshot, tried again while the system answers that it changed under it.
FileHandle TakeSnapshot(DWORD flags, DWORD processId) {
    FileHandle snapshot;
    for (int attempt = 0; attempt < 5; ++attempt) {
        snapshot.reset(CreateToolhelp32Snapshot(flags, processId));
        if (snapshot || GetLastError() != ERROR_BAD_LENGTH) break;
    }
    return snapshot;
}

void Keep(std::string& list, const std::string& result) {
    if (result.empty()) return;
    if (!list.empty()) list += ' ';
    list += TclListElement(result);
}

}  // namespace

int EnumProcessesCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    const FileHandle snapshot = TakeSnapshot(TH32CS_SNAPPROCESS, 0);
    if (!snapshot) return TclAnswer(interp, false);
    std::string results;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (ScanStopRequested(engine)) return Stopped(interp);
        // The callback is one word of the command, as every value is.
        const std::string line = bridge::BuildQuotedCommand(
            {argv[1], std::to_string(entry.th32ProcessID), std::to_string(entry.th32ModuleID),
             std::to_string(entry.cntThreads), std::to_string(entry.th32ParentProcessID),
             std::to_string(entry.pcPriClassBase), entry.szExeFile});
        Keep(results, EvalThroughHost(engine, interp, line));
    }
    SetTclResult(interp, results);
    return TCL_OK;
}

int EnumModulesCommand(ScanFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    const DWORD processId = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    if (processId == 0) return TCL_OK;
    const FileHandle snapshot = TakeSnapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId);
    if (!snapshot) return TCL_OK;
    std::string results;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32First(snapshot.get(), &entry); more;
         more = Module32Next(snapshot.get(), &entry)) {
        if (ScanStopRequested(engine)) return Stopped(interp);
        const std::string line = bridge::BuildQuotedCommand(
            {argv[1], std::to_string(entry.th32ProcessID), entry.szModule, entry.szExePath});
        Keep(results, EvalThroughHost(engine, interp, line));
    }
    SetTclResult(interp, results);
    return TCL_OK;
}

int EscapeCommand(ScanFamily&, Tcl_Interp* interp, int, const char* argv[]) {
    SetTclResult(interp, bridge::TclEscape(argv[1]));
    return TCL_OK;
}

void CollectProcessImages(Tcl_Interp* interp, ScanFamily& engine) {
    std::vector<ProcessImage>& images = engine.scan.processImages;
    images.clear();
    const char* const definitions[] = {
        " \tproc tmpPrc {procId modFile exePath} { if {[regexp -nocase {.\\.exe$} $exePath] == 1} {"
        " return $exePath; } }",
        " \tproc tmpPrc2 {procId args} { eval \"EnumModules tmpPrc $procId;\"; }",
    };
    for (const char* script : definitions) EvalThroughHost(engine, interp, script);
    const std::string all = EvalThroughHost(engine, interp, "EnumProcesses tmpPrc2;");

    int processCount = 0;
    const char** processes = nullptr;
    if (Tcl_SplitList(interp, all.c_str(), &processCount, &processes) != TCL_OK) return;
    for (int p = 0; p < processCount; ++p) {
        int moduleCount = 0;
        const char** modules = nullptr;
        if (Tcl_SplitList(interp, processes[p], &moduleCount, &modules) != TCL_OK) break;
        for (int m = 0; m < moduleCount; ++m) {
            const std::string path = modules[m];
            const std::size_t slash = path.find_last_of('\\');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            images.push_back({name, path, LowerAnsi(name), LowerAnsi(path)});
        }
        Tcl_FreeList(modules);
    }
    Tcl_FreeList(processes);
}

}  // namespace qv::engine
