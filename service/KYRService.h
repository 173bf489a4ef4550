// The engine host service: listens on "\\.\pipe\" + the name of its own folder +
// ".service.communication" and serves several clients at once. Each client names
// an engine library of the service's own folder by its full path in its CONN
// message; the service loads exactly that file into a bridge of the client's own,
// announces the engine's commands to the client and serves the client's requests
// on that bridge until the client disconnects.
//
// The pipe's name is never free while the service runs: the listener always holds
// an instance of it (it makes the next instance before it hands a connected one to
// a session, reuses an instance whose client left, and keeps listening while
// paused), so nobody else can create the name and put their security on it.
// Beyond kMaxSessions a new client is served only when a session gives way: first the
// one connected first among those without an engine that are not loading one, then the
// one idle longest among those with an engine that serve nothing and have been silent
// for the session idle time (kSessionIdleMs unless set); else, and every client while
// paused, it is disconnected as soon as it connects. A client the service does not
// serve holds no place, and one process holds at most kMaxUnservedPerProcess places
// without an engine. A client has kHandshakeTimeoutMs from connecting until its engine
// is loaded.
//
// Each session's scripts have a memory budget (kSessionMemoryBudget, TclApi.h): a
// call that uses it up answers an error, and the session ends; the others go on. Each
// call's scripts have kCallTimeMs; a session whose client has gone, or that is over
// its memory budget on any of its threads, ends within kClientWatchMs and a command,
// in the middle of a call too.
//
// Session threads serve one client after another: a thread whose client has gone
// waits up to kIdleSessionThreadMs for the next, so a session costs no new thread
// and no new per-thread state (Tcl's included).
//
// Only the program of its own folder is served (ClientPolicy.h): any other client is
// answered ERRR 5 and disconnected before it can send anything that counts.
//
// Side effects: creates named pipe instances (SYSTEM, Administrators and the
// interactive user only); loads engine libraries from its own folder.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/Handle.h"

namespace qv::service {

// How long a stop lets the sessions end once they have been asked to close.
inline constexpr DWORD kStopGraceMs = 3000;
// The wait hint reported with STOP_PENDING: the grace and a margin.
inline constexpr DWORD kStopWaitHintMs = kStopGraceMs + 2000;
// How long a client has from connecting until its engine is loaded.
inline constexpr DWORD kHandshakeTimeoutMs = 15000;
// The most clients served at once.
inline constexpr int kMaxSessions = 16;
// How long a session with an engine must have been silent before it gives way to a
// waiting client when every place is taken.
inline constexpr DWORD kSessionIdleMs = 120000;
// What the scripts of one session (its engine's interpreters on all its threads) may
// add to the service's memory; over it, the call answers an error and the session ends.
inline constexpr long long kSessionMemoryBudget = 64ll << 20;
// What the evaluation of the service's own databases (its folder's signed DataBase.ref,
// a signed replacement, and what their load carries into the session) may hold of the
// service's memory for one session, apart from its budget (CommandGuards.h).
inline constexpr long long kSessionDatabaseMemory = 1024ll << 20;
// How long the scripts of one call may run; time in the engine's commands (a scan's
// work, a database's load) does not count, scripts they evaluate do. Over it, the call
// answers an error.
inline constexpr DWORD kCallTimeMs = 120000;
// How often the service looks whether the clients of its sessions are still there; a
// session whose client has gone stops what it runs (in the middle of a call too).
inline constexpr DWORD kClientWatchMs = 250;
// How long a session thread without a client waits for the next before it ends.
inline constexpr DWORD kIdleSessionThreadMs = 60000;
// How long a client the service does not serve has to read its refusal and leave. It
// holds no place meanwhile; beyond kMaxSessions such clients at once, the others are
// closed at once.
inline constexpr DWORD kRefusedClientLingerMs = 2000;
// The most places one client process holds without an engine (connected, not yet
// served): its next connection takes the place of its oldest such one.
inline constexpr int kMaxUnservedPerProcess = 4;
// How long a session that ends waits for its engine's threads before it leaves
// the engine loaded rather than delete it under them.
inline constexpr DWORD kEngineThreadWaitMs = 30000;
// How often the sessions of one user may end because Tcl failed on their threads (a
// value beyond what a session may hold): each leaves what it held taken, so once a
// user's sessions have failed this often the user's engines are no longer loaded
// until the service restarts (their CONN answers kErrorSessionsFailed, an error the
// program reports as the engine's failure to start).
inline constexpr int kMaxSessionFailuresPerUser = 3;
inline constexpr DWORD kErrorSessionsFailed = ERROR_NOT_ENOUGH_QUOTA;  // 1816
// The most sessions with an engine one user holds at once (half the places, so that
// the programs of one user can never take every place): a further CONN of that user
// answers kErrorTooManyEngines.
inline constexpr int kMaxEnginesPerUser = kMaxSessions / 2;
inline constexpr DWORD kErrorTooManyEngines = ERROR_TOO_MANY_SESS;  // 69

struct ClientSession;
class ServiceEngineBridge;

class KYRServiceModule {
  public:
    KYRServiceModule();
    // Stops (see Stop) when that has not been done; the owner must not delete the
    // module while Stop reports sessions still running.
    virtual ~KYRServiceModule();
    KYRServiceModule(const KYRServiceModule&) = delete;
    KYRServiceModule& operator=(const KYRServiceModule&) = delete;

