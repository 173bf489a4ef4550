// A client program for the service tests, run as a process of its own (the service
// tells its clients apart by their processes):
//
//   client connect <engine path> <pipe name prefix>
//       connects as the program does and calls "FakeEcho served": exit code 0 when
//       that answers, else the connection's Win32 error (1 when the call failed)
//   client open <pipe name> <milliseconds>
//       opens the pipe and waits for what comes: 0 when the server closed it without
//       sending anything, 1 when something came, 2 when the pipe did not open, 3 when
//       nothing happened in time
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bridge/pipe/KYRRemote.h"
#include "common/Handle.h"

namespace {

int Connect(const char* engine, const char* name) {
    std::unique_ptr<qv::bridge::IKYR> bridge;
    if (const DWORD error = qv::pipe::KYRRemote::Create(nullptr, engine, name, bridge)) return int(error);
    return bridge->EvalString("FakeEcho served") == "served" ? 0 : 1;
}

int Open(const char* name, DWORD wait_ms) {
    qv::FileHandle pipe(CreateFileA(name, GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) return 2;
    const qv::KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return error == ERROR_MORE_DATA ? 1 : 0;
        if (WaitForSingleObject(event.get(), wait_ms) != WAIT_OBJECT_0) {
            CancelIo(pipe.get());
            GetOverlappedResult(pipe.get(), &overlapped, &got, TRUE);
            return 3;
        }
    }
    if (GetOverlappedResult(pipe.get(), &overlapped, &got, TRUE) || GetLastError() == ERROR_MORE_DATA)
        return got > 0 ? 1 : 0;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "connect") == 0) return Connect(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "open") == 0)
        return Open(argv[2], std::strtoul(argv[3], nullptr, 10));
    return 100;
}
