#include "TclBinding.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "TclApi.h"
#include "common/Handle.h"

namespace {

// TCL.dll's exports, in the order of the table.
enum Entry {
    kCreateInterp,
    kDeleteInterp,
    kCreateCommand,
    kEvalEx,
    kGetStringResult,
    kSetResult,
    kSplitList,
    kFreeList,
    kCloneInterp,
    kDeleteClone,
    kProcCmd,
    kEntryCount
};
constexpr const char* kEntryNames[kEntryCount] = {
    "Tcl_CreateInterp",    "Tcl_DeleteInterp", "Tcl_CreateCommand", "Tcl_EvalEx",
    "Tcl_GetStringResult", "Tcl_SetResult",    "Tcl_SplitList",     "Tcl_FreeList",
    "Tcl_Clone_Interp",    "Tcl_DeleteClone",  "Tcl_ProcCmd"};

constexpr char kLibraryName[] = "TCL.dll";

std::mutex g_mutex;  // guards everything below but the readers of g_table
FARPROC g_entries[kEntryCount] = {};
std::atomic<const FARPROC*> g_table{nullptr};  // g_entries while bound
HMODULE g_module = nullptr;                    // the bound library
bool g_owned = false;                          // g_module holds a reference of this module's own

// Fills the table from module; nothing changes unless every export is there.
bool Fill(HMODULE module) {
    FARPROC found[kEntryCount];
    for (int i = 0; i < kEntryCount; ++i) {
        found[i] = GetProcAddress(module, kEntryNames[i]);
        if (!found[i]) return false;
    }
    for (int i = 0; i < kEntryCount; ++i) g_entries[i] = found[i];
    return true;
}

void Publish(HMODULE module, bool owned) {
    g_module = module;
    g_owned = owned;
    g_table.store(g_entries, std::memory_order_release);
}

// The binding of a first call: the process's TCL.dll, else the one beside this module.
void BindDefault() {
    if (HMODULE loaded = GetModuleHandleA(kLibraryName)) {
        if (Fill(loaded)) Publish(loaded, false);
        return;
    }
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&g_table), &self))
        return;
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::string beside(path, length);
    beside.resize(beside.find_last_of('\\') + 1);
    beside += kLibraryName;
    qv::Module library(LoadLibraryExA(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (library && Fill(library.get())) Publish(library.release(), true);
}

const FARPROC* Table() {
    if (const FARPROC* table = g_table.load(std::memory_order_acquire)) return table;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_table.load(std::memory_order_relaxed)) BindDefault();
    return g_table.load(std::memory_order_relaxed);
}

template <typename Function>
Function* Lookup(Entry entry) {
    const FARPROC* table = Table();
    return table ? reinterpret_cast<Function*>(table[entry]) : nullptr;
}

}  // namespace

namespace qv::tcl {

bool BindTclLibrary(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_table.load(std::memory_order_relaxed)) return false;
    qv::Module library(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library || !Fill(library.get())) return false;
    Publish(library.release(), true);
    return true;
}

void UnbindTclLibrary() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_table.store(nullptr, std::memory_order_release);
    const qv::Module released(g_owned ? g_module : nullptr);
    g_module = nullptr;
    g_owned = false;
}

bool IsTclLibraryBound() {
    return g_table.load(std::memory_order_acquire) != nullptr;
}

}  // namespace qv::tcl

extern "C" {

Tcl_Interp* Tcl_CreateInterp(void) {
    auto* function = Lookup<decltype(Tcl_CreateInterp)>(kCreateInterp);
    return function ? function() : nullptr;
}

void Tcl_DeleteInterp(Tcl_Interp* interp) {
    if (auto* function = Lookup<decltype(Tcl_DeleteInterp)>(kDeleteInterp)) function(interp);
}

Tcl_Command Tcl_CreateCommand(Tcl_Interp* interp, const char* name, Tcl_CmdProc* proc, ClientData clientData,
                              void* deleteProc) {
    auto* function = Lookup<decltype(Tcl_CreateCommand)>(kCreateCommand);
    return function ? function(interp, name, proc, clientData, deleteProc) : nullptr;
}

int Tcl_EvalEx(Tcl_Interp* interp, const char* script, int length, int flags) {
    auto* function = Lookup<decltype(Tcl_EvalEx)>(kEvalEx);
    return function ? function(interp, script, length, flags) : TCL_ERROR;
}

const char* Tcl_GetStringResult(Tcl_Interp* interp) {
    auto* function = Lookup<decltype(Tcl_GetStringResult)>(kGetStringResult);
    return function ? function(interp) : "";
}

void Tcl_SetResult(Tcl_Interp* interp, char* text, Tcl_FreeProc* freeProc) {
    if (auto* function = Lookup<decltype(Tcl_SetResult)>(kSetResult)) function(interp, text, freeProc);
}

int Tcl_SplitList(Tcl_Interp* interp, const char* list, int* argcPtr, const char*** argvPtr) {
    auto* function = Lookup<decltype(Tcl_SplitList)>(kSplitList);
    return function ? function(interp, list, argcPtr, argvPtr) : TCL_ERROR;
}

void Tcl_FreeList(const char** argv) {
    if (auto* function = Lookup<decltype(Tcl_FreeList)>(kFreeList)) function(argv);
}

Tcl_Interp* Tcl_Clone_Interp(Tcl_Interp* source) {
    auto* function = Lookup<decltype(Tcl_Clone_Interp)>(kCloneInterp);
    return function ? function(source) : nullptr;
}

void Tcl_DeleteClone(Tcl_Interp* clone) {
    if (auto* function = Lookup<decltype(Tcl_DeleteClone)>(kDeleteClone)) function(clone);
}

int Tcl_ProcCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    auto* function = Lookup<decltype(Tcl_ProcCmd)>(kProcCmd);
    return function ? function(clientData, interp, argc, argv) : TCL_ERROR;
}

}  // extern "C"
