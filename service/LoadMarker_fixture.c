/* A library that leaves "<its own path>.loaded" beside itself whenever a process loads
   it, so a test sees from outside whether the service (or a program it started) ever
   loaded it. It has the exports the engine's code-loading commands look for. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 16];
        DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcatA(path, ".loaded");
            HANDLE marker = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, NULL);
            if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
        }
    }
    return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
    return S_OK;
}

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) {
    return S_OK;
}

__declspec(dllexport) GUID WINAPI GetCLSID(void) {
    static const GUID id = {0x2f6a1d3c, 0x5b7e, 0x4c81, {0x9a, 0x0d, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c, 0x6d}};
    return id;
}

__declspec(dllexport) void WINAPI GetLspGuid(GUID* guid) {
    static const GUID id = {0x7c1e9b42, 0x3d5a, 0x4f68, {0x8b, 0x2c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c}};
    if (guid) *guid = id;
}
