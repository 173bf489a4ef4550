#include "service/KYRService.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bridge/ThreadStart.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/TwofishStream.h"
#include "service/ServiceEngineBridge.h"

namespace qv::service {

using pipe::PipeCode;
using pipe::PipeMessage;

namespace {

// The answers a session gives besides its engine's.
constexpr DWORD kErrorNoPath = ERROR_INVALID_DATA;                   // 13: CONN without a path
constexpr DWORD kErrorForeignLibrary = ERROR_ACCESS_DENIED;          // 5: not from our folder
constexpr DWORD kErrorAlreadyConnected = ERROR_ALREADY_INITIALIZED;  // a second CONN
constexpr DWORD kErrorNotServed = ERROR_CALL_NOT_IMPLEMENTED;        // 120
constexpr DWORD kRetryMs = 1000;

void Trace(const std::string& text) {
    OutputDebugStringA(("Quellivarno.Srv: " + text + "\n").c_str());
}

// The full, long form of a path; the full form when the long one cannot be had
// (the file does not exist).
std::string CanonicalPath(const std::string& path) {
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return std::string();
    char longer[MAX_PATH * 2];
    const DWORD long_length = GetLongPathNameA(full, longer, sizeof longer);
    if (long_length == 0 || long_length >= sizeof longer) return full;
    return longer;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class Event {
  public:
    explicit Event(BOOL manual_reset = TRUE) : handle_(CreateEventA(nullptr, manual_reset, FALSE, nullptr)) {}
    ~Event() {
        if (handle_) CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace

// One connected client: made by the listener, deleted by its session thread.
struct ClientSession {
    KYRServiceModule* module;
    HANDLE pipe;
};

namespace {

// Serves one client until its pipe fails, it breaks the protocol, or the service
// stops. Returns when the session is over; the caller closes the pipe.
void ServeClient(KYRServiceModule& module, HANDLE client, pipe::TwofishCfbStream* write,
                 pipe::TwofishCfbStream* read, std::unique_ptr<ServiceEngineBridge>& engine) {
    if (!write || !read) return;
    PipeMessage message;
    while (!module.stopping()) {
        if (pipe::ReadPipeMessage(message, client, *read, {module.stop_flag()}) != 0) return;
        if (message.Is(PipeCode::CONN)) {
            const auto path = pipe::ParseTextPayload(message.payload());
            if (!path) return;
            DWORD error = ERROR_SUCCESS;
            if (engine) {
                error = kErrorAlreadyConnected;
            } else if (path->empty()) {
                error = kErrorNoPath;
            } else if (!module.IsOwnEngineLibrary(std::string(*path))) {
                error = kErrorForeignLibrary;
            } else {
                error = ServiceEngineBridge::Create(std::string(*path), client, read, write, engine);
            }
            const std::uint32_t sent = error ? pipe::SendPipeError(*write, client, error)
                                             : pipe::WritePipeMessage(*write, client, PipeCode::CORN);
            if (sent != 0) return;
            continue;
        }
        if (!engine) {
            // Frames before an engine exists: nothing here can serve them.
            if (pipe::SendPipeError(*write, client, kErrorNotServed) != 0) return;
            continue;
        }
        switch (engine->Peer().Serve(message)) {
            case pipe::ServeResult::kServed:
                break;
            case pipe::ServeResult::kViolation:
                return;
            case pipe::ServeResult::kNotServed:
                if (pipe::SendPipeError(*write, client, kErrorNotServed) != 0) return;
                break;
        }
    }
}

}  // namespace

unsigned ClientSessionThread(void* session_pointer) {
    std::unique_ptr<ClientSession> session(static_cast<ClientSession*>(session_pointer));
    KYRServiceModule& module = *session->module;
    // The streams outlive the engine: its destruction may still call the client.
    std::unique_ptr<pipe::TwofishCfbStream> write = pipe::NewPipeStream();
    std::unique_ptr<pipe::TwofishCfbStream> read = pipe::NewPipeStream();
    std::unique_ptr<ServiceEngineBridge> engine;
    try {
        ServeClient(module, session->pipe, write.get(), read.get(), engine);
    } catch (...) {
        Trace("a session ended by an exception");
    }
    if (engine) engine->SetPipe(INVALID_HANDLE_VALUE);
    FlushFileBuffers(session->pipe);
    DisconnectNamedPipe(session->pipe);
    CloseHandle(session->pipe);
    // Waits for the engine's threads, deletes the engine and frees its library.
    engine.reset();
    module.sessions_.fetch_sub(1);
    return 0;
}

KYRServiceModule::KYRServiceModule()
    : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      paused_ack_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    char path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length > 0 && length < sizeof path) folder_ = FolderOf(CanonicalPath(path));
}

KYRServiceModule::~KYRServiceModule() {
    Stop(kStopGraceMs);
    if (listener_thread_) CloseHandle(listener_thread_);
    if (wake_) CloseHandle(wake_);
    if (paused_ack_) CloseHandle(paused_ack_);
}

bool KYRServiceModule::IsOwnEngineLibrary(const std::string& path) const {
    if (folder_.empty()) return false;
    const std::string canonical = CanonicalPath(path);
    const std::string folder = FolderOf(canonical);
    return !folder.empty() && canonical.size() > folder.size() + 1 &&
           lstrcmpiA(folder.c_str(), folder_.c_str()) == 0;
}

void KYRServiceModule::Report(DWORD state) {
    state_.store(state);
    if (!status_handle_) return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_PARAMCHANGE;
    if (state == SERVICE_STOP_PENDING) status.dwWaitHint = kStopGraceMs + 2000;
    SetServiceStatus(status_handle_, &status);
}

DWORD KYRServiceModule::StartListener() {
    if (!wake_ || !paused_ack_) return ERROR_NOT_ENOUGH_MEMORY;
    if (listener_thread_) return ERROR_ALREADY_INITIALIZED;
    listener_thread_ = bridge::CreateWorkerThread(&ListenerThread, this, &listener_thread_id_);
    return listener_thread_ ? ERROR_SUCCESS : GetLastError();
}

void KYRServiceModule::Stop(DWORD grace_ms) {
    stopping_.store(true);
    if (wake_) SetEvent(wake_);
    const ULONGLONG deadline = GetTickCount64() + grace_ms;
    if (listener_thread_) WaitForSingleObject(listener_thread_, grace_ms);
    // Sessions see the flag between messages and within 500 ms while they wait.
    while (sessions_.load() > 0 && GetTickCount64() < deadline) Sleep(50);
}

void KYRServiceModule::Pause() {
    paused_.store(true);
    if (!wake_) return;
    SetEvent(wake_);
    // Paused once the listener has given up its waiting instance.
    if (listener_thread_) {
        const HANDLE waits[] = {paused_ack_, listener_thread_};
        WaitForMultipleObjects(2, waits, FALSE, kStopGraceMs);
    }
}

void KYRServiceModule::Continue() {
    paused_.store(false);
    if (wake_) SetEvent(wake_);
}

unsigned KYRServiceModule::ListenerThread(void* module) {
    try {
        static_cast<KYRServiceModule*>(module)->Listen();
    } catch (...) {
        Trace("the listener ended by an exception");
    }
    return 0;
}

void KYRServiceModule::Listen() {
    Event connected;
    bool first = true;
    // The instance that waits for the next client. A new one is made as soon as a
    // client has connected, so a client never finds the name missing.
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while (!stopping_.load()) {
        if (paused_.load()) {
            if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
            pipe = INVALID_HANDLE_VALUE;
            SetEvent(paused_ack_);  // no instance waits from here on
            WaitForSingleObject(wake_, INFINITE);
            continue;
        }
        ResetEvent(paused_ack_);
        if (pipe == INVALID_HANDLE_VALUE) {
            // The first instance must be the only one: nobody else may hold our name.
            pipe = pipe::CreateEnginePipe(pipe::kMainPipeSuffix, "", true,
                                          first ? pipe::PipeInstance::kFirst : pipe::PipeInstance::kAny);
            if (pipe == INVALID_HANDLE_VALUE) {
                Trace("cannot create the pipe, error " + std::to_string(GetLastError()) + "; retrying");
                WaitForSingleObject(wake_, kRetryMs);
                continue;
            }
            first = false;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected.get();
        bool is_connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
        DWORD error = is_connected ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            is_connected = true;  // the client came before the wait began
        } else if (error == ERROR_IO_PENDING) {
            const HANDLE waits[] = {connected.get(), wake_};
            DWORD ignored = 0;
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // Stop, pause or continue: give up this wait and look again.
                CancelIo(pipe);
                is_connected = GetOverlappedResult(pipe, &overlapped, &ignored, TRUE) != FALSE;
                if (!is_connected) continue;
            } else {
                is_connected = GetOverlappedResult(pipe, &overlapped, &ignored, TRUE) != FALSE ||
                               GetLastError() == ERROR_PIPE_CONNECTED;
                error = GetLastError();
            }
        }
        if (!is_connected) {
            Trace("waiting for a client failed, error " + std::to_string(error) + "; retrying");
            CloseHandle(pipe);
            pipe = INVALID_HANDLE_VALUE;
            continue;
        }
        HANDLE client = pipe;
        pipe = pipe::CreateEnginePipe(pipe::kMainPipeSuffix, "", true, pipe::PipeInstance::kAny);
        if (!StartSession(client)) {
            Trace("cannot start a session, error " + std::to_string(GetLastError()));
            DisconnectNamedPipe(client);
            CloseHandle(client);
        }
    }
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

bool KYRServiceModule::StartSession(HANDLE pipe) {
    auto* session = new (std::nothrow) ClientSession{this, pipe};
    if (!session) return false;
    sessions_.fetch_add(1);
    HANDLE thread = bridge::CreateWorkerThread(&ClientSessionThread, session);
    if (!thread) {
        sessions_.fetch_sub(1);
        delete session;
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace qv::service
