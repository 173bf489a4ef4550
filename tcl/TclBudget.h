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
// for a command whose words ask for more than is left (string repeat, lrepeat,
// format, binary format), the command fails with the budget's message. A script that
// goes on after such failures stops at the next check of a command limit whose handler
// lets it go on only while the budget lasts (Tcl's limit errors cannot be caught by
// the script); Tcl_EvalEx then answers with the budget's message. Between two checks
// one command runs: growth by doubling overshoots the budget at most twofold.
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
// Leaves the calling thread's budget (at the thread's end).
void LeaveThreadBudget();
// At process attach: the slot that holds each thread's budget.
void InitBudgets();

}  // namespace qv::tclbudget
