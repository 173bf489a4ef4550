// The engine pipe and its worker pipes over Win32 named pipes.
//
// Names are "\\.\pipe\" + prefix + suffix. The prefix is the bridge's name or, when
// that is empty, the name of the folder that holds the running executable; the main
// pipe's suffix is kMainPipeSuffix, a worker pipe's the 8 letters of THRN.
//
// The service behind these pipes runs as LocalSystem and evaluates what clients
// send, so every instance is created with a DACL that lets in only SYSTEM,
// Administrators and the interactive user (the last without the right to create
// instances of its own), and refuses clients on other machines. Worker pipes get
// suffixes from the system's random source and are always the first instance of
// their name, so nobody can have put a pipe of that name in their way.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/pipe/CryptStream.h"
#include "bridge/pipe/PipeMessage.h"

namespace qv::pipe {

inline constexpr char kMainPipeSuffix[] = ".service.communication";

// The access a client asks for when it opens an engine pipe: read and write, but
// not the right to create pipe instances (which the DACL does not grant it).
inline constexpr DWORD kEnginePipeClientAccess = FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;

// How long a serving thread waits for the client that asked for a worker pipe.
inline constexpr DWORD kWorkerConnectTimeoutMs = 30000;

// "\\.\pipe\" + prefix + suffix; an empty prefix stands for the name of the folder
// that holds the running executable. nullopt (last error set) when that folder
// cannot be learned.
std::optional<std::string> MakePipeName(std::string_view suffix, std::string_view prefix);

enum class PipeInstance {
    kAny,    // another instance of a name that may already exist (the listener's)
    kFirst,  // must be the first instance of its name: fails with 5 when it exists
};

// Creates an instance of the pipe named by suffix and prefix: duplex, message type
// and read mode, blocking, 255 instances, 4096-byte buffers, the DACL above,
// remote clients rejected; overlapped when asked. A pipe that serves other clients
// (the LSP pipe) passes security attributes of its own in place of the DACL above.
// An instance whose security is not exactly what was asked for (owned by this
// process, the DACL given or the one above) is closed at once: it joined a pipe
// that someone else created. Returns the handle, or INVALID_HANDLE_VALUE with the
// last error set (ERROR_ACCESS_DENIED for a name someone else holds).
HANDLE CreateEnginePipe(std::string_view suffix, std::string_view prefix, bool overlapped,
                        PipeInstance instance = PipeInstance::kAny, SECURITY_ATTRIBUTES* security = nullptr);

// The system's random source (for worker-pipe suffixes).
bool SystemRandomBytes(std::uint8_t* data, std::size_t length);

// A worker pipe's suffix from the system's random source (8 letters and a NUL);
// false when the source failed.
inline bool MakeRandomPipeSuffix(char (&suffix)[kPipeSuffixLength]) {
    return DrawPipeSuffix(SystemRandomBytes, suffix);
}

// Creates a worker pipe: an overlapped first instance under a random suffix,
// drawing a new suffix when the name is taken (at most kWorkerPipeAttempts times).
// On success writes the suffix (8 letters and a NUL) to suffix_out. Returns the
// handle, or INVALID_HANDLE_VALUE with the last error set.
inline constexpr int kWorkerPipeAttempts = 16;
HANDLE CreateWorkerPipe(std::string_view prefix, char (&suffix_out)[kPipeSuffixLength],
                        const RandomBytes& random = SystemRandomBytes);

// Waits for a client on a pipe instance: 0 when one is connected (also when it
// connected before the wait began), WAIT_TIMEOUT (258) when none came within
// timeout_ms (the wait is cancelled; the instance stays usable), or a Win32 error.
// An overlapped instance honours the time-out; a blocking one waits without limit.
std::uint32_t WaitForPipeClient(HANDLE pipe, DWORD timeout_ms);

// Opens the client end of a pipe by its full name and switches it to message read
// mode. When every instance is taken it waits (bounded) for the next one. Returns the handle, or
// INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenEnginePipe(const std::string& name);

// Sends one message: header and payload encrypted together in one pass, one write,
// then a flush (which waits until the reader has taken it) unless told not to wait.
// Returns 0 or a Win32 error (6 for INVALID_HANDLE_VALUE or a null handle;
// kErrorMessageTooLarge for a payload above the cap).
std::uint32_t WritePipeMessage(CRYPT_STREAM& write_stream, HANDLE pipe, std::uint32_t code,
                               std::span<const std::uint8_t> payload, bool wait_for_reader = true);
inline std::uint32_t WritePipeMessage(CRYPT_STREAM& write_stream, HANDLE pipe, PipeCode code,
                                      std::span<const std::uint8_t> payload = {}) {
    return WritePipeMessage(write_stream, pipe, std::uint32_t(code), payload);
}

// What ends the wait for a message early (on an overlapped pipe; a blocking one
// waits until bytes come or the pipe fails).
struct ReadLimits {
    // Given up with kErrorOperationAborted within 500 ms of the flag being set.
    const std::atomic<bool>* abort = nullptr;
    // Given up with kErrorTimeout when a read waits this long for its bytes.
    DWORD idle_ms = INFINITE;
};

// Receives one message (see PipeFraming.h for the checks). Returns 0 or a Win32
// error; on error out is empty. While a read is pending the thread waits in
// alertable steps; giving up cancels the read (the stream is then out of step:
// the caller ends the pipe).
std::uint32_t ReadPipeMessage(PipeMessage& out, HANDLE pipe, CRYPT_STREAM& read_stream,
                              const ReadLimits& limits = {});

// ERRR with the code (without waiting for the reader when told so).
std::uint32_t SendPipeError(CRYPT_STREAM& write_stream, HANDLE pipe, std::uint32_t error,
                            bool wait_for_reader = true);

}  // namespace qv::pipe
