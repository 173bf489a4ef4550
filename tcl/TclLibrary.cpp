// TCL.dll: a static Tcl 8.6 behind the entry points of TclApi.h (memory budgets:
// TclBudget.h).
//
// The exported names are mapped in TCL.def onto the QvTcl_* functions below, so
// the static library's own Tcl_* functions stay private to this DLL.
//
// Records and clones. Each interpreter made here has an InterpState that keeps an
// ordered record of every command created through Tcl_CreateCommand and every
// procedure defined through "proc" (the built-in one, whatever it has been
// renamed to, and Tcl_ProcCmd). Command traces keep the record current when a
// recorded command is renamed or deleted. Tcl_Clone_Interp reads only the record
// (under its mutex) and replays it into a new interpreter on the calling thread;
// it never touches the source interpreter, whose own thread may be running it.
// Global variables are not part of the record and are not copied.
//
// Text rule: see TextRule.h. Scripts, command names, words, results and list
// elements are converted at this boundary, both ways.
//
// Threads. Tcl keeps state per thread (its allocator's caches, thread data blocks,
// a notifier) that only Tcl_FinalizeThread releases; a thread that ends without it
// leaves about a hundred KiB behind, and the bridge starts one thread per scan,
// quarantine run or service session. Every entry point marks the calling thread as
// one that used Tcl, and DllMain releases that thread's Tcl state when it ends
// (DLL_THREAD_DETACH). It runs under the loader lock: Tcl's finalisation there
// takes only Tcl's own locks, and the channel closing it may do waits with a time
// limit once the thread is exiting. Interpreters are used by the thread that made
// them and deleted by it before it ends (the bridge deletes its clones so), so
// none outlives the state it was made with.
//
// Failures: every entry point runs through Entered, so that a panic of Tcl on a thread
// with a memory budget ends at the outermost entry, and nothing reaches that thread's
// Tcl afterwards (TclBudget.h).

#include <windows.h>

#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "TclBudget.h"
#include "TextRule.h"

using qv::tcltext::AnsiToUtf8;
using qv::tcltext::Utf8ToAnsi;

namespace {

using AnsiCmdProc = int(ClientData, Tcl_Interp*, int, const char**);

struct Record {
    enum class Kind { Command, Procedure } kind;
    std::string name;  // fully qualified, UTF-8
    AnsiCmdProc* proc = nullptr;
    ClientData clientData = nullptr;
    std::string args;  // procedures: argument list and body, UTF-8
    std::string body;
    bool database = false;  // a procedure a database defined (TclBudget.h: database memory)
};

struct InterpState {
    std::mutex mutex;                              // guards records and nextSeq
    std::map<unsigned long long, Record> records;  // by creation order
    unsigned long long nextSeq = 1;
    std::string result;  // ANSI copy of the last result read
};

// Interpreter -> state, for the clone of an interpreter owned by another thread.
std::mutex g_statesMutex;
std::unordered_map<Tcl_Interp*, std::shared_ptr<InterpState>> g_states;

// The implementation of the built-in "proc", kept before anyone can rename it.
Tcl_ObjCmdProc* g_builtinProc = nullptr;
std::once_flag g_initOnce;

const char kStateKey[] = "quellivarno::state";

// A thread-local slot, non-null on threads that called into Tcl.
DWORD g_usedSlot = TLS_OUT_OF_INDEXES;

void MarkThreadUsed() {
    if (g_usedSlot != TLS_OUT_OF_INDEXES && !TlsGetValue(g_usedSlot))
        TlsSetValue(g_usedSlot, reinterpret_cast<void*>(1));
}

// Releases Tcl's state of the ending thread, when it used Tcl.
void ReleaseThreadState() {
    if (g_usedSlot == TLS_OUT_OF_INDEXES || !TlsGetValue(g_usedSlot)) return;
    TlsSetValue(g_usedSlot, nullptr);
    // A thread whose Tcl failed leaves its state as it is (TclBudget.h).
    if (qv::tclbudget::ThreadFailed()) return;
    Tcl_FinalizeThread();
}

InterpState* StateOf(Tcl_Interp* interp) {
    return static_cast<InterpState*>(Tcl_GetAssocData(interp, kStateKey, nullptr));
}

std::string Utf8(const char* text) {
    return text ? AnsiToUtf8(std::string(text)) : std::string();
}

// The fully qualified name of the command `name` resolves to, or "" when none.
std::string FullName(Tcl_Interp* interp, const char* utf8Name) {
    Tcl_Command token = Tcl_FindCommand(interp, utf8Name, nullptr, 0);
    if (!token) return std::string();
    Tcl_Obj* obj = Tcl_NewObj();
    Tcl_IncrRefCount(obj);
    Tcl_GetCommandFullName(interp, token, obj);
    std::string full = Tcl_GetString(obj);
    Tcl_DecrRefCount(obj);
    return full;
}

void TraceRecorded(ClientData seqData, Tcl_Interp* interp, const char*, const char* newName, int flags) {
    if ((flags & TCL_INTERP_DESTROYED) || Tcl_InterpDeleted(interp)) return;
    InterpState* state = StateOf(interp);
    if (!state) return;
    const auto seq = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(seqData));
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->records.find(seq);
    if (it == state->records.end()) return;
    if ((flags & TCL_TRACE_DELETE) || !newName || !*newName) {
        state->records.erase(it);
    } else {
        it->second.name = newName;
    }
}

