/* A component library for the tests of the component calls: DllRegisterServer sets the
   value "Registered" of HKEY_CURRENT_USER\Software\Quellivarno Tests\Component\<id of the
   calling process> (test programs running at once each see their own), and
   GetCLSID answers {6B3F1C2A-9D4E-4F70-8A15-2C3D4E5F6071}. Built a second time
   without GetCLSID. Loading it sets the variable QV_COMPONENT_FIXTURE_LOADED of the
   loading process, so a test sees whether it was loaded at all. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableA("QV_COMPONENT_FIXTURE_LOADED", "1");
    return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
    HKEY key;
    DWORD one = 1;
    char name[64];
    wsprintfA(name, "Software\\Quellivarno Tests\\Component\\%lu", GetCurrentProcessId());
    if (RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, NULL, 0,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return E_FAIL;
    RegSetValueExA(key, "Registered", 0, REG_DWORD, (const BYTE*)&one, sizeof(one));
    RegCloseKey(key);
    return S_OK;
}

#ifndef FIXTURE_WITHOUT_CLASS_ID
__declspec(dllexport) GUID WINAPI GetCLSID(void) {
    static const GUID id = {0x6b3f1c2a, 0x9d4e, 0x4f70, {0x8a, 0x15, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71}};
    return id;
}
#endif
