// Quellivarno.Srv.exe: the engine host service. Started by the service control
// manager it runs as a service; started any other way it runs as a console program
// that serves clients until it receives WM_QUIT. The switch "-console" selects
// console mode at once (without first asking for the service control manager,
// which takes a while to refuse a program it did not start); in console mode
// "-ready <name>" names an event the program sets once clients can connect, and
// "-session-idle-ms <n>" sets how long a session must be silent before it gives way
// to a waiting client when every place is taken, "-session-memory-mib <n>" the
// memory budget of each session's scripts, "-call-time-ms <n>" how long the
// scripts of one call may run, "-session-failures <n>" how often one user's
// sessions may fail before that user is no longer served, and "-engines-per-user <n>"
// how many sessions with an engine one user may hold.
//
// A stop asks every session to close, waits for them once, at most kStopGraceMs,
// and then ends the process whether or not they have ended.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/Handle.h"
#include "service/KYRService.h"

namespace {

using qv::service::KYRServiceModule;

// Stops the module and ends the process as its state allows: returns when
// everything has ended; sessions still running after the grace end with the
// process, which then ends at once (their engines are not unloaded).
void StopAndEnd(KYRServiceModule& module) {
    const bool ended = module.Stop(qv::service::kStopGraceMs);
    module.Report(SERVICE_STOPPED);
    if (!ended) {
        OutputDebugStringA("Quellivarno.Srv: sessions still run after the stop's grace; the process ends\n");
        TerminateProcess(GetCurrentProcess(), 0);
    }
}

DWORD WINAPI ServiceCtrlHandler(DWORD control, DWORD, void*, void* context) {
    auto* module = static_cast<KYRServiceModule*>(context);
    try {
        switch (control) {
            case SERVICE_CONTROL_STOP:
                // The waiting happens in ServiceMain, outside this handler.
                if (module->state() != SERVICE_STOP_PENDING) module->Report(SERVICE_STOP_PENDING);
                module->RequestStop();
                return NO_ERROR;
            case SERVICE_CONTROL_PAUSE:
                module->Report(SERVICE_PAUSE_PENDING);
                module->Pause();
                module->Report(SERVICE_PAUSED);
                return NO_ERROR;
            case SERVICE_CONTROL_CONTINUE:
                module->Report(SERVICE_CONTINUE_PENDING);
                module->Continue();
                module->Report(SERVICE_RUNNING);
                return NO_ERROR;
            case SERVICE_CONTROL_INTERROGATE:
                // The control manager expects success here even from a service
                // that has nothing to add: report the state again.
                module->Report(module->state());
                return NO_ERROR;
            default:
                return ERROR_CALL_NOT_IMPLEMENTED;
        }
    } catch (...) {
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD argc, char** argv) {
    try {
        // Lives until the process ends: the dispatcher returns once STOPPED is reported.
        static KYRServiceModule* module = new KYRServiceModule();
        SERVICE_STATUS_HANDLE handle =
            RegisterServiceCtrlHandlerExA(argc > 0 ? argv[0] : "", &ServiceCtrlHandler, module);
        if (!handle) return;
        module->SetStatusHandle(handle);
        module->Report(SERVICE_START_PENDING);
        if (const DWORD error = module->StartListener()) {
            module->Report(SERVICE_STOPPED, error);
            return;
        }
        module->Report(SERVICE_RUNNING);
        module->WaitForStopRequest();
        StopAndEnd(*module);
    } catch (...) {
    }
}

// The value after the switch `name`, or null.
const char* SwitchValue(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return nullptr;
}

int RunConsole(int argc, char** argv) {
    // The message queue exists before the first client can connect, so a WM_QUIT
    // posted to this thread from then on is never lost.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // Deleted only once everything has ended (StopAndEnd ends the process otherwise).
    auto* module = new KYRServiceModule();
    if (const char* ready = SwitchValue(argc, argv, "-ready"))
        module->SetReadyEvent(qv::KernelHandle(OpenEventA(EVENT_MODIFY_STATE, FALSE, ready)));
    if (const char* idle = SwitchValue(argc, argv, "-session-idle-ms"))
        module->SetSessionIdleMs(static_cast<DWORD>(std::strtoul(idle, nullptr, 10)));
    if (const char* memory = SwitchValue(argc, argv, "-session-memory-mib"))
        module->SetSessionMemory(static_cast<long long>(std::strtoul(memory, nullptr, 10)) << 20);
    if (const char* call = SwitchValue(argc, argv, "-call-time-ms"))
        module->SetCallTime(static_cast<DWORD>(std::strtoul(call, nullptr, 10)));
    if (const char* failures = SwitchValue(argc, argv, "-session-failures"))
        module->SetSessionFailuresPerUser(static_cast<int>(std::strtoul(failures, nullptr, 10)));
    if (const char* engines = SwitchValue(argc, argv, "-engines-per-user"))
        module->SetEnginesPerUser(static_cast<int>(std::strtoul(engines, nullptr, 10)));
    if (module->StartListener() != ERROR_SUCCESS) return 1;
    module->Report(SERVICE_RUNNING);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    module->Report(SERVICE_STOP_PENDING);
    StopAndEnd(*module);
    delete module;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-console") == 0) return RunConsole(argc, argv);
    char empty[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{empty, &ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return RunConsole(argc, argv);
    }
    return 0;
}
