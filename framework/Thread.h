// Waiting for a thread (or any object) from a window's thread. Worker threads
// start through qv::bridge::CreateWorkerThread (bridge/ThreadStart.h).
#pragma once

#include <windows.h>

#include "framework/Handle.h"

namespace qv::framework {

// Waits up to `limitMs` for `object` (a thread, say) while serving the messages
// other threads send to this one, so a worker that sends to a window of this
// thread can still end. Posted messages stay queued. True when the object was
// signalled in time.
bool WaitServingSentMessages(HANDLE object, DWORD limitMs);

}  // namespace qv::framework
