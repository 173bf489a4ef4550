// Memory budgets inside TCL.dll (see Tcl_CreateMemoryBudget in TclApi.h).
//
// What counts: the heap that TCL.dll draws on a thread that has joined a budget,
// less the heap it gives back there. Tcl takes its memory from the process heap
// (HeapAlloc, HeapReAlloc, HeapFree: its big blocks, the blocks it cuts small ones
// from, its objects); once the first budget exists, this DLL's own imports of those
// three functions go through counting versions. Memory taken from Tcl's caches of
// freed blocks costs nothing new, so a budget bounds what its threads add to the
// process, not what they hold.
//
// Where it acts: every interpreter made on a thread with a budget (NewInterp) checks
// it before every command it runs (a command trace): once the budget is used up, and
// for a command that grows a value whose words say it may take more than is left
// (the sizing table of TclBudget.cpp: string repeat, lrepeat, format, string map,
// regsub, join, split, append, lappend, dict set, array set, ..., and every engine
// command, for the copy of its words it is given), the command fails
// with the budget's message. A script that goes on after such failures stops at the
// next check of a command limit whose handler lets it go on only while the budget
// lasts and no command of the call was refused for its size (Tcl's limit errors cannot be caught by
// the script); Tcl_EvalEx then answers with the budget's message. Between two checks
// one command runs: growth by doubling overshoots the budget at most twofold.
//
// A budget also bounds each call's time: the outermost evaluation on a thread starts a
// clock that runs while scripts run and stops while an engine command (one created
// through this DLL's Tcl_CreateCommand) runs, except for scripts that command
// evaluates. A time limit of the interpreter whose handler extends it while the
// call's scripts have time left stops the call (uncatchably) once they have none. A
// cancelled budget stops every one of its interpreters at once (Tcl_CancelEval) and
// they run nothing more.
#pragma once

#include <tcl.h>

#include <string>

struct Tcl_MemoryBudget;

namespace qv::tclbudget {

inline constexpr int kBudgetCheckCommands = 100;

// The calling thread's budget, or null.
Tcl_MemoryBudget* ThreadBudget();
// Gives the interpreter the command limit of the calling thread's budget, if it has
// one (the interpreter keeps a reference).
void LimitInterp(Tcl_Interp* interp);
// True when `interp` stopped because its budget is used up; then `message` says so.
bool StoppedByBudget(Tcl_Interp* interp, std::string& message);
// True when the text of the interpreter's result would nest too deep to be made on
// the thread's stack, or take more than is left of its budget; then `message` says so.
bool ResultTooLarge(Tcl_Interp* interp, std::string& message);
// Around each evaluation through this DLL: BeginEval starts the clock of a call (the
// outermost evaluation on the thread) and answers false, with why, when the
// interpreter's budget was cancelled; EndEval answers true, with the message, when the
// call's time ran out. BeginCommand/EndCommand: around each engine command, whose time
// does not count.
bool BeginEval(Tcl_Interp* interp, std::string& refused);
bool EndEval(Tcl_Interp* interp, std::string& message);
void BeginCommand();
void EndCommand();
// Names the implementation behind every engine command (once, before any interpreter):
// the check before such a command counts the copy of its words the command is given.
void NoteEngineCommandProc(Tcl_ObjCmdProc* proc);
// Leaves the calling thread's budget (at the thread's end).
void LeaveThreadBudget();

// True while what the calling thread takes is its databases' memory
// (Tcl_SetDatabaseMemory on, and its budget has such memory).
bool DatabaseMemoryNow();
// Turns the calling thread's database memory on or off for the scope's length.
class DatabaseMemoryScope {
  public:
    explicit DatabaseMemoryScope(bool on);
    ~DatabaseMemoryScope();
    DatabaseMemoryScope(const DatabaseMemoryScope&) = delete;
    DatabaseMemoryScope& operator=(const DatabaseMemoryScope&) = delete;

  private:
    bool was_;
};

// Failures. Tcl cannot go on after a panic (an allocation it cannot make, a value
// longer than it can hold): by default the process ends. On a thread with a budget,
// within a call into this DLL (EntryScope), the panic is thrown as ThreadFailure to
// the outermost such call instead, which answers an error (FailureMessage): the
// budget counts as used up from then on and is cancelled, and the thread's Tcl is
// never used again: every later call on it answers an error at once, and its
// interpreters and the rest of its Tcl state are left as they are (their memory stays
// taken) and not released when the thread ends. On such a thread the counting heap
// functions also refuse a block of kRefusableBytes or more, new or grown, that would take the budget
// beyond kFailureFactor times its limit (its databases' memory beyond that limit and
// the budget's), so no one command can take the process far beyond what a session may
// hold. (The factor leaves room for the words of a command that the checks before each
// command refuse cleanly, such as a list expanded into a million words.)
struct ThreadFailure {};
inline constexpr long long kRefusableBytes = 1ll << 20;
inline constexpr long long kFailureFactor = 3;

// Marks a call into this DLL from outside Tcl for the length of the call.
class EntryScope {
  public:
    EntryScope();
    ~EntryScope();
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;
    bool outermost() const { return outermost_; }

  private:
    bool outermost_;
};
// True once the calling thread's Tcl failed.
bool ThreadFailed();
// On a thread whose Tcl failed, once the failure reached its outermost call: frees
// the large blocks (values, the arrays of lists) its Tcl took and holds, which nothing
// but that thread's Tcl refers to; what its Tcl made of smaller pieces stays taken.
void FreeFailedThreadBlocks();
// Why it failed (for the thread that failed).
const char* FailureMessage();
// Makes Tcl's panics go through the failure rule above (once, before any interpreter).
void InstallPanicProc();
// At process attach: the slot that holds each thread's budget.
void InitBudgets();
// Frees the slot again when the library is unloaded while the process goes on.
void EndBudgets();

}  // namespace qv::tclbudget
