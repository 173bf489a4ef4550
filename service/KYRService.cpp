#include "service/KYRService.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "bridge/ThreadStart.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/Handle.h"
#include "service/ClientPolicy.h"
#include "service/FindingsLedger.h"
#include "service/LibraryPath.h"
#include "service/ServiceData.h"
#include "service/ServiceEngineBridge.h"

namespace qv::service {

using pipe::PipeCode;
using pipe::PipeMessage;

namespace {

// The answers a session gives besides its engine's.
constexpr DWORD kErrorNoPath = ERROR_INVALID_DATA;                   // 13: CONN without a path
constexpr DWORD kErrorAlreadyConnected = ERROR_ALREADY_INITIALIZED;  // a second CONN
constexpr DWORD kErrorNotServed = ERROR_CALL_NOT_IMPLEMENTED;        // 120
// How long the listener waits before it tries again after a failure.
constexpr DWORD kRetryMs = 1000;

void Trace(const std::string& text) {
    OutputDebugStringA(("Quellivarno.Srv: " + text + "\n").c_str());
}

enum class ClientWait { kConnected, kCameAndWent, kWoken, kFailed };

// Waits on the listening instance for a client, or until `wake` is set.
ClientWait AwaitClient(HANDLE pipe, HANDLE connected, HANDLE wake) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = connected;
    if (ConnectNamedPipe(pipe, &overlapped)) return ClientWait::kConnected;
    switch (GetLastError()) {
        case ERROR_PIPE_CONNECTED:
            return ClientWait::kConnected;
        case ERROR_NO_DATA:
            return ClientWait::kCameAndWent;
        case ERROR_IO_PENDING:
            break;
        default:
            return ClientWait::kFailed;
    }
    const HANDLE waits[] = {connected, wake};
    DWORD ignored = 0;
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        // A client may have connected just before the wait was given up.
        return GetOverlappedResult(pipe, &overlapped, &ignored, TRUE) ? ClientWait::kConnected
                                                                      : ClientWait::kWoken;
    }
    if (GetOverlappedResult(pipe, &overlapped, &ignored, TRUE)) return ClientWait::kConnected;
    switch (GetLastError()) {
        case ERROR_PIPE_CONNECTED:
            return ClientWait::kConnected;
        case ERROR_NO_DATA:
            return ClientWait::kCameAndWent;
        default:
            return ClientWait::kFailed;
    }
}

}  // namespace

// One connected client, while a session thread serves it.
struct ClientSession {
    KYRServiceModule* module;
    HANDLE pipe;
    FILETIME connected;  // when the listener saw the client connect
    DWORD client_id;     // the client's process, as the listener saw it (0: unknown)
    pipe::PipePeerProcess client;
    // The session's engine while it has one (read and written under the module's
    // sessions lock), so that a stop can ask it to close.
    ServiceEngineBridge* engine = nullptr;
    // Set to end the session (a stop, or room for another client): its reads give up.
    std::atomic<bool> closing{false};
    // While a request of the client is being served.
    std::atomic<bool> serving{false};
    // Set once the client is turned away: its session holds no place while the client
    // reads its refusal.
    std::atomic<bool> refused{false};
    // Set (under the module's sessions lock) once the session lets go of its pipe, and
    // once the watcher saw that the client has gone.
    bool pipe_closed = false;
    bool client_gone = false;
    // When the session last finished serving (tick count), and its place in the order
    // of all sessions' activity (the listener gives way oldest first).
    std::atomic<ULONGLONG> active_tick{0};
    std::atomic<std::uint64_t> active_order{0};
    // What the session's scripts may add to the service (its threads' Tcl memory).
    Tcl_MemoryBudget* budget = nullptr;
    // The client's user (a SID's text), once it asked for an engine (set under the
    // module's sessions lock).
    std::string user;
    // Set when the session ended because Tcl failed on one of its threads.
    bool tcl_failed = false;
};

