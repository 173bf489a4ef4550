/* A provider library for the installation tests: its provider id, nothing more. */
#include <windows.h>

__declspec(dllexport) void WINAPI GetLspGuid(GUID* guid) {
    static const GUID kProvider = {
        0x5a1e7c3d, 0x2b4f, 0x4e61, {0x9c, 0x0d, 0x71, 0x3a, 0x8e, 0x52, 0x46, 0xb9}};
    *guid = kProvider;
}
