// The interface of the project's TCL.dll, as every module of the system sees it.
//
// TCL.dll is a static Tcl 8.6 behind twenty-two entry points: seven of Tcl's standard
// interface and fifteen extensions (clone an interpreter for another thread, delete
// a clone, free a split list, call the implementation of "proc" directly, and the
// eleven of memory budgets, which also bound a call's time and contain Tcl's failures).
//
// Text rule: every text that crosses these functions is 8-bit ANSI, and byte b is
// the Tcl character U+00b, both ways (scripts, command names, command words,
// results and list elements). A path keeps every byte through Tcl, even through
// `string tolower`.
//
// Clones: a clone holds every command (with its client data) and every procedure
// that its source interpreter had when it was cloned. It is built from records
// that TCL.dll keeps of each command created and each procedure defined through
// it; the source interpreter itself is never read, so its own thread may be
// running it meanwhile. Global variables are NOT copied into a clone: scripts keep
// shared state in engine variables or procedures.
//
// Threads: an interpreter (main or clone) is used by the thread that created it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Tcl_Interp Tcl_Interp;
typedef struct Tcl_Command_* Tcl_Command;
typedef void* ClientData;

// The string form of a command procedure: client data, interpreter, word count, words.
typedef int(Tcl_CmdProc)(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);
typedef void(Tcl_FreeProc)(char* blockPtr);

#define TCL_OK 0
#define TCL_ERROR 1
#define TCL_RETURN 2
#define TCL_BREAK 3
#define TCL_CONTINUE 4

// Result ownership for Tcl_SetResult: constant text, or a text the library copies
// at once. Any other function (such as the C run time's free) is called with the
// text after the library has copied it.
#define TCL_STATIC ((Tcl_FreeProc*)0)
#define TCL_VOLATILE ((Tcl_FreeProc*)1)

// Plain declarations, not dllimport: a module links either TCL.dll's import library
// or, as the engine library does, the entry points of TclBinding.h that bind TCL.dll
// at run time.
#define QV_TCL_API

// A new interpreter with Tcl's built-in commands ("proc", "rename", ...) and the call
// of an "unknown" command for undefined names. No library scripts are read.
QV_TCL_API Tcl_Interp* Tcl_CreateInterp(void);
QV_TCL_API void Tcl_DeleteInterp(Tcl_Interp* interp);

// Creates (or replaces) the command `name`. No delete procedure is supported.
QV_TCL_API Tcl_Command Tcl_CreateCommand(Tcl_Interp* interp, const char* name, Tcl_CmdProc* proc,
                                         ClientData clientData, void* deleteProc);

// Evaluates `length` bytes of `script`; a length of 0 (or -1) evaluates the whole
// text up to its NUL. Returns the completion code (TCL_OK, TCL_ERROR, ...).
QV_TCL_API int Tcl_EvalEx(Tcl_Interp* interp, const char* script, int length, int flags);

// The result text; valid until the next call on this interpreter: copy it at once.
QV_TCL_API const char* Tcl_GetStringResult(Tcl_Interp* interp);
QV_TCL_API void Tcl_SetResult(Tcl_Interp* interp, char* text, Tcl_FreeProc* freeProc);

// Splits a list into one allocated block of words; release it with Tcl_FreeList.
QV_TCL_API int Tcl_SplitList(Tcl_Interp* interp, const char* list, int* argcPtr, const char*** argvPtr);
QV_TCL_API void Tcl_FreeList(const char** argv);

// A new interpreter for the calling thread holding every command and procedure
// that `source` has now (see "Clones" above); 0 when it cannot be made.
QV_TCL_API Tcl_Interp* Tcl_Clone_Interp(Tcl_Interp* source);
QV_TCL_API void Tcl_DeleteClone(Tcl_Interp* clone);

// The implementation of "proc": argv is "proc", name, argument list, body.
QV_TCL_API int Tcl_ProcCmd(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Memory budgets: how much the scripts of one group of threads (an engine service
// session with its workers) may add to the process. The heap TCL.dll takes on a
// thread that joined a budget, less what it gives back there, counts against it.
// An interpreter made or cloned on such a thread checks its budget every hundred
// commands; once the budget is used up, its scripts fail (a script cannot catch
// that) and Tcl_EvalEx answers TCL_ERROR with a text that says so. Threads without a
// budget are not affected.
typedef struct Tcl_MemoryBudget Tcl_MemoryBudget;
// A budget of `limit` bytes, held once by the caller; 0 when it cannot be made.
QV_TCL_API Tcl_MemoryBudget* Tcl_CreateMemoryBudget(long long limit);
// Lets go of the caller's hold; the budget goes once no thread or interpreter holds it.
QV_TCL_API void Tcl_ReleaseMemoryBudget(Tcl_MemoryBudget* budget);
// The calling thread joins the budget (0: leaves its budget). A thread that ends leaves it.
QV_TCL_API void Tcl_JoinMemoryBudget(Tcl_MemoryBudget* budget);
// What the budget's threads use now, in bytes.
QV_TCL_API long long Tcl_MemoryBudgetUsed(Tcl_MemoryBudget* budget);
// The longest the scripts of one call (the outermost Tcl_EvalEx on a budget's thread)
// may run, in ms; 0: no limit. Time in commands made through Tcl_CreateCommand does not
// count (what they evaluate does). A call out of time answers TCL_ERROR with a text
// that says so; a script cannot catch it.
QV_TCL_API void Tcl_SetCallTimeLimit(Tcl_MemoryBudget* budget, unsigned milliseconds);
// Stops every script of the budget's interpreters at once (from any thread): what runs
// answers TCL_ERROR, and they run nothing more.
QV_TCL_API void Tcl_CancelMemoryBudget(Tcl_MemoryBudget* budget);
// The databases a host vouched for (its own, signed by their publisher) are evaluated
// outside the budget: what Tcl takes on a budget's thread while Tcl_SetDatabaseMemory
// is on counts against the budget's memory for databases (`limit` bytes; 0, the
// default: none, and such memory counts against the budget as any other), and stays
// the databases' when it is freed or grown later (so it never makes room in the
// budget). Checked as the budget is; once used up, the database's scripts fail.
QV_TCL_API void Tcl_SetDatabaseMemoryLimit(Tcl_MemoryBudget* budget, long long limit);
// What the budget's databases hold now, in bytes.
QV_TCL_API long long Tcl_DatabaseMemoryUsed(Tcl_MemoryBudget* budget);
// Turns the calling thread's database memory on (1) or off (0); answers what it was.
QV_TCL_API int Tcl_SetDatabaseMemory(int on);
// 1 once Tcl failed on the calling thread (a panic: an allocation it could not make, a
// value longer than it can hold) while the thread had a budget: the call it failed in
// answered TCL_ERROR with a text that says so, the budget counts as used up, and every
// later call on the thread answers TCL_ERROR, or nothing, at once. The thread's
// interpreters are left as they are (what they hold stays taken) and must not be used
// again; a thread that serves one session after another should end. A panic anywhere
// else ends the process, as Tcl's own does.
QV_TCL_API int Tcl_ThreadFailed(void);
// 1 once Tcl failed so on any thread of the budget.
QV_TCL_API int Tcl_MemoryBudgetFailed(Tcl_MemoryBudget* budget);

#ifdef __cplusplus
}
#endif
