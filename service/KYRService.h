// The engine host service: listens on "\\.\pipe\" + the name of its own folder +
// ".service.communication" and serves any number of clients at once. Each client
// names an engine library in its CONN message; the service loads it (only from its
// own folder) into a bridge of the client's own, announces the engine's commands to
// the client and serves the client's requests on that bridge until the client
// disconnects.
//
// Side effects: creates named pipe instances (SYSTEM, Administrators and the
// interactive user only); loads engine libraries from its own folder.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace qv::service {

// How long a stop lets running sessions finish their current command.
inline constexpr DWORD kStopGraceMs = 10000;

class KYRServiceModule {
  public:
    KYRServiceModule();
    virtual ~KYRServiceModule();
    KYRServiceModule(const KYRServiceModule&) = delete;
    KYRServiceModule& operator=(const KYRServiceModule&) = delete;

    // Starts the listener thread. 0 or a Win32 error.
    DWORD StartListener();

    // No new clients from now on; sessions end after their current command. Waits
    // up to grace_ms for the listener and the sessions to end.
    void Stop(DWORD grace_ms);
    // A paused listener accepts no new clients; connected clients go on. Returns
    // once the listener has stopped offering its pipe.
    void Pause();
    void Continue();

    // The service control manager's handle (none in console mode) and the state
    // reported to it.
    void SetStatusHandle(SERVICE_STATUS_HANDLE handle) { status_handle_ = handle; }
    void Report(DWORD state);
    DWORD state() const { return state_.load(); }

    bool stopping() const { return stopping_.load(); }
    const std::atomic<bool>* stop_flag() const { return &stopping_; }
    int session_count() const { return sessions_.load(); }

    // True when `path` names a file directly in the folder of this executable
    // (compared as full, long paths, without regard to case).
    bool IsOwnEngineLibrary(const std::string& path) const;

  private:
    friend unsigned ClientSessionThread(void* session);
    static unsigned ListenerThread(void* module);
    void Listen();
    bool StartSession(HANDLE pipe);

    HANDLE listener_thread_ = nullptr;
    DWORD listener_thread_id_ = 0;
    SERVICE_STATUS_HANDLE status_handle_ = nullptr;
    std::atomic<DWORD> state_{SERVICE_STOPPED};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> paused_{false};
    HANDLE wake_ = nullptr;        // set on stop, pause and continue
    HANDLE paused_ack_ = nullptr;  // set while the paused listener has no instance
    std::atomic<int> sessions_{0};
    std::string folder_;  // this executable's folder, full and long
};

}  // namespace qv::service