namespace {

// Loads the engine that a CONN names; 0 or the ERRR code. peer_failed: the client
// broke the protocol while the engine was announced.
DWORD ConnectEngine(std::string_view path, ClientSession& session, pipe::TwofishCfbStream* write,
                    pipe::TwofishCfbStream* read, std::unique_ptr<ServiceEngineBridge>& engine,
                    bool& peer_failed) {
    if (engine) return kErrorAlreadyConnected;
    if (path.empty()) return kErrorNoPath;
    // Exactly the file that was checked is loaded: its canonical full path.
    std::string library;
    if (const DWORD error = ResolveTrustedLibrary(std::string(path), {&ServiceFolder()}, library))
        return error;
    const SessionClient client{ProcessUser(session.client.process.get()), session.client.image};
    // Every bound and every finding is a user's: a client whose user cannot be learned
    // (its token hidden from the service) gets no engine.
    if (client.user.empty()) {
        Trace("an engine is not loaded for a client whose user cannot be learned");
        return ERROR_ACCESS_DENIED;
    }
    if (session.module->FailedTooOften(client.user)) {
        Trace("an engine is not loaded for a user whose sessions failed as often as a user's may");
        return kErrorSessionsFailed;
    }
    if (!session.module->ClaimEngine(session, client.user)) {
        Trace("an engine is not loaded for a user who holds every session with an engine a user may");
        return kErrorTooManyEngines;
    }
    const ServiceEngineBridge::Outcome outcome = ServiceEngineBridge::Create(
        library, session.pipe, read, write, session.client.id, client, session.budget, engine);
    peer_failed = outcome.peer_failed;
    // An engine library stays loaded once it has served: loading and freeing it
    // for every session would leave some of its run time's memory behind each time.
    HMODULE pinned = nullptr;
    if (!outcome.error) GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, library.c_str(), &pinned);
    return outcome.error;
}

// Serves one client until its pipe fails, it breaks the protocol, it takes too long
// to ask for its engine, or the service stops.
std::atomic<std::uint64_t> g_activity{0};

void MarkActive(ClientSession& session) {
    session.active_tick.store(GetTickCount64());
    session.active_order.store(++g_activity);
}

