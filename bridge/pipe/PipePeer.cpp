#include "bridge/pipe/PipePeer.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bridge/EvalQuotedCommand.h"
#include "bridge/ThreadStart.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/PipeHandlerTable.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/LogFile.h"
#include "tcl/TclAnswer.h"

namespace qv::pipe {

using bridge::KYR;
using bridge::KYRThreadRecord;

namespace {

// The peer whose pipe this thread owns (set by the threads that get a pipe of
// their own); the bridge's creating thread owns the main pipe.
thread_local const PipePeer* t_own_pipe_peer = nullptr;

// Made by the THRD handler, deleted by PipeServerThread.
struct PipeThreadRecord {
    FileHandle pipe;
    PipePeer* peer;
};

// This thread's end of the pipe, for the handlers.
struct ServeContext {
    PipePeer& peer;
    HANDLE pipe;
    CRYPT_STREAM& write;
};

std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void Log(KYR& bridge, const char* text) {
    if (CLogFile* log = bridge.GetLog()) log->Write(text);
}

// Sets up the calling thread to talk over a pipe of its own: the pipe, two new
// streams and a clone of the creating thread's interpreter. The destructor undoes
// it all; the pipe stays open for the caller to close.
class OwnPipeScope {
  public:
    OwnPipeScope(PipePeer& peer, HANDLE pipe)
        : bridge_(peer.bridge()), write_(NewPipeStream()), read_(NewPipeStream()) {
        t_own_pipe_peer = &peer;
        // Without streams the thread has no usable pipe and never borrows one.
        bridge_.SetPipe(write_ && read_ ? pipe : INVALID_HANDLE_VALUE);
        bridge_.SetWriteStream(write_.get());
        bridge_.SetReadStream(read_.get());
        // Not yet set on this thread: GetInterp gives the creating thread's.
        clone_ = bridge_.CloneInterp(bridge_.GetInterp());
        bridge_.SetInterp(clone_);
    }
    ~OwnPipeScope() {
        if (clone_) Tcl_DeleteClone(clone_);
        bridge_.SetInterp(nullptr);
        bridge_.SetPipe(INVALID_HANDLE_VALUE);
        bridge_.SetWriteStream(nullptr);
        bridge_.SetReadStream(nullptr);
        t_own_pipe_peer = nullptr;
    }
    OwnPipeScope(const OwnPipeScope&) = delete;
    OwnPipeScope& operator=(const OwnPipeScope&) = delete;

  private:
    KYR& bridge_;
    std::unique_ptr<TwofishCfbStream> write_, read_;
    Tcl_Interp* clone_ = nullptr;
};

}  // namespace

unsigned PipeServerThread(void* record);

// The requests a peer may make; anything else is the answer to this thread's own
// request.
class PipeHandlers {
  public:
    static ServeResult OnCall(ServeContext& context, const PipeMessage& message) {
        const auto words = ParseCallWords(message.payload());
        if (!words) return ServeResult::kViolation;
        if (words->empty()) {
            SendPipeError(context.write, context.pipe, kErrorBadCall);
            return ServeResult::kServed;
        }
        Tcl_Interp* interp = context.peer.bridge_.GetInterp();
        if (!interp) {
            SendPipeError(context.write, context.pipe, kErrorNoInterpreter);
            return ServeResult::kServed;
        }
        if (!context.peer.Admits(*words)) {
            // Not a callback the program answers: the server is not what it should be.
            const std::string name(words->front().substr(0, 64));
            Log(context.peer.bridge_, ("Refused a call from the engine service: \"" + name + "\" with " +
                                       std::to_string(words->size()) + " words")
                                          .c_str());
            SetTclResult(interp, "the program does not answer \"" + name + "\" with " +
                                     std::to_string(words->size()) + " words");
            SendCallResult(interp, context.pipe, TCL_ERROR, context.write);
            return ServeResult::kServed;
        }
        // The words are NUL-terminated inside the message's own buffer.
        std::vector<const char*> argv;
        argv.reserve(words->size());
        for (std::string_view word : *words) argv.push_back(word.data());
        const int code = context.peer.policy_
                             ? context.peer.policy_->EvaluateCall(interp, int(argv.size()), argv.data())
                             : bridge::EvalQuotedCommand(interp, int(argv.size()), argv.data());
        SendCallResult(interp, context.pipe, code, context.write);
        return ServeResult::kServed;
    }

