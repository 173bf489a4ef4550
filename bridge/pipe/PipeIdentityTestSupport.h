// For the tests of whom the program talks to: an administrator's value that names a
// service program (PipeProcess.h) for the lifetime of the object.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "bridge/pipe/PipeProcess.h"
#include "common/Handle.h"

namespace qv::pipe::testing {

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

  private:
    std::wstring name_;
};

}  // namespace qv::pipe::testing
