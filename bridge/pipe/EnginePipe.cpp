#include "bridge/pipe/EnginePipe.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "bridge/pipe/PipeFraming.h"
#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/PathIdentity.h"

namespace qv::pipe {
namespace {

constexpr DWORD kPipeBufferLength = 4096;
constexpr DWORD kAbortPollMs = 500;
constexpr int kOpenBusyAttempts = 5;
constexpr DWORD kOpenBusyWaitMs = 2000;

// The folder that holds the running executable, by its own name (the last part of
// its path). Empty, with the last error set, when it cannot be learned.
std::string ExecutableFolderName() {
    const std::wstring program = OwnProgramPath();
    if (program.empty()) return {};
    const std::wstring folder = FolderOfPath(program);
    // The name exactly as the 8-bit text of the system names it, or none: a pipe's name
    // is never made of look-alike letters.
    std::string name;
    if (folder.empty() || !AnsiFromWideExact(NameOfPath(folder), name) || name.empty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return {};
    }
    return name;
}

// The DACL of every engine pipe instance: SYSTEM and Administrators in full, the
// interactive user to read and write (not to create instances).
class EnginePipeSecurity {
  public:
    EnginePipeSecurity() {
        DWORD acl_length = sizeof(ACL);
        for (int i = 0; i < kGrantCount; ++i) {
            DWORD sid_length = SECURITY_MAX_SID_SIZE;
            if (!CreateWellKnownSid(kGrants[i].type, nullptr, sids_[i], &sid_length)) return;
            acl_length += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids_[i]);
        }
        acl_.resize(acl_length);
        ACL* acl = reinterpret_cast<ACL*>(acl_.data());
        if (!InitializeAcl(acl, acl_length, ACL_REVISION)) return;
        for (int i = 0; i < kGrantCount; ++i)
            if (!AddAccessAllowedAce(acl, ACL_REVISION, kGrants[i].access, sids_[i])) return;
        if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return;
        if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) return;
        attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
        ready_ = true;
    }
    EnginePipeSecurity(const EnginePipeSecurity&) = delete;
    EnginePipeSecurity& operator=(const EnginePipeSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

  private:
    static constexpr int kGrantCount = 3;
    struct Grant {
        WELL_KNOWN_SID_TYPE type;
        DWORD access;
    };
    static constexpr Grant kGrants[kGrantCount] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinInteractiveSid, kEnginePipeClientAccess},
    };

    BYTE sids_[kGrantCount][SECURITY_MAX_SID_SIZE] = {};
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

bool IsNoPipe(HANDLE pipe) {
    return pipe == INVALID_HANDLE_VALUE || pipe == nullptr;
}

// Reads and writes a pipe handle, overlapped or not. Every operation goes through
// an OVERLAPPED so that one code path serves both kinds of handle; on an overlapped
// handle a read gives up when the limits say so.
class HandleTransport final : public PipeTransport {
  public:
    HandleTransport(HANDLE pipe, const ReadLimits& limits, bool flush = true)
        : pipe_(pipe), limits_(limits), flush_(flush) {
        DWORD state = 0;
        message_mode_ = GetNamedPipeHandleStateA(pipe, &state, nullptr, nullptr, nullptr, nullptr, 0) &&
                        (state & PIPE_READMODE_MESSAGE);
    }

    std::uint32_t ReadExact(std::uint8_t* data, std::size_t length, bool* more_in_message) override {
        std::size_t done = 0;
        while (done < length) {
            if (Aborted()) return kErrorOperationAborted;
            OVERLAPPED overlapped{};
            overlapped.hEvent = event_.get();
            if (!overlapped.hEvent) return GetLastError();
            const BOOL started = ReadFile(pipe_, data + done, DWORD(length - done), nullptr, &overlapped);
            DWORD got = 0;
            bool more = false;
            if (std::uint32_t error = Complete(overlapped, started, &got, &more, true)) return error;
            if (got == 0) return kErrorInvalidData;
            done += got;
            if (more) *more_in_message = true;
            // In message mode a read ends with its message: the message was shorter
            // than its header said.
            if (message_mode_ && !more && done < length) return kErrorInvalidData;
        }
        return kSuccess;
    }

    std::uint32_t WriteAll(const std::uint8_t* data, std::size_t length) override {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        if (!overlapped.hEvent) return GetLastError();
        const BOOL started = WriteFile(pipe_, data, DWORD(length), nullptr, &overlapped);
        DWORD written = 0;
        bool more = false;
        if (std::uint32_t error = Complete(overlapped, started, &written, &more, false)) return error;
        if (written < length) {
            const DWORD error = GetLastError();
            return error ? error : ERROR_WRITE_FAULT;
        }
        if (flush_) FlushFileBuffers(pipe_);
        return kSuccess;
    }

    bool KeepsMessages() const override { return message_mode_; }

