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
//   client hold <pipe name> <count> <ready event> <done event>
//       holds <count> connections to the pipe, opening a new one for each the server
//       closes, until the done event is set (as a program the service does not serve
//       would, to keep others out); sets the ready event once it held all at once;
//       exits 0
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

int Hold(const char* name, int count, const char* ready_name, const char* done_name) {
    const qv::KernelHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, ready_name));
    const qv::KernelHandle done(OpenEventA(SYNCHRONIZE, FALSE, done_name));
    if (!ready || !done) return 2;
    std::vector<qv::FileHandle> pipes(static_cast<std::size_t>(count));
    while (WaitForSingleObject(done.get(), 0) == WAIT_TIMEOUT) {
        int held = 0;
        for (qv::FileHandle& pipe : pipes) {
            // A connection the server closed (or that is not there) is opened again.
            DWORD available = 0;
            if (!pipe || !PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr))
                pipe.reset(CreateFileA(name, GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
            if (pipe) ++held;
        }
        if (held == count) SetEvent(ready.get());
        // The pace of a program that tries again and again, not a wait for anything.
        WaitForSingleObject(done.get(), 5);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "connect") == 0) return Connect(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "open") == 0)
        return Open(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc == 6 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    return 100;
}