    static ServeResult OnRegister(ServeContext& context, const PipeMessage& message) {
        const auto name = ParseTextPayload(message.payload());
        if (!name || name->empty()) return ServeResult::kViolation;
        Tcl_Interp* interp = context.peer.bridge_.GetInterp();
        if (!interp) {
            SendPipeError(context.write, context.pipe, kErrorNoInterpreter);
            return ServeResult::kServed;
        }
        if (context.peer.IsAdmitted(*name) ||
            (context.peer.policy_ && !context.peer.policy_->MayAnnounce(interp, message.text()))) {
            // The peer may not put a forwarder in place of one of our own callbacks.
            Log(context.peer.bridge_, ("Refused an announcement from the engine service: \"" +
                                       std::string(name->substr(0, 64)) + "\"")
                                          .c_str());
            SendPipeError(context.write, context.pipe, ERROR_ACCESS_DENIED);
            return ServeResult::kServed;
        }
        Tcl_CreateCommand(interp, message.text(), &ForwardCommandProc, &context.peer, nullptr);
        WritePipeMessage(context.write, context.pipe, PipeCode::RGRN);
        return ServeResult::kServed;
    }

    static ServeResult OnThread(ServeContext& context, const PipeMessage& message) {
        if (message.length() != 0) return ServeResult::kViolation;
        KYR& bridge = context.peer.bridge_;
        char suffix[kPipeSuffixLength];
        FileHandle worker(CreateWorkerPipe(bridge.GetName(), suffix));
        if (!worker) {
            SendPipeError(context.write, context.pipe, GetLastError());
            return ServeResult::kServed;
        }
        const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(suffix),
                                                 sizeof suffix);
        if (WritePipeMessage(context.write, context.pipe, PipeCode::THRN, name) != 0)
            return ServeResult::kServed;
        // Only the peer's process is served: anyone else who reached the name first is
        // disconnected with nothing, and the pipe waits on for the peer.
        const ULONGLONG deadline = GetTickCount64() + kWorkerConnectTimeoutMs;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline || WaitForPipeClient(worker.get(), DWORD(deadline - now)) != 0)
                return ServeResult::kServed;
            if (context.peer.IsPeerAt(worker.get(), true)) break;
            DisconnectNamedPipe(worker.get());
        }
        if (!bridge.AddThread()) return ServeResult::kServed;
        auto* record = new (std::nothrow) PipeThreadRecord{std::move(worker), &context.peer};
        KernelHandle thread = record ? bridge::CreateWorkerThread(&PipeServerThread, record) : KernelHandle();
        if (!thread) {
            delete record;  // closes the worker's pipe
            bridge.ReleaseThread();
        }
        return ServeResult::kServed;
    }
};

namespace {

constexpr PipeHandlerTable<ServeContext, ServeResult, 3> kPeerRequests{{{
    {PipeCode::CALL, &PipeHandlers::OnCall},
    {PipeCode::RGFN, &PipeHandlers::OnRegister},
    {PipeCode::THRD, &PipeHandlers::OnThread},
}}};

}  // namespace

PipePeer::PipePeer(KYR& bridge, Borrowing borrowing)
    : bridge_(bridge), creator_thread_(GetCurrentThreadId()), borrowing_(borrowing) {}

void PipePeer::AdmitOnly() {
    std::lock_guard<std::mutex> hold(admitted_lock_);
    admit_only_ = true;
}

void PipePeer::AdmitCall(const std::string& name, int min_words, int max_words) {
    std::lock_guard<std::mutex> hold(admitted_lock_);
    admitted_[name] = {min_words, max_words};
}