// Adds a record for the command just made under `utf8Name` and follows it.
void Remember(Tcl_Interp* interp, Record record, const char* utf8Name) {
    InterpState* state = StateOf(interp);
    if (!state) return;
    record.name = FullName(interp, utf8Name);
    if (record.name.empty()) return;
    unsigned long long seq;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        seq = state->nextSeq++;
        state->records.emplace(seq, std::move(record));
    }
    Tcl_TraceCommand(interp, utf8Name, TCL_TRACE_RENAME | TCL_TRACE_DELETE, TraceRecorded,
                     reinterpret_cast<ClientData>(static_cast<uintptr_t>(seq)));
}

// --- commands of the string form -------------------------------------------

struct Thunk {
    AnsiCmdProc* proc;
    ClientData clientData;
};

int CallAnsiCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    const Thunk* thunk = static_cast<const Thunk*>(data);
    std::vector<std::string> words(static_cast<size_t>(objc));
    std::vector<const char*> argv(static_cast<size_t>(objc) + 1, nullptr);
    for (int i = 0; i < objc; ++i) {
        int length = 0;
        const char* text = Tcl_GetStringFromObj(objv[i], &length);
        Utf8ToAnsi(text, static_cast<size_t>(length), words[i]);
        argv[i] = words[i].c_str();
    }
    qv::tclbudget::BeginCommand();
    const int code = thunk->proc(thunk->clientData, interp, objc, argv.data());
    qv::tclbudget::EndCommand();
    // Tcl failed within the command (and the command went on): the failure goes on
    // to the outermost call into this DLL, past every Tcl frame.
    if (qv::tclbudget::ThreadFailed()) throw qv::tclbudget::ThreadFailure{};
    return code;
}

void DeleteThunk(ClientData data) {
    delete static_cast<Thunk*>(data);
}

Tcl_Command CreateAnsiCommand(Tcl_Interp* interp, const std::string& utf8Name, AnsiCmdProc* proc,
                              ClientData clientData) {
    Tcl_Command token = Tcl_CreateObjCommand(interp, utf8Name.c_str(), CallAnsiCommand,
                                             new Thunk{proc, clientData}, DeleteThunk);
    if (token) {
        Record record{Record::Kind::Command, {}, proc, clientData, {}, {}};
        Remember(interp, std::move(record), utf8Name.c_str());
    }
    return token;
}

// --- procedures -------------------------------------------------------------

