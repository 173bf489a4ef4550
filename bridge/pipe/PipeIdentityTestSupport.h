// For the tests of whom the program talks to: an administrator's value that names a
// service program (PipeProcess.h) for the lifetime of the object.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "bridge/pipe/PipeProcess.h"
#include "common/Handle.h"
#include "common/PathIdentity.h"

namespace qv::pipe::testing {

// Takes away every value of HKEY_LOCAL_MACHINE\`keyPath` that names `program`'s file
// (by what the file is, whatever the value's spelling of it).
inline void RemoveValuesNamingFile(const wchar_t* keyPath, const std::wstring& program) {
    RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive()) !=
        ERROR_SUCCESS)
        return;
    for (DWORD index = 0;;) {
        wchar_t name[256];
        DWORD name_length = 256;
        wchar_t data[1024];
        DWORD data_length = sizeof data - sizeof *data;
        DWORD type = 0;
        const LONG error = RegEnumValueW(key.get(), index, name, &name_length, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &data_length);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error == ERROR_SUCCESS && type == REG_SZ) {
            data[data_length / sizeof *data] = 0;
            if (SameFile(data, program) && RegDeleteValueW(key.get(), name) == ERROR_SUCCESS) continue;
        }
        ++index;
    }
}

class NamedServer {
  public:
    explicit NamedServer(const std::wstring& program) {
        static std::atomic<int> count{0};
        name_ =
            L"pipe test server " + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(count++);
        RegKey key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNamedServersKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            key.Receive(), nullptr) == ERROR_SUCCESS)
            RegSetValueExW(key.get(), name_.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(program.c_str()),
                           DWORD((program.size() + 1) * sizeof(wchar_t)));
    }
    ~NamedServer() {
        RegKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNamedServersKey, 0, KEY_SET_VALUE, key.Receive()) ==
            ERROR_SUCCESS)
            RegDeleteValueW(key.get(), name_.c_str());
    }
    NamedServer(const NamedServer&) = delete;
    NamedServer& operator=(const NamedServer&) = delete;

    // Takes away every value that names `program`'s file: those a run of the test that
    // was ended before its NamedServer went (a timeout, a crash) left behind, which
    // would keep the program named as a server in every later run.
    static void RemoveLeftovers(const std::wstring& program) {
        RemoveValuesNamingFile(kNamedServersKey, program);
    }

  private:
    std::wstring name_;
};

}  // namespace qv::pipe::testing