// Marks the session busy while it serves one request.
class Serving {
  public:
    explicit Serving(ClientSession& session) : session_(session) { session_.serving.store(true); }
    ~Serving() {
        MarkActive(session_);
        session_.serving.store(false);
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

  private:
    ClientSession& session_;
};

void ServeClient(ClientSession& session, pipe::TwofishCfbStream* write, pipe::TwofishCfbStream* read,
                 std::unique_ptr<ServiceEngineBridge>& engine) {
    KYRServiceModule& module = *session.module;
    HANDLE client = session.pipe;
    if (!write || !read) return;
    const ULONGLONG handshake_deadline = GetTickCount64() + kHandshakeTimeoutMs;
    PipeMessage message;
    MarkActive(session);
    while (!module.stopping() && !session.closing.load()) {
        pipe::ReadLimits limits{&session.closing};
        if (!engine) {
            const ULONGLONG now = GetTickCount64();
            if (now >= handshake_deadline) {
                Trace("a client asked for no engine in time; its session ends");
                return;
            }
            limits.idle_ms = DWORD(handshake_deadline - now);
        }
        if (pipe::ReadPipeMessage(message, client, *read, limits) != 0) return;
        // A session closed to make room serves nothing more.
        if (session.closing.load()) return;
        const Serving serving(session);
        if (message.Is(PipeCode::CONN)) {
            const auto path = pipe::ParseTextPayload(message.payload());
            if (!path) return;
            bool peer_failed = false;
            const DWORD error = ConnectEngine(*path, session, write, read, engine, peer_failed);
            if (peer_failed) return;
            if (!error) module.AttachEngine(session, engine.get());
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
        // A session whose scripts used up their budget has had its error; what they
        // built goes with the session.
        if (session.budget && Tcl_MemoryBudgetUsed(session.budget) > module.session_memory()) {
            Trace(Tcl_ThreadFailed()
                      ? "a session's Tcl failed (a value beyond what it may hold); the session ends"
                      : "a session used up its memory budget and ends");
            return;
        }
    }
}

// The session thread's part in its session's memory budget, from before the engine is
// made until after it is deleted.
class BudgetScope {
  public:
    BudgetScope(ClientSession& session, long long limit, DWORD call_ms)
        : budget_(Tcl_CreateMemoryBudget(limit)) {
        Tcl_SetCallTimeLimit(budget_, call_ms);
        Tcl_SetDatabaseMemoryLimit(budget_, kSessionDatabaseMemory);
        session.budget = budget_;
        Tcl_JoinMemoryBudget(budget_);
    }
    ~BudgetScope() {
        Tcl_JoinMemoryBudget(nullptr);
        Tcl_ReleaseMemoryBudget(budget_);
    }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

  private:
    Tcl_MemoryBudget* budget_;
};

// Tells a client the service does not serve so (ERRR 5) and waits, a short while, for
// it to read that and leave; it never gets anything else.
void RefuseClient(HANDLE client, pipe::TwofishCfbStream* write, pipe::TwofishCfbStream* read,
                  const std::atomic<bool>* stopping) {
    if (!write || !read || pipe::SendPipeError(*write, client, ERROR_ACCESS_DENIED, false) != 0) return;
    pipe::PipeMessage ignored;
    const ULONGLONG deadline = GetTickCount64() + kRefusedClientLingerMs;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        pipe::ReadLimits limits{stopping, DWORD(deadline - now)};
        if (pipe::ReadPipeMessage(ignored, client, *read, limits) != 0) return;
    }
}

// Serves one client and releases what its session held.
void RunSession(ClientSession& session) {
    KYRServiceModule& module = *session.module;
    const BudgetScope budget(session, module.session_memory(), module.call_time_ms());
    FileHandle pipe(session.pipe);
    // What the session makes for this thread goes with the session.
    bridge::ThreadCellScope cells;
    // The streams outlive the engine: its destruction may still call the client.
    std::unique_ptr<pipe::TwofishCfbStream> write = pipe::NewPipeStream();
    std::unique_ptr<pipe::TwofishCfbStream> read = pipe::NewPipeStream();
    std::unique_ptr<ServiceEngineBridge> engine;
    try {
        if (const DWORD unknown = CheckPipeClient(pipe.get(), session.connected, session.client)) {
            Trace("a client that is not the program was turned away (" +
                  (session.client.image.empty() ? "error " + std::to_string(unknown) : session.client.image) +
                  ")");
            session.refused.store(true);
            module.Refusing(+1);
            // Only so many refused clients linger at once; the others are closed at once.
            if (module.Refusing(0) <= kMaxSessions)
                RefuseClient(pipe.get(), write.get(), read.get(), module.stop_flag());
            module.Refusing(-1);
        } else {
            ServeClient(session, write.get(), read.get(), engine);
        }
    } catch (...) {
        Trace("a session ended by an exception");
    }
    module.AttachEngine(session, nullptr);
    if (engine) engine->SetPipe(INVALID_HANDLE_VALUE);
    module.LetGoOfPipe(session);
    DisconnectNamedPipe(pipe.get());
    pipe.reset();
    // The engine's threads end once it closes; one that does not end in time keeps
    // the engine (and its library) loaded instead of losing it under its feet.
    if (engine && !engine->CloseAndWaitForThreads(kEngineThreadWaitMs)) {
        Trace("an engine's threads did not end; the engine stays loaded");
        engine.release();
        write.release();
        read.release();
        cells.Keep();
    }
    session.tcl_failed = session.budget && Tcl_MemoryBudgetFailed(session.budget);
}

}  // namespace

KYRServiceModule::KYRServiceModule()
    : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      watch_wake_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      stop_requested_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Learned now, before any client can ask for a library.
    ServiceFolder();
    SystemFolder();
    DriverPackageFolder();
    if (!PrepareServiceData()) Trace("the data folder could not be made: " + ServiceDataFolder());
}

KYRServiceModule::~KYRServiceModule() {
    if (!Stop(0)) Trace("the service module ends while sessions still run");
}

void KYRServiceModule::Report(DWORD state, DWORD exit_code) {
    state_.store(state);
    if (!status_handle_) return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    const bool settled = state == SERVICE_RUNNING || state == SERVICE_PAUSED;
    // While it starts or stops the service takes no controls.
    status.dwControlsAccepted =
        settled || state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_PARAMCHANGE
            : 0;
    status.dwWin32ExitCode = exit_code;
    if (!settled && state != SERVICE_STOPPED) {
        status.dwCheckPoint = ++check_point_;
        status.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopWaitHintMs : 2000;
    } else {
        check_point_ = 0;
    }
    SetServiceStatus(status_handle_, &status);
}