// Compiles a procedure that takes no arguments now: called with one word too many,
// Tcl compiles its body and then refuses the call, running none of it. The
// interpreter's result and error state stay as they were.
void Compile(Tcl_Interp* interp, const std::string& name) {
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_Obj* words[2] = {Tcl_NewStringObj(name.data(), static_cast<int>(name.size())),
                         Tcl_NewStringObj("compile", -1)};
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    Tcl_EvalObjv(interp, 2, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
    Tcl_RestoreInterpState(interp, saved);
}

// "proc name args body" through the built-in implementation, then recorded. A
// procedure a database defines (while what Tcl takes is the database's memory) is
// compiled at once, when it takes no arguments (a group of definitions, which may be
// large), so that what its compiled form takes is the database's too, not that of the
// scripts that call it first.
int DefineProc(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    const int code = g_builtinProc(nullptr, interp, objc, objv);
    if (code == TCL_OK && objc == 4) {
        Record record{Record::Kind::Procedure, {}, nullptr, nullptr, Tcl_GetString(objv[2]),
                      Tcl_GetString(objv[3])};
        record.database = qv::tclbudget::DatabaseMemoryNow();
        const bool compile = record.database;
        Remember(interp, std::move(record), Tcl_GetString(objv[1]));
        int arguments = -1;
        if (compile && Tcl_ListObjLength(nullptr, objv[2], &arguments) == TCL_OK && arguments == 0) {
            const std::string name = FullName(interp, Tcl_GetString(objv[1]));
            if (!name.empty()) Compile(interp, name);
        }
    }
    return code;
}

int RecordingProcCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return DefineProc(interp, objc, objv);
}

int DefineProcFromText(Tcl_Interp* interp, const std::string& name, const std::string& args,
                       const std::string& body) {
    // A procedure in a namespace needs that namespace to exist in a new interpreter.
    const size_t colons = name.rfind("::");
    if (colons != std::string::npos && colons > 2) {
        const std::string ns = name.substr(0, colons);
        if (!Tcl_FindNamespace(interp, ns.c_str(), nullptr, 0)) {
            Tcl_CreateNamespace(interp, ns.c_str(), nullptr, nullptr);
        }
    }
    Tcl_Obj* objv[4] = {Tcl_NewStringObj("proc", -1), Tcl_NewStringObj(name.data(), (int)name.size()),
                        Tcl_NewStringObj(args.data(), (int)args.size()),
                        Tcl_NewStringObj(body.data(), (int)body.size())};
    for (Tcl_Obj* obj : objv) Tcl_IncrRefCount(obj);
    const int code = DefineProc(interp, 4, objv);
    for (Tcl_Obj* obj : objv) Tcl_DecrRefCount(obj);
    return code;
}

// --- interpreters -----------------------------------------------------------

void ForgetState(ClientData data, Tcl_Interp* interp) {
    {
        std::lock_guard<std::mutex> lock(g_statesMutex);
        g_states.erase(interp);  // frees the state unless a clone is reading it
    }
    (void)data;
}

void InitOnce() {
    std::call_once(g_initOnce, [] {
        Tcl_FindExecutable(nullptr);
        qv::tclbudget::InstallPanicProc();
        qv::tclbudget::NoteEngineCommandProc(&CallAnsiCommand);
        // Keep the built-in "proc" from a scratch interpreter.
        Tcl_Interp* scratch = Tcl_CreateInterp();
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfo(scratch, "proc", &info)) g_builtinProc = info.objProc;
        Tcl_DeleteInterp(scratch);
        if (!g_builtinProc) g_builtinProc = Tcl_ProcObjCmd;
    });
}

Tcl_Interp* NewInterp() {
    InitOnce();
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (!interp) return nullptr;
    auto state = std::make_shared<InterpState>();
    {
        std::lock_guard<std::mutex> lock(g_statesMutex);
        g_states[interp] = state;
    }
    Tcl_SetAssocData(interp, kStateKey, ForgetState, state.get());
    Tcl_CreateObjCommand(interp, "proc", RecordingProcCmd, nullptr, nullptr);
    qv::tclbudget::LimitInterp(interp);
    return interp;
}

