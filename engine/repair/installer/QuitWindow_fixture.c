/* A window of a given title in a process of its own, for the installer's quit
 * request: quit_window_fixture <title> <ready event> <stop event> [quits].
 * It sets the ready event once the window exists and answers messages until
 * the stop event is set (at most 30 s). The exit code counts the quit requests
 * (WM_USER + 5), WM_CLOSE and WM_QUIT that reached it. With "quits" it ends at
 * the first quit request, as the program does, its exit code the count so far. */
#include <string.h>
#include <windows.h>

static int received = 0;
static int quits = 0;

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_USER + 5 || message == WM_CLOSE) {
        ++received;
        if (quits && message == WM_USER + 5) ExitProcess((UINT)received);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 100;
    quits = argc == 5 && strcmp(argv[4], "quits") == 0;
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "QvQuitWindowFixture";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("QvQuitWindowFixture", argv[1], WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!window || !ready || !stop) return 101;
    SetEvent(ready);
    const DWORD end = GetTickCount() + 30000;
    for (;;) {
        const DWORD now = GetTickCount();
        if ((LONG)(end - now) <= 0) break;
        const DWORD waited = MsgWaitForMultipleObjects(1, &stop, FALSE, end - now, QS_ALLINPUT);
        if (waited != WAIT_OBJECT_0 + 1) break;
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return received + 1;
            DispatchMessageA(&message);
        }
    }
    DestroyWindow(window);
    return received;
}
