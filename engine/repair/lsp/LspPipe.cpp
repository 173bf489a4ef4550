#include "engine/repair/lsp/LspPipe.h"

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bridge/EvalQuotedCommand.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/PipeFraming.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/FileIo.h"
#include "common/Handle.h"

namespace qv::engine {

namespace {

using pipe::PipeCode;
using pipe::PipeMessage;

// The firewall provider asks whether a provider is installed under a name (its own,
// to tell whether it is the current installation). Nothing else is served.
constexpr std::string_view kLspPipeCommands[] = {"FindLsp"};

// The access list of every instance: SYSTEM and the engine's own account may do
// everything (create instances too); every local account may connect, read and
// write; logons over the network are refused.
class LspPipeSecurity {
  public:
    LspPipeSecurity() {
        std::vector<BYTE> user = TokenSid(TokenUser);
        BYTE system[SECURITY_MAX_SID_SIZE], world[SECURITY_MAX_SID_SIZE], network[SECURITY_MAX_SID_SIZE];
        DWORD length = sizeof system;
        if (user.empty() || !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &length)) return;
        length = sizeof world;
        if (!CreateWellKnownSid(WinWorldSid, nullptr, world, &length)) return;
        length = sizeof network;
        if (!CreateWellKnownSid(WinNetworkSid, nullptr, network, &length)) return;
        const DWORD aclLength = sizeof(ACL) + 4 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
        acl_.assign(aclLength, 0);
        ACL* acl = reinterpret_cast<ACL*>(acl_.data());
        if (!InitializeAcl(acl, aclLength, ACL_REVISION) ||
            !AddAccessDeniedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, network) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user.data()) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, pipe::kEnginePipeClientAccess, world))
            return;
        if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
            return;
        attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
        ready_ = true;
    }
    LspPipeSecurity(const LspPipeSecurity&) = delete;
    LspPipeSecurity& operator=(const LspPipeSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

    // True when the instance's pipe has this access list and this account's owner:
    // an earlier listener of this account made the name, not somebody else.
    bool Made(HANDLE pipe) const {
        PACL dacl = nullptr;
        PSID owner = nullptr;
        LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
        if (!ready_ ||
            GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, descriptor.Receive()) != ERROR_SUCCESS)
            return false;
        const std::vector<BYTE> ownOwner = TokenSid(TokenOwner);
        return dacl && owner && !ownOwner.empty() && EqualSid(owner, const_cast<BYTE*>(ownOwner.data())) &&
               SameAces(dacl, reinterpret_cast<const ACL*>(acl_.data()));
    }

  private:
    static bool SameAces(ACL* a, const ACL* b) {
        if (a->AceCount != b->AceCount) return false;
        for (DWORD i = 0; i < a->AceCount; ++i) {
            void* left = nullptr;
            void* right = nullptr;
            if (!GetAce(a, i, &left) || !GetAce(const_cast<ACL*>(b), i, &right)) return false;
            const auto* header = static_cast<const ACE_HEADER*>(left);
            if (header->AceSize != static_cast<const ACE_HEADER*>(right)->AceSize ||
                std::memcmp(left, right, header->AceSize) != 0)
                return false;
        }
        return true;
    }

    // The process token's user (TokenUser) or default owner (TokenOwner).
    static std::vector<BYTE> TokenSid(TOKEN_INFORMATION_CLASS kind) {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
        KernelHandle token(raw);
        DWORD size = 0;
        GetTokenInformation(token.get(), kind, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size == 0 || !GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) return {};
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (!IsValidSid(sid)) return {};
        const BYTE* bytes = static_cast<const BYTE*>(sid);
        return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
    }

    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

FileHandle CreateLspPipeInstance(LspPipeSecurity& security, pipe::PipeInstance instance) {
    if (!security.attributes()) return FileHandle();
    return FileHandle(pipe::CreateEnginePipe(kLspPipeSuffix, "", true, instance, security.attributes()));
}

// The listener's first instance. The name is taken as new; it may only still exist
// because clients of an earlier listener of this engine's account keep their ends
// open, and then it is joined only when it bears that listener's owner and access list.
FileHandle CreateFirstLspPipeInstance(LspPipeSecurity& security) {
    FileHandle first = CreateLspPipeInstance(security, pipe::PipeInstance::kFirst);
    if (first || GetLastError() != ERROR_ACCESS_DENIED) return first;
    FileHandle joined = CreateLspPipeInstance(security, pipe::PipeInstance::kAny);
    if (joined && !security.Made(joined.get())) joined.reset();
    return joined;
}

