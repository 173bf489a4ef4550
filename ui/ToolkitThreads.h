// The control toolkit's own thread start, for the threads it runs itself (an
// animation's player, a progress dialog's worker when its host gave it no
// starter of its own). The toolkit knows no engine client: a host whose workers
// must evaluate engine commands hands the progress dialog a starter that starts
// them through its engine client (CProgressThreadDlg::SetDefaultWorkerStarter).
#pragma once

#include <windows.h>

#include <functional>

#include "common/Handle.h"

namespace qv::ui {

// A thread's work: takes one pointer-sized parameter, returns the exit code.
using ThreadProcedure = unsigned (*)(void* parameter);

// Starts a worker and hands back its thread's owner (an empty owner, with the
// cause as last error, when it could not start).
using ThreadStarter = std::function<qv::KernelHandle(ThreadProcedure procedure, void* parameter)>;

// Exit code of a procedure that ended by an exception.
constexpr unsigned kToolkitThreadExceptionExitCode = 574;  // ERROR_UNHANDLED_EXCEPTION

// Starts `procedure` on a new thread (suspended when asked) between
// CoInitializeEx (apartment-threaded) and CoUninitialize; an exception that
// leaves the procedure is logged (common/DiagnosticLog.h) and ends the thread
// with kToolkitThreadExceptionExitCode. An empty owner, with the cause as last
// error, when the thread could not start.
qv::KernelHandle StartToolkitThread(ThreadProcedure procedure, void* parameter, bool suspended = false);

}  // namespace qv::ui
