#include "ui/ToolkitThreads.h"

#include <objbase.h>

#include <new>

#include "common/DiagnosticLog.h"

namespace qv::ui {
namespace {

struct Start {
    ThreadProcedure procedure;
    void* parameter;
};

DWORD WINAPI Trampoline(void* startPointer) {
    const Start start = *static_cast<Start*>(startPointer);
    delete static_cast<Start*>(startPointer);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    unsigned result;
    try {
        result = start.procedure(start.parameter);
    } catch (...) {
        qv::diag::LogCurrentException("toolkit thread");
        result = kToolkitThreadExceptionExitCode;
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}

}  // namespace

qv::KernelHandle StartToolkitThread(ThreadProcedure procedure, void* parameter, bool suspended) {
    if (!procedure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    auto* start = new (std::nothrow) Start{procedure, parameter};
    if (!start) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    qv::KernelHandle thread(
        CreateThread(nullptr, 0, &Trampoline, start, suspended ? CREATE_SUSPENDED : 0, nullptr));
    if (!thread) {
        const DWORD error = GetLastError();
        delete start;
        SetLastError(error);
    }
    return thread;
}

}  // namespace qv::ui