// One connection's reads and writes. A message is read whole into a buffer of
// kMaxLspPayloadLength bytes and its header, so a client never makes the session
// allocate more; a longer message ends the session. Every wait is given up when the
// family is told to stop. Nothing is flushed: a client that does not read its answer
// cannot hold the session.
class SessionTransport final : public pipe::PipeTransport {
  public:
    SessionTransport(HANDLE pipe, const EngineThreadFamily& family)
        : pipe_(pipe), family_(family), event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

    bool Ready() const { return static_cast<bool>(event_); }

    std::uint32_t ReadExact(std::uint8_t* data, std::size_t length, bool* more_in_message) override {
        if (position_ == message_.size()) {
            if (const std::uint32_t error = NextMessage()) return error;
        }
        if (message_.size() - position_ < length) return pipe::kErrorInvalidData;
        std::copy_n(message_.begin() + static_cast<std::ptrdiff_t>(position_), length, data);
        position_ += length;
        if (position_ < message_.size()) *more_in_message = true;
        return pipe::kSuccess;
    }

    std::uint32_t WriteAll(const std::uint8_t* data, std::size_t length) override {
        DWORD written = 0;
        OVERLAPPED overlapped = Overlapped();
        const BOOL done = WriteFile(pipe_, data, static_cast<DWORD>(length), nullptr, &overlapped);
        if (const std::uint32_t error = Complete(overlapped, done, written)) return error;
        return written == length ? pipe::kSuccess : ERROR_WRITE_FAULT;
    }

    // Reads take whole messages, so a frame split over two messages is seen.
    bool KeepsMessages() const override { return true; }

  private:
    std::uint32_t NextMessage() {
        message_.assign(pipe::kPipeHeaderLength + kMaxLspPayloadLength, 0);
        position_ = 0;
        DWORD read = 0;
        OVERLAPPED overlapped = Overlapped();
        const BOOL done =
            ReadFile(pipe_, message_.data(), static_cast<DWORD>(message_.size()), nullptr, &overlapped);
        const std::uint32_t error = Complete(overlapped, done, read);
        message_.resize(error ? 0 : read);
        if (error == ERROR_MORE_DATA) return pipe::kErrorMessageTooLarge;
        if (error) return error;
        return read == 0 ? pipe::kErrorInvalidData : pipe::kSuccess;
    }

    OVERLAPPED Overlapped() {
        ResetEvent(event_.get());
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        return overlapped;
    }

    // Waits for a started operation; a stop cancels it and waits for the cancellation.
    std::uint32_t Complete(OVERLAPPED& overlapped, BOOL done, DWORD& count) {
        if (!done) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) return error;
            while (WaitForSingleObject(event_.get(), kLspStopPollMs) == WAIT_TIMEOUT) {
                if (family_.StopRequested()) {
                    CancelIo(pipe_);
                    GetOverlappedResult(pipe_, &overlapped, &count, TRUE);
                    return pipe::kErrorOperationAborted;
                }
            }
        }
        return GetOverlappedResult(pipe_, &overlapped, &count, TRUE) ? pipe::kSuccess : GetLastError();
    }

    HANDLE pipe_;
    const EngineThreadFamily& family_;
    KernelHandle event_;
    std::vector<std::uint8_t> message_;
    std::size_t position_ = 0;
};

struct SessionRecord {
    LspFamily* engine;
    HANDLE pipe;
};

// Answers one CALL: RTRN for a command of the list, ERRR 1 for any other (not
// evaluated). A CALL whose last word has no NUL gets no answer.
void AnswerCall(LspFamily& engine, const PipeMessage& message, SessionTransport& transport,
                CRYPT_STREAM& writeStream) {
    const auto words = pipe::ParseCallWords(message.payload());
    if (!words) return;
    const auto refuse = [&](std::uint32_t code) {
        pipe::WriteFrame(transport, writeStream, std::uint32_t(PipeCode::ERRR),
                         pipe::BuildErrorPayload(code));
    };
    if (words->empty() || !IsLspPipeCommand(words->front())) return refuse(pipe::kErrorBadCall);
    Tcl_Interp* interp = engine.client ? engine.client->GetInterp() : nullptr;
    if (!interp) return refuse(pipe::kErrorNoInterpreter);
    std::vector<const char*> argv;
    for (std::string_view word : *words) argv.push_back(word.data());  // each ends in its NUL
    const int code = bridge::EvalQuotedCommand(interp, static_cast<int>(argv.size()), argv.data());
    const std::vector<std::uint8_t> result =
        pipe::CallResultPayload{code, Tcl_GetStringResult(interp)}.Build();
    pipe::WriteFrame(transport, writeStream, std::uint32_t(PipeCode::RTRN), result);
}