bool PipePeer::Admits(const std::vector<std::string_view>& words) const {
    std::lock_guard<std::mutex> hold(admitted_lock_);
    if (!admit_only_) return true;
    if (words.empty()) return false;
    const auto found = admitted_.find(words.front());
    const int count = int(words.size());
    return found != admitted_.end() && count >= found->second.first && count <= found->second.second;
}

bool PipePeer::IsAdmitted(std::string_view name) const {
    // Tcl reads a leading run of two or more colons as the global namespace:
    // "::FoundResult" and ":::FoundResult" name the global FoundResult.
    std::size_t colons = 0;
    while (colons < name.size() && name[colons] == ':') ++colons;
    if (colons >= 2) name.remove_prefix(colons);
    std::lock_guard<std::mutex> hold(admitted_lock_);
    return admitted_.find(name) != admitted_.end();
}

bool PipePeer::IsPeerAt(HANDLE pipe, bool server_end) const {
    if (peer_process_ == 0) return true;
    ULONG id = 0;
    const BOOL known =
        server_end ? GetNamedPipeClientProcessId(pipe, &id) : GetNamedPipeServerProcessId(pipe, &id);
    return known && id == peer_process_;
}

bool PipePeer::HasOwnPipe() {
    if (borrowing_ == Borrowing::kOwnPipeOnly && GetCurrentThreadId() != creator_thread_ &&
        t_own_pipe_peer != this)
        return false;
    return bridge_.HasPipe() && bridge_.GetWriteStream() && bridge_.GetReadStream();
}

ServeResult PipePeer::Serve(const PipeMessage& message) {
    if (!HasOwnPipe()) return ServeResult::kNotServed;
    ServeContext context{*this, bridge_.GetPipe(), *bridge_.GetWriteStream()};
    return kPeerRequests.Dispatch(context, message).value_or(ServeResult::kNotServed);
}

std::uint32_t PipePeer::Request(PipeCode code, std::span<const std::uint8_t> payload, PipeMessage& answer) {
    answer.Clear();
    if (!HasOwnPipe()) return kErrorInvalidHandle;
    HANDLE pipe = bridge_.GetPipe();
    CRYPT_STREAM& read = *bridge_.GetReadStream();
    if (std::uint32_t error = WritePipeMessage(*bridge_.GetWriteStream(), pipe, code, payload)) return error;
    for (;;) {
        if (std::uint32_t error = ReadPipeMessage(answer, pipe, read, {&bridge_.ClosingFlag()})) return error;
        switch (Serve(answer)) {
            case ServeResult::kNotServed:
                return kSuccess;
            case ServeResult::kServed:
                continue;
            case ServeResult::kViolation:
                answer.Clear();
                return kErrorInvalidData;
        }
    }
}

bool PipePeer::AnnounceCommand(const char* name) {
    if (!name || !*name) return false;
    PipeMessage answer;
    if (Request(PipeCode::RGFN, AsBytes(std::string(name) + '\0'), answer) != 0) return false;
    return answer.Is(PipeCode::RGRN);
}

int PipePeer::RemoteCall(Tcl_Interp* interp, int count, const char* const words[]) {
    if (count <= 0 || !words || !HasOwnPipe()) return TCL_ERROR;
    std::vector<std::string_view> list(words, words + count);
    PipeMessage answer;
    if (const std::uint32_t error = Request(PipeCode::CALL, BuildCallPayload(list), answer)) {
        if (error == kErrorMessageTooLarge)
            SetTclResult(interp, "the call is larger than the engine pipe carries");
        return TCL_ERROR;
    }
    if (!answer.Is(PipeCode::RTRN)) return TCL_ERROR;
    const auto result = CallResultPayload::Parse(answer.payload());
    if (!result) return TCL_ERROR;
    // The text is NUL-terminated in the answer's buffer; Tcl keeps a copy.
    SetTclResult(interp, result->text.data());
    return result->code;
}