void SetResultUtf8(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

// Runs an entry point's `body`. Once Tcl failed on this thread (TclBudget.h) nothing
// reaches Tcl: the entry answers `failed()` at once; a failure within `body` ends at
// the outermost entry, which answers `failed()`.
template <typename Body, typename Failed>
auto Entered(Body body, Failed failed) -> decltype(body()) {
    MarkThreadUsed();
    if (qv::tclbudget::ThreadFailed()) return failed();
    const qv::tclbudget::EntryScope entry;
    if (!entry.outermost()) return body();
    try {
        return body();
    } catch (const qv::tclbudget::ThreadFailure&) {
        qv::tclbudget::FreeFailedThreadBlocks();
        return failed();
    }
}

const char* StringResult(Tcl_Interp* interp) {
    InterpState* state = StateOf(interp);
    int length = 0;
    const char* utf8 = Tcl_GetStringFromObj(Tcl_GetObjResult(interp), &length);
    if (!state) return utf8;
    state->result.clear();
    Utf8ToAnsi(utf8, static_cast<size_t>(length), state->result);
    return state->result.c_str();
}

void SetResult(Tcl_Interp* interp, char* text, Tcl_FreeProc* freeProc) {
    if (!interp) return;
    SetResultUtf8(interp, Utf8(text));
    if (text && freeProc != TCL_STATIC && freeProc != TCL_VOLATILE && freeProc != TCL_DYNAMIC) {
        freeProc(text);
    } else if (text && freeProc == TCL_DYNAMIC) {
        Tcl_Free(text);
    }
}

int SplitList(Tcl_Interp* interp, const char* list, int* argcPtr, const char*** argvPtr) {
    if (!list || !argcPtr || !argvPtr) return TCL_ERROR;
    const std::string utf8 = Utf8(list);
    int count = 0;
    const char** words = nullptr;
    if (Tcl_SplitList(interp, utf8.c_str(), &count, &words) != TCL_OK) return TCL_ERROR;
    // One block: the pointer array (with its closing null) followed by the texts.
    std::vector<std::string> ansi(static_cast<size_t>(count));
    size_t textBytes = 0;
    for (int i = 0; i < count; ++i) {
        Utf8ToAnsi(words[i], std::strlen(words[i]), ansi[i]);
        textBytes += ansi[i].size() + 1;
    }
    Tcl_Free(reinterpret_cast<char*>(words));
    const size_t pointerBytes = (static_cast<size_t>(count) + 1) * sizeof(char*);
    char* block = static_cast<char*>(std::malloc(pointerBytes + textBytes));
    if (!block) {
        if (interp) Tcl_SetResult(interp, const_cast<char*>("out of memory"), TCL_STATIC);
        return TCL_ERROR;
    }
    const char** argv = reinterpret_cast<const char**>(block);
    char* cursor = block + pointerBytes;
    for (int i = 0; i < count; ++i) {
        std::memcpy(cursor, ansi[i].c_str(), ansi[i].size() + 1);
        argv[i] = cursor;
        cursor += ansi[i].size() + 1;
    }
    argv[count] = nullptr;
    *argcPtr = count;
    *argvPtr = argv;
    return TCL_OK;
}

Tcl_Interp* CloneInterp(Tcl_Interp* source) {
    std::shared_ptr<InterpState> sourceState;
    {
        std::lock_guard<std::mutex> lock(g_statesMutex);
        auto it = g_states.find(source);
        if (it == g_states.end()) return nullptr;
        sourceState = it->second;
    }
    std::vector<Record> records;
    {
        std::lock_guard<std::mutex> lock(sourceState->mutex);
        records.reserve(sourceState->records.size());
        for (const auto& entry : sourceState->records) records.push_back(entry.second);
    }
    Tcl_Interp* clone = NewInterp();
    if (!clone) return nullptr;
    for (const Record& record : records) {
        if (record.kind == Record::Kind::Command) {
            CreateAnsiCommand(clone, record.name, record.proc, record.clientData);
        } else {
            // A database's procedure stays the database's in the clone.
            const qv::tclbudget::DatabaseMemoryScope memory(record.database ||
                                                            qv::tclbudget::DatabaseMemoryNow());
            DefineProcFromText(clone, record.name, record.args, record.body);
        }
    }
    Tcl_ResetResult(clone);
    return clone;
}

int ProcCmd(Tcl_Interp* interp, int argc, const char* argv[]) {
    if (!interp) return TCL_ERROR;
    InitOnce();
    std::vector<Tcl_Obj*> objv(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const std::string utf8 = Utf8(argv[i]);
        objv[i] = Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size()));
        Tcl_IncrRefCount(objv[i]);
    }
    const int code = DefineProc(interp, argc, objv.data());
    for (Tcl_Obj* obj : objv) Tcl_DecrRefCount(obj);
    return code;
}