// One connection: messages other than CALL are skipped; the first CALL is answered and
// ends the connection.
unsigned LspPipeSession(void* parameter) {
    const std::unique_ptr<SessionRecord> record(static_cast<SessionRecord*>(parameter));
    const FileHandle pipe(record->pipe);
    LspFamily& engine = *record->engine;
    const auto readStream = pipe::NewPipeStream();
    const auto writeStream = pipe::NewPipeStream();
    SessionTransport transport(pipe.get(), engine.lspThreads);
    if (!readStream || !writeStream || !transport.Ready()) return 1;
    for (;;) {
        PipeMessage message;
        if (pipe::ReadFrame(transport, *readStream, message, kMaxLspPayloadLength) != pipe::kSuccess)
            return 0;
        if (!message.Is(PipeCode::CALL)) continue;
        AnswerCall(engine, message, transport, *writeStream);
        return 0;
    }
}

// Hands a connected instance to a session thread of its own; the instance is closed
// when no thread can take it.
void StartSession(LspFamily& engine, FileHandle connected) {
    auto record = std::make_unique<SessionRecord>(SessionRecord{&engine, connected.get()});
    if (const KernelHandle thread{engine.lspThreads.Start(&LspPipeSession, record.get())}) {
        connected.release();
        record.release();
    }
}

struct ListenerRecord {
    LspFamily* engine;
    HANDLE first;  // the first instance of the name, made by StartFirewall
};

// Offers instances of the pipe name, one at a time, for as long as the family runs.
// The next instance is made before a connected one is handed on, so the name is held
// from the first instance to the end.
unsigned LspPipeListener(void* parameter) {
    const std::unique_ptr<ListenerRecord> record(static_cast<ListenerRecord*>(parameter));
    LspFamily& engine = *record->engine;
    EngineThreadFamily& family = engine.lspThreads;
    struct Listening {
        std::atomic<bool>& flag;
        ~Listening() { flag.store(false); }
    } listening{engine.lspPipe.listening};

    LspPipeSecurity security;
    FileHandle instance(record->first);
    while (instance && !family.StopRequested()) {
        const std::uint32_t waited = pipe::WaitForPipeClient(instance.get(), kLspStopPollMs);
        if (waited == WAIT_TIMEOUT) continue;
        if (waited == ERROR_NO_DATA) {
            // The client left before it was seen: the instance listens again.
            DisconnectNamedPipe(instance.get());
            continue;
        }
        if (waited != pipe::kSuccess) break;
        FileHandle next = CreateLspPipeInstance(security, pipe::PipeInstance::kAny);
        StartSession(engine, std::move(instance));
        instance = std::move(next);
    }
    return 0;
}

std::string WithoutTrailingBackslashes(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace

bool IsLspPipeCommand(std::string_view command) {
    return std::find(std::begin(kLspPipeCommands), std::end(kLspPipeCommands), command) !=
           std::end(kLspPipeCommands);
}

int StartFirewallCommand(LspFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    const std::string name = argv[1], path = WithoutTrailingBackslashes(argv[2]);
    LspPipeState& state = engine.lspPipe;
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.listening.load() && state.appName == name && state.appPath == path) {
        SetTclResult(interp, "1");
        return TCL_OK;
    }
    if (engine.lspThreads.Count() > 0) engine.lspThreads.StopAndWait();
    engine.lspThreads.Resume();

    // The identity file is written once, whole or not at all; a failure is not reported.
    const std::string identity = path + "\\id.info";
    if (GetFileAttributesA(identity.c_str()) == INVALID_FILE_ATTRIBUTES)
        WriteNewFile(identity, name.data(), name.size());

    // The name is taken here, so that it is the engine's once the command has answered.
    state.appName = name;
    state.appPath = path;
    LspPipeSecurity security;
    FileHandle first = CreateFirstLspPipeInstance(security);
    if (first) {
        auto record = std::make_unique<ListenerRecord>(ListenerRecord{&engine, first.get()});
        state.listening.store(true);
        if (const KernelHandle thread{engine.lspThreads.Start(&LspPipeListener, record.get())}) {
            first.release();
            record.release();
        } else {
            state.listening.store(false);
        }
    }
    SetTclResult(interp, "1");
    return TCL_OK;
}

}  // namespace qv::engine
