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

}  // namespace qv::framework