DWORD KYRServiceModule::StartListener() {
    if (!wake_ || !watch_wake_ || !stop_requested_) return ERROR_NOT_ENOUGH_MEMORY;
    if (listener_thread_) return ERROR_ALREADY_INITIALIZED;
    watcher_thread_ = bridge::CreateWorkerThread(&WatcherThread, this);
    if (!watcher_thread_) return GetLastError();
    listener_thread_ = bridge::CreateWorkerThread(&ListenerThread, this, &listener_thread_id_);
    return listener_thread_ ? ERROR_SUCCESS : GetLastError();
}

unsigned KYRServiceModule::WatcherThread(void* module) {
    static_cast<KYRServiceModule*>(module)->WatchClients();
    return 0;
}

void KYRServiceModule::WatchClients() {
    while (WaitForSingleObject(watch_wake_.get(), kClientWatchMs) == WAIT_TIMEOUT) {
        std::lock_guard<std::mutex> lock(sessions_mutex_);
        for (ClientSession* session : sessions_) {
            if (session->pipe_closed || session->client_gone) continue;
            // A session over its memory budget (on any of its threads) ends too.
            const bool over = session->budget && Tcl_MemoryBudgetUsed(session->budget) > session_memory_;
            DWORD available = 0;
            if (!over && PeekNamedPipe(session->pipe, nullptr, 0, nullptr, &available, nullptr)) continue;
            const DWORD error = over ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
            if (error != ERROR_BROKEN_PIPE && error != ERROR_NO_DATA && error != ERROR_PIPE_NOT_CONNECTED &&
                error != ERROR_NOT_ENOUGH_MEMORY)
                continue;
            if (over) Trace("a session over its memory budget ends");
            // The client has gone (or the session must end): what its session runs stops
            // now, not when it next reads its pipe.
            session->client_gone = true;
            session->closing.store(true);
            if (session->budget) Tcl_CancelMemoryBudget(session->budget);
            if (session->engine) session->engine->RequestClose();
        }
    }
}

void KYRServiceModule::LetGoOfPipe(ClientSession& session) {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    session.pipe_closed = true;
}

void KYRServiceModule::RequestStop() {
    if (stop_requested_) SetEvent(stop_requested_.get());
}

void KYRServiceModule::WaitForStopRequest() {
    if (stop_requested_) WaitForSingleObject(stop_requested_.get(), INFINITE);
}

bool KYRServiceModule::Stop(DWORD grace_ms) {
    {
        std::lock_guard<std::mutex> lock(sessions_mutex_);
        if (stopped_) return true;
        if (stop_deadline_ == 0) stop_deadline_ = GetTickCount64() + grace_ms;
        stopping_.store(true);
        for (ClientSession* session : sessions_) {
            session->closing.store(true);
            if (session->engine) session->engine->RequestClose();
        }
    }
    if (wake_) SetEvent(wake_.get());
    if (watch_wake_) SetEvent(watch_wake_.get());
    client_waiting_.notify_all();
    const bool ended = WaitUntil(stop_deadline_);
    if (ended) {
        std::lock_guard<std::mutex> lock(sessions_mutex_);
        stopped_ = true;
    } else {
        Trace("stopping: " + std::to_string(session_count()) + " sessions did not end in time");
    }
    return ended;
}

bool KYRServiceModule::WaitUntil(ULONGLONG deadline) {
    const auto remaining = [deadline] {
        const ULONGLONG now = GetTickCount64();
        return now >= deadline ? DWORD(0) : DWORD(deadline - now);
    };
    if (listener_thread_ && WaitForSingleObject(listener_thread_.get(), remaining()) != WAIT_OBJECT_0)
        return false;
    if (watcher_thread_ && WaitForSingleObject(watcher_thread_.get(), remaining()) != WAIT_OBJECT_0)
        return false;
    // Sessions see the flag between messages and within 500 ms while they wait;
    // session threads without a client end at once.
    while (!AllEnded()) {
        if (remaining() == 0) return false;
        Sleep(std::min<DWORD>(20, remaining()));
    }
    return true;
}

bool KYRServiceModule::AllEnded() {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    return sessions_.empty() && waiting_clients_.empty() && session_threads_ == 0;
}

