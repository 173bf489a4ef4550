#include "framework/Thread.h"

#include <process.h>

#include <memory>

#include "framework/Log.h"

namespace qv::framework {
namespace {

struct StartRecord {
    ThreadProcedure procedure;
    void* parameter;
};

unsigned __stdcall ThreadEntry(void* raw) {
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(raw));
    try {
        return record->procedure(record->parameter);
    } catch (...) {
        LogCurrentException("thread entry");
        return kThreadExceptionExitCode;
    }
}

}  // namespace

KernelHandle BeginThread(ThreadProcedure procedure, void* parameter, int priority, unsigned stackSize,
                         DWORD creationFlags, DWORD* threadId) {
    auto record = std::make_unique<StartRecord>(StartRecord{procedure, parameter});
    unsigned id = 0;
    bool runNow = !(creationFlags & CREATE_SUSPENDED);
    uintptr_t raw =
        _beginthreadex(nullptr, stackSize, ThreadEntry, record.get(), creationFlags | CREATE_SUSPENDED, &id);
    if (!raw) return KernelHandle();
    record.release();  // the thread owns it now
    KernelHandle thread(reinterpret_cast<HANDLE>(raw));
    if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(thread.get(), priority);
    if (runNow) ResumeThread(thread.get());
    if (threadId) *threadId = id;
    return thread;
}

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
