// The framework's thread start. The thread runs `procedure(parameter)` inside
// the framework's exception boundary: an exception that leaves the procedure
// is logged (framework/Log.h) and the thread ends with exit code
// kThreadExceptionExitCode.
#pragma once

#include <windows.h>

#include "framework/Handle.h"

namespace qv::framework {

using ThreadProcedure = unsigned (*)(void* parameter);

constexpr DWORD kThreadExceptionExitCode = 0xE0000001;

// Starts a thread of the C run time (normal priority, default stack, running at
// once unless `creationFlags` holds CREATE_SUSPENDED). Returns its handle (empty
// on failure, with the last error set); `threadId` receives its id when given.
KernelHandle BeginThread(ThreadProcedure procedure, void* parameter, int priority = THREAD_PRIORITY_NORMAL,
                         unsigned stackSize = 0, DWORD creationFlags = 0, DWORD* threadId = nullptr);

// Waits up to `limitMs` for `object` (a thread, say) while serving the messages
// other threads send to this one, so a worker that sends to a window of this
// thread can still end. Posted messages stay queued. True when the object was
// signalled in time.
bool WaitServingSentMessages(HANDLE object, DWORD limitMs);

}  // namespace qv::framework
