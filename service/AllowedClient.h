// For tests: the test program among the clients the engine service serves
// (ClientPolicy.h): a value of its own (named by its process) under the key that only
// administrators can write, while at least one AllowedClient lives. A ClientWithdrawn
// takes the value away for its own lifetime (and any value an earlier run of the program
// left behind), to see the service turn the program away.
#pragma once

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "common/Handle.h"
#include "service/ClientPolicy.h"

namespace qv::service::testing {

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
    static std::string Name() { return "test client " + std::to_string(GetCurrentProcessId()); }
    static void Write() {
        char image[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, image, MAX_PATH);
        RegKey key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kExtraClientsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            key.Receive(), nullptr) == ERROR_SUCCESS)
            RegSetValueExA(key.get(), Name().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(image),
                           DWORD(std::strlen(image) + 1));
    }
    static void Remove() {
        RegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtraClientsKey, 0, KEY_SET_VALUE, key.Receive()) ==
            ERROR_SUCCESS)
            RegDeleteValueA(key.get(), Name().c_str());
    }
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
        char image[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, image, MAX_PATH);
        RegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtraClientsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          key.Receive()) != ERROR_SUCCESS)
            return;
        for (DWORD index = 0;;) {
            char name[256];
            DWORD nameLength = sizeof name;
            char data[MAX_PATH * 2];
            DWORD dataLength = sizeof data - 1;
            DWORD type = 0;
            const LONG error = RegEnumValueA(key.get(), index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataLength);
            if (error == ERROR_NO_MORE_ITEMS) break;
            if (error == ERROR_SUCCESS && type == REG_SZ) {
                data[dataLength] = 0;
                if (lstrcmpiA(data, image) == 0 && RegDeleteValueA(key.get(), name) == ERROR_SUCCESS)
                    continue;
            }
            ++index;
        }
    }
};

}  // namespace qv::service::testing