void KYRServiceModule::Pause() {
    paused_.store(true);
}

void KYRServiceModule::Continue() {
    paused_.store(false);
}

bool KYRServiceModule::MakeRoom(DWORD client_id) {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    // A session without an engine that is not loading one gives way: silent clients and
    // clients that sent nothing this service serves hold no place another client needs.
    const auto gives_way = [](const ClientSession* session) {
        return !session->engine && !session->serving.load() && !session->closing.load() &&
               !session->refused.load();
    };
    const auto close_oldest = [this](auto&& eligible) {
        ClientSession* oldest = nullptr;
        for (ClientSession* session : sessions_)
            if (eligible(session) &&
                (!oldest || CompareFileTime(&session->connected, &oldest->connected) < 0))
                oldest = session;
        if (oldest) oldest->closing.store(true);
        return oldest != nullptr;
    };
    // One process holds at most kMaxUnservedPerProcess places without an engine: beyond
    // that its own oldest such session gives way to its newcomer.
    if (client_id != 0) {
        int unserved = 0;
        for (const WaitingClient& waiting : waiting_clients_)
            if (waiting.client_id == client_id) ++unserved;
        for (const ClientSession* session : sessions_)
            if (session->client_id == client_id && !session->engine && !session->closing.load() &&
                !session->refused.load())
                ++unserved;
        if (unserved >= kMaxUnservedPerProcess && !close_oldest([&](const ClientSession* session) {
                return session->client_id == client_id && gives_way(session);
            }))
            return false;
    }
    // Sessions already closing, and refused clients reading their refusal, make room of
    // their own.
    int taken = int(waiting_clients_.size());
    for (const ClientSession* session : sessions_)
        if (!session->closing.load() && !session->refused.load()) ++taken;
    if (taken < kMaxSessions) return true;
    // Every place taken: first a session without an engine gives way (the one that
    // connected first).
    if (close_oldest(gives_way)) {
        Trace("a session without an engine gives way to a waiting client");
        return true;
    }
    // Then the session idle longest: one with an engine, serving nothing (on its own
    // pipe or any worker pipe), and silent for at least the idle time.
    const ULONGLONG now = GetTickCount64();
    ClientSession* oldest = nullptr;
    for (ClientSession* session : sessions_) {
        if (!session->engine || session->serving.load() || session->closing.load() ||
            session->engine->GetThreadCount() != 0 || now - session->active_tick.load() < session_idle_ms_)
            continue;
        if (!oldest || session->active_order.load() < oldest->active_order.load()) oldest = session;
    }
    if (!oldest) return false;
    Trace("a session idle for " + std::to_string(now - oldest->active_tick.load()) +
          " ms gives way to a waiting client");
    oldest->closing.store(true);
    oldest->engine->RequestClose();
    return true;
}

int KYRServiceModule::Refusing(int change) {
    return refusing_.fetch_add(change) + change;
}

bool KYRServiceModule::FailedTooOften(const std::string& user) {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    const auto failures = session_failures_.find(user);
    return failures != session_failures_.end() && failures->second >= session_failures_per_user_;
}

bool KYRServiceModule::ClaimEngine(ClientSession& session, const std::string& user) {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    int held = 0;
    for (const ClientSession* other : sessions_)
        if (other != &session && !other->closing.load() && !other->user.empty() && other->user == user)
            ++held;
    if (held >= engines_per_user_) return false;
    session.user = user;
    return true;
}

int KYRServiceModule::session_count() {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    return int(sessions_.size() + waiting_clients_.size());
}

