// For tests: the test program among the clients the engine service serves
// (ClientPolicy.h): a value of its own (named by its process) under the key that only
// administrators can write, while at least one AllowedClient lives. A ClientWithdrawn
// takes the value away for its own lifetime (and any value an earlier run of the program
// left behind), to see the service turn the program away. An AllowedServer names a copy
// of the service program that the test runs in console mode among the servers the
// program talks to (PipeProcess.h), for its own lifetime.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "bridge/pipe/PipeIdentityTestSupport.h"
#include "bridge/pipe/PipeProcess.h"
#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/PathIdentity.h"
#include "service/ClientPolicy.h"

namespace qv::service::testing {

namespace detail {

inline void SetNamedProgram(const wchar_t* key_name, const std::wstring& name, const std::wstring& program) {
    RegKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                        nullptr) == ERROR_SUCCESS)
        RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                       DWORD((program.size() + 1) * sizeof(wchar_t)));
}

inline void RemoveNamedProgram(const wchar_t* key_name, const std::wstring& name) {
    RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS)
        RegDeleteValueW(key.get(), name.c_str());
}

}  // namespace detail

class AllowedClient {
  public:
    AllowedClient() {
        std::lock_guard<std::mutex> hold(Lock());
        if (Count()++ == 0) Write();
    }
    ~AllowedClient() {
        std::lock_guard<std::mutex> hold(Lock());
        if (--Count() == 0) Remove();
    }
    AllowedClient(const AllowedClient&) = delete;
    AllowedClient& operator=(const AllowedClient&) = delete;

  private:
    friend class ClientWithdrawn;

    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static int& Count() {
        static int count = 0;
        return count;
    }
    static std::wstring Name() { return L"test client " + std::to_wstring(GetCurrentProcessId()); }
    static void Write() { detail::SetNamedProgram(kExtraClientsKey, Name(), OwnProgramPath()); }
    static void Remove() { detail::RemoveNamedProgram(kExtraClientsKey, Name()); }
};

class ClientWithdrawn {
  public:
    ClientWithdrawn() {
        std::lock_guard<std::mutex> hold(AllowedClient::Lock());
        AllowedClient::Remove();
        RemoveLeftovers();
    }
    ~ClientWithdrawn() {
        std::lock_guard<std::mutex> hold(AllowedClient::Lock());
        if (AllowedClient::Count() > 0) AllowedClient::Write();
    }
    ClientWithdrawn(const ClientWithdrawn&) = delete;
    ClientWithdrawn& operator=(const ClientWithdrawn&) = delete;

  private:
    // A run of this program that was ended before it could take its value away left it
    // behind; it names this program's file too, and would keep it served.
    static void RemoveLeftovers() {
        qv::pipe::testing::RemoveValuesNamingFile(kExtraClientsKey, OwnProgramPath());
    }
};

// The service program at `program` (a copy the test runs in console mode) named among
// the servers the program talks to while this lives.
class AllowedServer {
  public:
    explicit AllowedServer(const std::string& program) {
        static std::atomic<int> count{0};
        name_ = L"test server " + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(count++);
        detail::SetNamedProgram(pipe::kNamedServersKey, name_, WideFromAnsi(program));
    }
    ~AllowedServer() { detail::RemoveNamedProgram(pipe::kNamedServersKey, name_); }
    AllowedServer(const AllowedServer&) = delete;
    AllowedServer& operator=(const AllowedServer&) = delete;

  private:
    std::wstring name_;
};

}  // namespace qv::service::testing