    // Starts the listener thread. 0 or a Win32 error.
    DWORD StartListener();
    // An event the listener sets once its pipe exists and clients can connect (for a
    // program that starts the service and waits for it).
    void SetReadyEvent(KernelHandle event) { ready_ = std::move(event); }
    // How long a session must be silent before it may give way (kSessionIdleMs).
    void SetSessionIdleMs(DWORD ms) { session_idle_ms_ = ms; }
    // The memory budget of each session's scripts (kSessionMemoryBudget).
    void SetSessionMemory(long long bytes) { session_memory_ = bytes; }
    long long session_memory() const { return session_memory_; }
    // How long the scripts of one call may run (kCallTimeMs).
    void SetCallTime(DWORD ms) { call_time_ms_ = ms; }
    // How often one user's sessions may fail (kMaxSessionFailuresPerUser).
    void SetSessionFailuresPerUser(int count) { session_failures_per_user_ = count; }
    // How many sessions with an engine one user may hold (kMaxEnginesPerUser).
    void SetEnginesPerUser(int count) { engines_per_user_ = count; }
    DWORD call_time_ms() const { return call_time_ms_; }

    // No new clients from now on; every session is asked to close its engine (its
    // threads and the engine's own end, and its reads give up). Waits until the
    // listener and every session have ended, at most grace_ms after the first call;
    // later calls wait only for what is left of that time. True when everything
    // has ended.
    bool Stop(DWORD grace_ms);
    // A paused listener keeps its pipe and disconnects every client that connects;
    // connected clients go on.
    void Pause();
    void Continue();

    // Set by RequestStop (the control handler's STOP); WaitForStopRequest returns
    // once it is set.
    void RequestStop();
    void WaitForStopRequest();

    // The service control manager's handle (none in console mode) and the state
    // reported to it. A pending state is reported with a check point that grows
    // and a wait hint.
    void SetStatusHandle(SERVICE_STATUS_HANDLE handle) { status_handle_ = handle; }
    void Report(DWORD state, DWORD exit_code = NO_ERROR);
    DWORD state() const { return state_.load(); }

    bool stopping() const { return stopping_.load(); }
    const std::atomic<bool>* stop_flag() const { return &stopping_; }
    int session_count();
    // Counts the refused clients that are reading their refusal: adds `change`, answers
    // the count.
    int Refusing(int change);
    // True when the sessions of `user` (a SID's text) ended because Tcl failed on their
    // threads as often as a user's may (kMaxSessionFailuresPerUser).
    bool FailedTooOften(const std::string& user);
    // Marks the session as `user`'s; false when that user already holds
    // kMaxEnginesPerUser (SetEnginesPerUser) sessions with an engine (or loading one).
    bool ClaimEngine(ClientSession& session, const std::string& user);

    // Sets (or with null clears) the engine of a session, for a stop to close it;
    // an engine attached while the service stops is asked to close at once.
    void AttachEngine(ClientSession& session, ServiceEngineBridge* engine);
    // The session closes its pipe: the watcher no longer looks at it.
    void LetGoOfPipe(ClientSession& session);

  private:
    static unsigned ListenerThread(void* module);
    static unsigned SessionThread(void* module);
    static unsigned WatcherThread(void* module);
    // Ends what the session of a client that has gone, or of one over its memory
    // budget, runs (every kClientWatchMs).
    void WatchClients();
    void Listen();
    // True when a new client may have a session: a place is free, or the session idle
    // longest was asked to close to free one.
    bool MakeRoom(DWORD client_id);
    // Gives a connected client to a waiting session thread, or to a new one.
    bool HandOver(HANDLE pipe, const FILETIME& connected, DWORD client_id);
    void ServeSessions();
    bool WaitUntil(ULONGLONG deadline);
    bool AllEnded();

    KernelHandle listener_thread_;
    DWORD listener_thread_id_ = 0;
    SERVICE_STATUS_HANDLE status_handle_ = nullptr;
    std::atomic<DWORD> state_{SERVICE_STOPPED};
    DWORD check_point_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> paused_{false};
    KernelHandle wake_;        // set on stop: the listener looks again
    KernelHandle watch_wake_;  // set on stop: the watcher ends
    KernelHandle watcher_thread_;
    KernelHandle stop_requested_;  // set by RequestStop
    KernelHandle ready_;           // set once the pipe exists (may be none)
    DWORD session_idle_ms_ = kSessionIdleMs;
    long long session_memory_ = kSessionMemoryBudget;
    DWORD call_time_ms_ = kCallTimeMs;
    // Guards the sessions, the clients waiting for a session thread and the counts
    // of session threads.
    std::mutex sessions_mutex_;
    std::condition_variable client_waiting_;
    std::vector<ClientSession*> sessions_;
    struct WaitingClient {
        HANDLE pipe;
        FILETIME connected;
        DWORD client_id;
    };
    std::deque<WaitingClient> waiting_clients_;
    int session_threads_ = 0;
    std::atomic<int> refusing_{0};
    std::map<std::string, int> session_failures_;  // by user; under sessions_mutex_
    int session_failures_per_user_ = kMaxSessionFailuresPerUser;
    int engines_per_user_ = kMaxEnginesPerUser;
    int idle_session_threads_ = 0;
    ULONGLONG stop_deadline_ = 0;  // set by the first Stop
    bool stopped_ = false;         // everything ended within a Stop
};

}  // namespace qv::service