HANDLE PipePeer::OpenWorkerPipe() {
    PipeMessage answer;
    if (std::uint32_t error = Request(PipeCode::THRD, {}, answer)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (answer.Is(PipeCode::ERRR)) {
        SetLastError(ParseErrorPayload(answer.payload()).value_or(kErrorInvalidData));
        return INVALID_HANDLE_VALUE;
    }
    if (!answer.Is(PipeCode::THRN) || !IsPipeSuffix(answer.payload())) {
        SetLastError(kErrorInvalidData);
        return INVALID_HANDLE_VALUE;
    }
    const std::optional<std::string> name = MakePipeName(answer.text(), bridge_.GetName());
    FileHandle pipe(name ? OpenEnginePipe(*name) : INVALID_HANDLE_VALUE);
    if (!pipe) {
        const DWORD error = GetLastError();
        Log(bridge_, "Unable to connect to service?!?!");
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // The pipe must be the peer's, not one a third party made under that name.
    if (!IsPeerAt(pipe.get(), false)) {
        Log(bridge_, "A worker pipe is served by another process.");
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return pipe.release();
}

unsigned PipePeer::RemoteThreadEntry(void* record_pointer) {
    auto* record = static_cast<KYRThreadRecord*>(record_pointer);
    KYR* bridge = record->bridge;
    unsigned result = bridge::kWorkerExceptionExitCode;
    if (PipePeer* peer = PeerOf(*bridge)) {
        OwnPipeScope scope(*peer, record->pipe.get());
        try {
            result = record->procedure(record->parameter);
        } catch (...) {
            result = bridge::kWorkerExceptionExitCode;
        }
    }
    delete record;            // closes its pipe
    bridge->ReleaseThread();  // the bridge may be gone from here on
    return result;
}

PipePeer* PeerOf(KYR& bridge) {
    auto* owner = dynamic_cast<PipePeerOwner*>(&bridge);
    return owner ? &owner->Peer() : nullptr;
}

unsigned PipeServerThread(void* record_pointer) {
    std::unique_ptr<PipeThreadRecord> record(static_cast<PipeThreadRecord*>(record_pointer));
    PipePeer& peer = *record->peer;
    KYR& bridge = peer.bridge();
    {
        OwnPipeScope scope(peer, record->pipe.get());
        PipeMessage message;
        while (!bridge.IsClosing() && ReadPipeMessage(message, bridge.GetPipe(), *bridge.GetReadStream(),
                                                      {&bridge.ClosingFlag()}) == 0) {
            if (peer.Serve(message) == ServeResult::kViolation) break;
        }
    }
    FlushFileBuffers(record->pipe.get());
    DisconnectNamedPipe(record->pipe.get());
    record->pipe.reset();
    bridge.ReleaseThread();  // the bridge may be gone from here on
    return 0;
}

std::uint32_t SendCallResult(Tcl_Interp* interp, HANDLE pipe, int code, CRYPT_STREAM& write_stream) {
    if (pipe == INVALID_HANDLE_VALUE || pipe == nullptr) return kSuccess;
    if (!interp) return SendPipeError(write_stream, pipe, kErrorNoInterpreter);
    const std::string_view text = Tcl_GetStringResult(interp);
    std::vector<std::uint8_t> result;
    try {
        // A result the pipe cannot carry still gets an answer: the caller fails
        // with a message instead of waiting for ever.
        result = text.size() <= kMaxCallResultTextLength
                     ? CallResultPayload{code, text}.Build()
                     : CallResultPayload{TCL_ERROR, "the result (" + std::to_string(text.size()) +
                                                        " bytes) is larger than the engine pipe carries"}
                           .Build();
    } catch (const std::bad_alloc&) {
        return SendPipeError(write_stream, pipe, kErrorNotEnoughMemory);
    }
    return WritePipeMessage(write_stream, pipe, PipeCode::RTRN, result);
}

int ForwardCommandProc(ClientData peer, Tcl_Interp* interp, int argc, const char* argv[]) {
    try {
        return static_cast<PipePeer*>(peer)->RemoteCall(interp, argc, argv);
    } catch (...) {
        return TclError(interp, "internal error in a command forwarded to the engine");
    }
}

}  // namespace qv::pipe
