// A pipe server for the tests of whom the program talks to, run from whatever folder
// the test copies it to (the program tells servers apart by their program files):
//
//   server <pipe name> <milliseconds>
//       creates the pipe, waits for a client and then until the client leaves: exit
//       code 0 when a client came and went, 2 when the pipe could not be made, 3 when
//       nothing happened in time
//   server <pipe name> <milliseconds> <path>
//       the same, having first written <path> as its own program's path where a
//       process keeps it for itself (its process parameters' image path)
#include <windows.h>
#include <winternl.h>

#include <cstdlib>
#include <cstring>

#include "common/Handle.h"

namespace {

int Serve(const char* name, DWORD wait_ms) {
    const qv::FileHandle pipe(CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                               4096, 0, nullptr));
    if (!pipe) return 2;
    const qv::KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD ignored = 0;
    if (!ConnectNamedPipe(pipe.get(), &overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(event.get(), wait_ms) != WAIT_OBJECT_0) {
                CancelIo(pipe.get());
                GetOverlappedResult(pipe.get(), &overlapped, &ignored, TRUE);
                return 3;
            }
        } else if (error != ERROR_PIPE_CONNECTED) {
            return 2;
        }
    }
    // Until the client closes its end: the read fails then.
    char buffer[64];
    ResetEvent(event.get());
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    if (!ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &overlapped) &&
        GetLastError() == ERROR_IO_PENDING && WaitForSingleObject(event.get(), wait_ms) != WAIT_OBJECT_0) {
        CancelIo(pipe.get());
        GetOverlappedResult(pipe.get(), &overlapped, &ignored, TRUE);
        return 3;
    }
    return 0;
}

}  // namespace

// Claims another program file as this process's: what a process may write about itself.
void ClaimImage(const char* path) {
    static wchar_t claimed[MAX_PATH];
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, claimed, MAX_PATH);
    if (length <= 1) return;
    UNICODE_STRING& image = NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters->ImagePathName;
    image.Buffer = claimed;
    image.Length = USHORT((length - 1) * sizeof(wchar_t));
    image.MaximumLength = USHORT(sizeof claimed);
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "server") == 0)
        return Serve(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc == 5 && std::strcmp(argv[1], "server") == 0) {
        ClaimImage(argv[4]);
        return Serve(argv[2], std::strtoul(argv[3], nullptr, 10));
    }
    return 100;
}