  private:
    bool Aborted() const { return limits_.abort && limits_.abort->load(); }

    // Waits for a started operation; ERROR_MORE_DATA is a success that sets *more.
    // A pending read waits in alertable steps, watching the abort flag and the idle
    // time; giving up cancels it.
    std::uint32_t Complete(OVERLAPPED& overlapped, BOOL started, DWORD* count, bool* more, bool reading) {
        if (!started) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return error;
            if (error == ERROR_IO_PENDING && reading && (limits_.abort || limits_.idle_ms != INFINITE)) {
                if (std::uint32_t given_up = WaitWithinLimits(overlapped)) {
                    CancelIo(pipe_);
                    GetOverlappedResult(pipe_, &overlapped, count, TRUE);
                    return given_up;
                }
            }
        }
        if (!GetOverlappedResult(pipe_, &overlapped, count, TRUE)) {
            const DWORD error = GetLastError();
            if (error != ERROR_MORE_DATA) return error;
            *more = true;
        }
        return kSuccess;
    }

    // 0 once the operation has completed, else why the wait was given up.
    std::uint32_t WaitWithinLimits(OVERLAPPED& overlapped) const {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            DWORD step = kAbortPollMs;
            if (limits_.idle_ms != INFINITE) {
                const ULONGLONG waited = GetTickCount64() - start;
                if (waited >= limits_.idle_ms) return kErrorTimeout;
                step = DWORD(std::min<ULONGLONG>(step, limits_.idle_ms - waited));
            }
            if (WaitForSingleObjectEx(overlapped.hEvent, step, TRUE) == WAIT_OBJECT_0) return kSuccess;
            if (Aborted()) return kErrorOperationAborted;
        }
    }

    HANDLE pipe_;
    ReadLimits limits_;
    bool flush_;
    bool message_mode_ = false;
    KernelHandle event_{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace

std::optional<std::string> MakePipeName(std::string_view suffix, std::string_view prefix) {
    std::string folder;
    if (prefix.empty()) {
        folder = ExecutableFolderName();
        if (folder.empty()) return std::nullopt;
        prefix = folder;
    }
    std::string name = "\\\\.\\pipe\\";
    name.append(prefix);
    name.append(suffix);
    return name;
}

// True when the two access lists hold the same allowed and denied entries in the
// same order.
bool SameDacl(const ACL* a, const ACL* b) {
    if (!a || !b) return a == b;
    if (a->AceCount != b->AceCount) return false;
    for (WORD i = 0; i < a->AceCount; ++i) {
        void* x = nullptr;
        void* y = nullptr;
        if (!GetAce(const_cast<ACL*>(a), i, &x) || !GetAce(const_cast<ACL*>(b), i, &y)) return false;
        const auto* ax = static_cast<const ACCESS_ALLOWED_ACE*>(x);
        const auto* ay = static_cast<const ACCESS_ALLOWED_ACE*>(y);
        // Allowed and denied entries share one layout: type, mask, then the SID.
        const BYTE type = ax->Header.AceType;
        if ((type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) ||
            ay->Header.AceType != type || ax->Mask != ay->Mask ||
            !EqualSid(const_cast<DWORD*>(&ax->SidStart), const_cast<DWORD*>(&ay->SidStart)))
            return false;
    }
    return true;
}

// The owner this process gives the objects it creates.
bool IsOwnDefaultOwner(PSID owner) {
    KernelHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
        return false;
    BYTE buffer[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
    DWORD length = 0;
    return GetTokenInformation(token.get(), TokenOwner, buffer, sizeof buffer, &length) &&
           EqualSid(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, owner);
}

// 0 when the pipe's security is exactly what its creator asked for: owned by this
// process's default owner, with exactly the access list of `expected`. An instance
// that joined a pipe someone else created carries that pipe's security and is
// refused (ERROR_ACCESS_DENIED); one whose security cannot be read, too.
DWORD CheckPipeSecurity(HANDLE pipe, const SECURITY_ATTRIBUTES& expected) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL wanted = nullptr;
    if (!expected.lpSecurityDescriptor ||
        !GetSecurityDescriptorDacl(expected.lpSecurityDescriptor, &present, &wanted, &defaulted) || !present)
        return ERROR_ACCESS_DENIED;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD error =
        GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, descriptor.Receive());
    if (error != ERROR_SUCCESS) return error;
    const bool same = owner && IsOwnDefaultOwner(owner) && SameDacl(dacl, wanted);
    return same ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

HANDLE CreateEnginePipe(std::string_view suffix, std::string_view prefix, bool overlapped,
                        PipeInstance instance, SECURITY_ATTRIBUTES* security) {
    const std::optional<std::string> name = MakePipeName(suffix, prefix);
    if (!name) return INVALID_HANDLE_VALUE;
    EnginePipeSecurity engineSecurity;
    if (!security) security = engineSecurity.attributes();
    if (!security) return INVALID_HANDLE_VALUE;
    DWORD open_mode = PIPE_ACCESS_DUPLEX;
    if (overlapped) open_mode |= FILE_FLAG_OVERLAPPED;
    if (instance == PipeInstance::kFirst) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    const DWORD pipe_mode =
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    FileHandle pipe(CreateNamedPipeA(name->c_str(), open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES,
                                     kPipeBufferLength, kPipeBufferLength, 0, security));
    if (!pipe) return INVALID_HANDLE_VALUE;
    // A first instance must be the only one. Some systems ignore the first-instance
    // flag, so count the instances as well: a name someone else holds is refused as
    // the flag would refuse it.
    DWORD instances = 0;
    if (instance == PipeInstance::kFirst &&
        (!GetNamedPipeHandleStateA(pipe.get(), nullptr, &instances, nullptr, nullptr, nullptr, 0) ||
         instances != 1)) {
        pipe.reset();
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The instance must carry exactly the security it was given: an instance that
    // joined a pipe someone else created carries theirs, and is never used.
    if (const DWORD error = CheckPipeSecurity(pipe.get(), *security)) {
        pipe.reset();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return pipe.release();
}

bool SystemRandomBytes(std::uint8_t* data, std::size_t length) {
    return BCryptGenRandom(nullptr, data, ULONG(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

HANDLE CreateWorkerPipe(std::string_view prefix, char (&suffix_out)[kPipeSuffixLength],
                        const RandomBytes& random) {
    DWORD error = ERROR_ACCESS_DENIED;
    for (int attempt = 0; attempt < kWorkerPipeAttempts; ++attempt) {
        char suffix[kPipeSuffixLength];
        if (!DrawPipeSuffix(random, suffix)) {
            SetLastError(NTE_FAIL);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE pipe = CreateEnginePipe(suffix, prefix, true, PipeInstance::kFirst);
        if (pipe != INVALID_HANDLE_VALUE) {
            std::copy(std::begin(suffix), std::end(suffix), suffix_out);
            return pipe;
        }
        error = GetLastError();
        // A taken name answers "access denied" (or "busy"); anything else will not
        // get better with another name.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) break;
    }
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

std::uint32_t WaitForPipeClient(HANDLE pipe, DWORD timeout_ms) {
    if (IsNoPipe(pipe)) return kErrorInvalidHandle;
    KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event.get()) return GetLastError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    if (ConnectNamedPipe(pipe, &overlapped)) return kSuccess;
    DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return kSuccess;
    if (error != ERROR_IO_PENDING) return error;
    DWORD ignored = 0;
    if (WaitForSingleObject(event.get(), timeout_ms) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
        return WAIT_TIMEOUT;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &ignored, TRUE)) {
        error = GetLastError();
        return error == ERROR_PIPE_CONNECTED ? kSuccess : error;
    }
    return kSuccess;
}

HANDLE OpenEnginePipe(const std::string& name) {
    FileHandle pipe;
    for (int attempt = 0;; ++attempt) {
        pipe.reset(CreateFileA(
            name.c_str(), kEnginePipeClientAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_FLAG_RANDOM_ACCESS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) break;
        // Every instance is taken for the moment: wait (bounded) for the server to
        // offer the next one.
        if (GetLastError() != ERROR_PIPE_BUSY || attempt == kOpenBusyAttempts) return INVALID_HANDLE_VALUE;
        if (!WaitNamedPipeA(name.c_str(), kOpenBusyWaitMs) && GetLastError() != ERROR_SEM_TIMEOUT) {
            return INVALID_HANDLE_VALUE;
        }
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        pipe.reset();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return pipe.release();
}

std::uint32_t WritePipeMessage(CRYPT_STREAM& write_stream, HANDLE pipe, std::uint32_t code,
                               std::span<const std::uint8_t> payload, bool wait_for_reader) {
    if (IsNoPipe(pipe)) return kErrorInvalidHandle;
    HandleTransport transport(pipe, ReadLimits{}, wait_for_reader);
    return WriteFrame(transport, write_stream, code, payload);
}

std::uint32_t ReadPipeMessage(PipeMessage& out, HANDLE pipe, CRYPT_STREAM& read_stream,
                              const ReadLimits& limits) {
    out.Clear();
    if (IsNoPipe(pipe)) return kErrorInvalidHandle;
    HandleTransport transport(pipe, limits);
    return ReadFrame(transport, read_stream, out);
}

std::uint32_t SendPipeError(CRYPT_STREAM& write_stream, HANDLE pipe, std::uint32_t error,
                            bool wait_for_reader) {
    const std::vector<std::uint8_t> payload = BuildErrorPayload(error);
    return WritePipeMessage(write_stream, pipe, std::uint32_t(PipeCode::ERRR), payload, wait_for_reader);
}

}  // namespace qv::pipe
