// Starting threads: every thread of the bridge runs its procedure through
// ThreadTrampoline, which gives the thread its own cell list for CTlsRef values
// (freed when the procedure returns), initialises COM for it and keeps exceptions
// from leaving the thread (an exception that leaves the procedure is logged through
// common/DiagnosticLog.h and ends the thread with kWorkerExceptionExitCode).
//
// The starters hand the caller the thread's owner (qv::KernelHandle): the handle stays
// valid while the caller keeps it, and goes with the owner. This is the one way a
// worker thread starts; a worker that evaluates engine commands starts through its
// engine client's IKYR::StartThread, which starts it here.
#pragma once

#include <windows.h>

#include "bridge/ThreadCells.h"
#include "common/Handle.h"

namespace qv::bridge {

// A thread's work: takes one pointer-sized parameter, returns the exit code.
using WorkerProcedure = unsigned (*)(void* parameter);

// Exit code of a procedure that ended by an exception.
constexpr unsigned kWorkerExceptionExitCode = 574;  // ERROR_UNHANDLED_EXCEPTION

// Made on the heap by a starter, deleted by ThreadTrampoline.
struct ThreadStartRecord {
    WorkerProcedure procedure;
    void* parameter;
    DWORD comFlags;  // concurrency flags of CoInitializeEx
};

// The thread procedure of every bridge thread; `record` is a ThreadStartRecord.
// Runs the procedure between CoInitializeEx and CoUninitialize and frees the
// thread's cells afterwards; returns the procedure's result.
DWORD WINAPI ThreadTrampoline(void* record);

// Starts `procedure` (COM apartment-threaded) on a new thread at normal priority
// with the default stack. Returns the thread's owner and, when `threadId` is not
// null, the thread id; an empty owner with the cause as last error.
KernelHandle CreateWorkerThread(WorkerProcedure procedure, void* parameter, DWORD* threadId = nullptr);

// Per-thread values (the cells behind CTlsRef) that the calling thread makes while
// the scope lives are freed when it ends, for a thread that serves one job after
// another: each job's values go with the job instead of with the thread.
class ThreadCellScope {
  public:
    ThreadCellScope();
    ~ThreadCellScope();
    ThreadCellScope(const ThreadCellScope&) = delete;
    ThreadCellScope& operator=(const ThreadCellScope&) = delete;

    // Leaves the values made so far allocated (something that outlives the scope
    // still reads them).
    void Keep() { own_.cells.clear(); }

  private:
    ThreadCellList own_;
    ThreadCellList* previous_;
};

// As CreateWorkerThread with the given security attributes, stack size, creation
// flags (CREATE_SUSPENDED, STACK_SIZE_PARAM_IS_A_RESERVATION; others are refused
// with ERROR_INVALID_PARAMETER) and COM flags. The thread runs at normal priority.
KernelHandle CreateWorkerThreadEx(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, WorkerProcedure procedure,
                                  void* parameter, DWORD creationFlags, DWORD* threadId, DWORD comFlags);

}  // namespace qv::bridge
