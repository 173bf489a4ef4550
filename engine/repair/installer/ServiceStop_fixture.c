/* A service for the installer's service stop, run by the service control manager:
 *   service_stop_fixture lingers|hangs <events>
 * <events> names three events the test made: "<events>.running", set once the service
 * reports that it runs; "<events>.stopped", set once it has answered the stop control
 * (as described below); "<events>.release", which ends the process (exit code 0)
 * whenever it is set.
 *   lingers  On the stop control it reports its stopped state, and its process stays
 *            until released: a service whose process outlives its stopped state.
 *            "stopped" is set once the stopped state is reported.
 *   hangs    It takes the stop control, reports that it is stopping and never stops.
 *            "stopped" is set before the stop control returns to its sender.
 * Either way the process ends by itself after 5 minutes (exit code 1); 100 on wrong
 * arguments or events. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static SERVICE_STATUS_HANDLE status_handle;
static HANDLE stop_requested, running, stopped, release;
static int lingers;

static void Report(DWORD state) {
    SERVICE_STATUS status = {0};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = state == SERVICE_STOP_PENDING ? 60000 : 0;
    SetServiceStatus(status_handle, &status);
}

static DWORD WINAPI Handler(DWORD control, DWORD type, void* data, void* context) {
    (void)type;
    (void)data;
    (void)context;
    if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
    if (control != SERVICE_CONTROL_STOP) return ERROR_CALL_NOT_IMPLEMENTED;
    Report(SERVICE_STOP_PENDING);
    /* Hanging, it has answered by now: before the stop control returns to its sender. */
    if (!lingers) SetEvent(stopped);
    SetEvent(stop_requested);
    return NO_ERROR;
}

static void WINAPI ServiceMain(DWORD argc, char** argv) {
    status_handle = RegisterServiceCtrlHandlerExA(argc > 0 ? argv[0] : "", Handler, NULL);
    if (!status_handle) return;
    Report(SERVICE_RUNNING);
    SetEvent(running);
    WaitForSingleObject(stop_requested, INFINITE);
    if (!lingers) {
        WaitForSingleObject(release, INFINITE); /* never stops; the process ends once released */
        return;
    }
    Report(SERVICE_STOPPED); /* the dispatcher returns; the process stays until released */
    SetEvent(stopped);
}

/* Ends the process once released, whatever the service's state. */
static DWORD WINAPI Releaser(void* unused) {
    (void)unused;
    ExitProcess(WaitForSingleObject(release, 300000) == WAIT_OBJECT_0 ? 0 : 1);
    return 0;
}

static HANDLE OpenNamed(const char* events, const char* suffix, DWORD access) {
    char name[MAX_PATH];
    if (snprintf(name, sizeof name, "%s.%s", events, suffix) >= (int)sizeof name) return NULL;
    return OpenEventA(access, FALSE, name);
}

int main(int argc, char** argv) {
    char empty[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{empty, ServiceMain}, {NULL, NULL}};
    if (argc != 3 || (strcmp(argv[1], "lingers") != 0 && strcmp(argv[1], "hangs") != 0)) return 100;
    lingers = strcmp(argv[1], "lingers") == 0;
    stop_requested = CreateEventA(NULL, TRUE, FALSE, NULL);
    running = OpenNamed(argv[2], "running", EVENT_MODIFY_STATE);
    stopped = OpenNamed(argv[2], "stopped", EVENT_MODIFY_STATE);
    release = OpenNamed(argv[2], "release", SYNCHRONIZE);
    if (!stop_requested || !running || !stopped || !release || !CreateThread(NULL, 0, Releaser, NULL, 0, NULL))
        return 100;
    if (!StartServiceCtrlDispatcherA(table)) return 100;
    /* The dispatcher returns once the service has stopped; the process lingers. */
    WaitForSingleObject(release, INFINITE);
    return 0;
}