void KYRServiceModule::AttachEngine(ClientSession& session, ServiceEngineBridge* engine) {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    session.engine = engine;
    if (engine && stopping_.load()) engine->RequestClose();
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
    KernelHandle connected(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // The first instance must be the only one: nobody else may hold our name. From
    // then on the listener always holds an instance, so the name is never free.
    FileHandle pipe;
    while (!stopping_.load() && !pipe) {
        pipe.reset(pipe::CreateEnginePipe(pipe::kMainPipeSuffix, "", true, pipe::PipeInstance::kFirst));
        if (!pipe) {
            Trace("cannot create the pipe, error " + std::to_string(GetLastError()) + "; retrying");
            WaitForSingleObject(wake_.get(), kRetryMs);
        }
    }
    if (pipe && ready_) SetEvent(ready_.get());
    while (!stopping_.load()) {
        switch (AwaitClient(pipe.get(), connected.get(), wake_.get())) {
            case ClientWait::kWoken:
                continue;
            case ClientWait::kCameAndWent:
                DisconnectNamedPipe(pipe.get());  // the instance listens again
                continue;
            case ClientWait::kFailed: {
                Trace("waiting for a client failed, error " + std::to_string(GetLastError()) + "; retrying");
                // A fresh instance takes the place of this one, once it exists.
                FileHandle fresh(
                    pipe::CreateEnginePipe(pipe::kMainPipeSuffix, "", true, pipe::PipeInstance::kAny));
                if (fresh)
                    pipe = std::move(fresh);
                else
                    DisconnectNamedPipe(pipe.get());
                WaitForSingleObject(wake_.get(), kRetryMs);
                continue;
            }
            case ClientWait::kConnected:
                break;
        }
        FILETIME connected_at{};
        GetSystemTimeAsFileTime(&connected_at);
        ULONG client_id = 0;
        if (!GetNamedPipeClientProcessId(pipe.get(), &client_id)) client_id = 0;
        // Refused: the client is disconnected and the same instance listens again.
        if (paused_.load() || stopping_.load() || !MakeRoom(client_id)) {
            DisconnectNamedPipe(pipe.get());
            continue;
        }
        // The next instance exists before this one goes to its session.
        FileHandle next(pipe::CreateEnginePipe(pipe::kMainPipeSuffix, "", true, pipe::PipeInstance::kAny));
        if (!next) {
            Trace("cannot create the next pipe instance, error " + std::to_string(GetLastError()));
            DisconnectNamedPipe(pipe.get());
            WaitForSingleObject(wake_.get(), kRetryMs);
            continue;
        }
        // A session thread owns the instance once it is handed over.
        if (HandOver(pipe.get(), connected_at, client_id)) {
            pipe.release();
        } else {
            Trace("cannot start a session thread, error " + std::to_string(GetLastError()));
            DisconnectNamedPipe(pipe.get());
        }
        pipe = std::move(next);
    }
}

bool KYRServiceModule::HandOver(HANDLE pipe, const FILETIME& connected, DWORD client_id) {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    waiting_clients_.push_back({pipe, connected, client_id});
    if (waiting_clients_.size() <= std::size_t(idle_session_threads_)) {
        client_waiting_.notify_one();
        return true;
    }
    KernelHandle thread(bridge::CreateWorkerThread(&SessionThread, this));
    if (!thread) {
        const DWORD error = GetLastError();
        waiting_clients_.pop_back();
        SetLastError(error);
        return false;
    }
    ++session_threads_;
    return true;
}

unsigned KYRServiceModule::SessionThread(void* module) {
    static_cast<KYRServiceModule*>(module)->ServeSessions();
    return 0;
}

void KYRServiceModule::ServeSessions() {
    std::unique_lock<std::mutex> lock(sessions_mutex_);
    for (;;) {
        ++idle_session_threads_;
        client_waiting_.wait_for(lock, std::chrono::milliseconds(kIdleSessionThreadMs),
                                 [this] { return !waiting_clients_.empty() || stopping_.load(); });
        --idle_session_threads_;
        if (waiting_clients_.empty()) break;  // idle too long, or the service stops
        const WaitingClient next = waiting_clients_.front();
        ClientSession session{this, next.pipe, next.connected, next.client_id, {}};
        waiting_clients_.pop_front();
        sessions_.push_back(&session);
        lock.unlock();
        try {
            RunSession(session);
        } catch (...) {
            Trace("a session's end failed by an exception");
        }
        lock.lock();
        sessions_.erase(std::find(sessions_.begin(), sessions_.end(), &session));
        // A session whose Tcl failed counts against its user; a thread whose Tcl failed
        // serves no one again: its state is left as it was.
        if (session.tcl_failed || Tcl_ThreadFailed()) ++session_failures_[session.user];
        if (Tcl_ThreadFailed()) {
            Trace("a session thread whose Tcl failed ends; what its session held stays taken");
            break;
        }
    }
    --session_threads_;
}

}  // namespace qv::service
