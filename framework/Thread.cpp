#include "framework/Thread.h"

namespace qv::framework {

bool WaitServingSentMessages(HANDLE object, DWORD limitMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const ULONGLONG spent = GetTickCount64() - start;
        if (spent >= limitMs) return WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
        const DWORD woken =
            MsgWaitForMultipleObjects(1, &object, FALSE, static_cast<DWORD>(limitMs - spent), QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) return true;
        if (woken != WAIT_OBJECT_0 + 1) return WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
        // Delivers the sent messages; nothing posted is taken off the queue.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace qv::framework