int EvalEx(Tcl_Interp* interp, const char* script, int length, int flags) {
    if (!interp) return TCL_ERROR;
    if (!script) script = "";
    const size_t bytes = length > 0 ? static_cast<size_t>(length) : std::strlen(script);
    std::string utf8;
    AnsiToUtf8(script, bytes, utf8);
    std::string stopped;
    if (!qv::tclbudget::BeginEval(interp, stopped)) {
        SetResultUtf8(interp, stopped);
        return TCL_ERROR;
    }
    const int code = Tcl_EvalEx(interp, utf8.data(), static_cast<int>(utf8.size()), flags);
    const bool timedOut = qv::tclbudget::EndEval(interp, stopped);
    if (code == TCL_ERROR && (timedOut || qv::tclbudget::StoppedByBudget(interp, stopped))) {
        SetResultUtf8(interp, stopped);
    } else if (qv::tclbudget::ResultTooLarge(interp, stopped)) {
        // Made into text, it would overflow the stack or the budget within one call.
        SetResultUtf8(interp, stopped);
        return TCL_ERROR;
    }
    return code;
}

}  // namespace

extern "C" {

Tcl_Interp* QvTcl_CreateInterp(void) {
    return Entered([] { return NewInterp(); }, []() -> Tcl_Interp* { return nullptr; });
}

void QvTcl_DeleteInterp(Tcl_Interp* interp) {
    // After a failure the interpreter is left as it is.
    Entered(
        [interp] {
            if (interp) Tcl_DeleteInterp(interp);
        },
        [] {});
}

Tcl_Command QvTcl_CreateCommand(Tcl_Interp* interp, const char* name, AnsiCmdProc* proc,
                                ClientData clientData, void* /*deleteProc*/) {
    return Entered(
        [=]() -> Tcl_Command {
            if (!interp || !name || !proc) return nullptr;
            return CreateAnsiCommand(interp, Utf8(name), proc, clientData);
        },
        []() -> Tcl_Command { return nullptr; });
}

int QvTcl_EvalEx(Tcl_Interp* interp, const char* script, int length, int flags) {
    return Entered([=] { return EvalEx(interp, script, length, flags); }, [] { return TCL_ERROR; });
}

const char* QvTcl_GetStringResult(Tcl_Interp* interp) {
    return Entered([interp] { return StringResult(interp); }, [] { return qv::tclbudget::FailureMessage(); });
}

void QvTcl_SetResult(Tcl_Interp* interp, char* text, Tcl_FreeProc* freeProc) {
    Entered([=] { SetResult(interp, text, freeProc); }, [] {});
}

int QvTcl_SplitList(Tcl_Interp* interp, const char* list, int* argcPtr, const char*** argvPtr) {
    return Entered([=] { return SplitList(interp, list, argcPtr, argvPtr); }, [] { return TCL_ERROR; });
}

void QvTcl_FreeList(const char** argv) {
    std::free(const_cast<char**>(argv));
}

Tcl_Interp* QvTcl_Clone_Interp(Tcl_Interp* source) {
    return Entered([source] { return CloneInterp(source); }, []() -> Tcl_Interp* { return nullptr; });
}

void QvTcl_DeleteClone(Tcl_Interp* clone) {
    Entered(
        [clone] {
            if (clone) Tcl_DeleteInterp(clone);
        },
        [] {});
}

int QvTcl_ProcCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return Entered([=] { return ProcCmd(interp, argc, argv); }, [] { return TCL_ERROR; });
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            g_usedSlot = TlsAlloc();
            qv::tclbudget::InitBudgets();
            break;
        case DLL_THREAD_DETACH:
            ReleaseThreadState();
            qv::tclbudget::LeaveThreadBudget();
            break;
        case DLL_PROCESS_DETACH:
            // At process exit (reserved non-null) other threads are gone without
            // notice and Tcl may be in any state: nothing is released then.
            if (reserved) break;
            // Freed while the process goes on (an installer action lets go of it): the
            // unloading thread's Tcl state goes too, and with the last such thread Tcl
            // unregisters its notifier's window class, which would otherwise outlive
            // this library and stop a later load of it from starting Tcl.
            ReleaseThreadState();
            qv::tclbudget::LeaveThreadBudget();
            if (g_usedSlot != TLS_OUT_OF_INDEXES) TlsFree(g_usedSlot);
            qv::tclbudget::EndBudgets();
            break;
        default:
            break;
    }
    return TRUE;
}

}  // extern "C"
