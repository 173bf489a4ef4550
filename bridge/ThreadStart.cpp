#include "bridge/ThreadStart.h"

#include <objbase.h>

#include <new>

#include "bridge/ThreadCells.h"
#include "bridge/TlsRef.h"
#include "common/DiagnosticLog.h"

namespace qv::bridge {

DWORD WINAPI ThreadTrampoline(void* recordPointer) {
    auto* record = static_cast<ThreadStartRecord*>(recordPointer);
    // Every per-thread value made on this thread is freed with it.
    ThreadCellScope cells;
    const HRESULT com = CoInitializeEx(nullptr, record->comFlags);
    unsigned result;
    try {
        result = record->procedure(record->parameter);
    } catch (...) {
        diag::LogCurrentException("worker thread");
        result = kWorkerExceptionExitCode;
    }
    delete record;
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}

ThreadCellScope::ThreadCellScope() : previous_(InstallThreadCellList(&own_)) {}

ThreadCellScope::~ThreadCellScope() {
    FreeThreadCells(own_);
    RestoreThreadCellList(previous_);
}

KernelHandle CreateWorkerThreadEx(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, WorkerProcedure procedure,
                                  void* parameter, DWORD creationFlags, DWORD* threadId, DWORD comFlags) {
    if (!procedure || (creationFlags & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    auto* record = new (std::nothrow) ThreadStartRecord{procedure, parameter, comFlags};
    if (!record) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    DWORD id = 0;
    KernelHandle thread(CreateThread(security, stackSize, &ThreadTrampoline, record, creationFlags, &id));
    if (!thread) {
        const DWORD error = GetLastError();
        delete record;
        SetLastError(error);
        return {};
    }
    if (threadId) *threadId = id;
    return thread;
}

KernelHandle CreateWorkerThread(WorkerProcedure procedure, void* parameter, DWORD* threadId) {
    return CreateWorkerThreadEx(nullptr, 0, procedure, parameter, 0, threadId, COINIT_APARTMENTTHREADED);
}

}  // namespace qv::bridge
