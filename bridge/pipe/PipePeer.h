// The script bridge over the engine pipe: what either end of the pipe does for its
// bridge.
//
// Each side mirrors the commands of the other. Registering a command (or defining
// a procedure) on one side sends RGFN; the peer creates a forwarding command of that
// name whose every call goes back as CALL and returns with RTRN. Calls nest: a
// thread that waits for its answer serves the peer's requests on the same thread,
// in the same interpreter, until the message that answers it arrives:
//
//   client                          service
//   CALL ScanFile x   ---------->   evaluates ScanFile; the engine reports a find:
//                     <----------   CALL FoundResult ...   (served by the waiting
//   RTRN 0 ""         ---------->                           client thread)
//                     <----------   RTRN 0 "1"
//
// Every thread talks over a pipe of its own with streams of its own: a worker asks
// its peer for a new pipe (THRD, answered by THRN with the new pipe's suffix), and
// the peer serves that pipe on a thread of its own. A thread that has no pipe of its
// own never borrows the pipe of the thread that made the bridge: its requests fail.
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/KYR.h"
#include "bridge/pipe/PipeMessage.h"

namespace qv::pipe {

enum class ServeResult {
    kNotServed,  // not a request of the peer: the answer to this thread's own request
    kServed,     // a request of the peer, answered
    kViolation,  // a malformed request: the pipe cannot be trusted any further
};

// The service's rule for its peer's requests (the program's side has none).
class PeerPolicy {
  public:
    // True when the peer may announce (RGFN) a forwarding command of this name.
    virtual bool MayAnnounce(Tcl_Interp* interp, const char* name) = 0;
    // Evaluates the peer's CALL of these words.
    virtual int EvaluateCall(Tcl_Interp* interp, int argc, const char* argv[]) = 0;

  protected:
    ~PeerPolicy() = default;
};

class PipePeer {
  public:
    // Whether a thread without a pipe of its own may use the creating thread's.
    enum class Borrowing {
        kOwnPipeOnly,   // the service: an engine thread never touches a session's pipe
        kCreatorsPipe,  // the client: such a thread works on the main pipe, as its
                        // per-thread slots give it (the caller keeps the uses apart)
    };

    // Made on the thread that owns the bridge's main pipe (its creating thread).
    PipePeer(bridge::KYR& bridge, Borrowing borrowing);
    PipePeer(const PipePeer&) = delete;
    PipePeer& operator=(const PipePeer&) = delete;

    bridge::KYR& bridge() const { return bridge_; }

    // The process at the other end of the main pipe. Once it is known, a worker pipe
    // is served only to that process, and opened only when that process serves it; a
    // third party that reaches a worker pipe's name first gets nothing.
    void SetPeerProcess(DWORD id) { peer_process_ = id; }
    DWORD peer_process() const { return peer_process_; }

    // The program's rule for what its server may call: after AdmitOnly, the peer's
    // CALLs are evaluated only for commands admitted with AdmitCall and a word count
    // (the command word included) in their range; any other CALL is answered with an
    // error and logged, and the peer may not announce (RGFN) an admitted name. Without
    // AdmitOnly every CALL is evaluated (the service's side, which restricts its
    // interpreters instead).
    void AdmitOnly();
    void AdmitCall(const std::string& name, int min_words = 1, int max_words = INT_MAX);
    // True when a CALL of these words is to be evaluated.
    bool Admits(const std::vector<std::string_view>& words) const;
    // True when `name` is an admitted command (which a peer's RGFN must not replace),
    // also when it is written with the global namespace ("::name", ":::name").
    bool IsAdmitted(std::string_view name) const;

    // The rule for the peer's CALL and RGFN requests (kept by the caller; null: none).
    void SetPolicy(PeerPolicy* policy) { policy_ = policy; }

    // True when the calling thread may talk over this bridge's pipe: its own, or
    // the creating thread's where borrowing is allowed.
    bool HasOwnPipe();

    // Sends a request on this thread's pipe and serves the peer until the message
    // that answers it, which goes to answer. 0 or a Win32 error (6 without a pipe of
    // its own; kErrorInvalidData when the peer broke the protocol).
    std::uint32_t Request(PipeCode code, std::span<const std::uint8_t> payload, PipeMessage& answer);

    // Serves one request of the peer on this thread's pipe, interpreter and streams.
    ServeResult Serve(const PipeMessage& message);

    // RGFN for a new command of this thread's interpreter; true once the peer has
    // answered RGRN.
    bool AnnounceCommand(const char* name);

    // CALL with the words; the answer's code, its text as the interpreter's result.
    // Code 1 without a pipe, without words, or without a proper answer.
    int RemoteCall(Tcl_Interp* interp, int count, const char* const words[]);

    // THRD, then opens the pipe that the peer made. Returns the open pipe, or
    // INVALID_HANDLE_VALUE with the last error set (the ERRR code when the peer
    // refused, ERROR_ACCESS_DENIED when another process serves the pipe).
    HANDLE OpenWorkerPipe();

    // Runs a KYRThreadRecord whose pipe is set (the thread-entry hook of a bridge
    // that has a peer): the thread gets the pipe, streams of its own and a clone of
    // the creating thread's interpreter. Uncounts the thread at its end.
    static unsigned RemoteThreadEntry(void* record);

  private:
    friend unsigned PipeServerThread(void* record);
    friend class PipeHandlers;

    // True when the process at the other end of `pipe` is the peer's (or no peer is known).
    bool IsPeerAt(HANDLE pipe, bool server_end) const;

    bridge::KYR& bridge_;
    DWORD creator_thread_;
    Borrowing borrowing_;
    DWORD peer_process_ = 0;
    mutable std::mutex admitted_lock_;
    bool admit_only_ = false;
    PeerPolicy* policy_ = nullptr;
    std::map<std::string, std::pair<int, int>, std::less<>> admitted_;  // name -> word counts
};

// A bridge that talks over the pipe holds its peer; the thread-entry hook finds it
// through here.
class PipePeerOwner {
  public:
    virtual PipePeer& Peer() = 0;

  protected:
    ~PipePeerOwner() = default;
};

// The peer of a bridge that has one, else null.
PipePeer* PeerOf(bridge::KYR& bridge);

// Answers a CALL: RTRN with the code and the interpreter's result text; ERRR 1003
// without an interpreter; nothing without a pipe. A result longer than
// kMaxCallResultTextLength is answered by RTRN with code 1 and a message saying so,
// and ERRR 8 when no memory is left for the answer. 0 or the write's error.
std::uint32_t SendCallResult(Tcl_Interp* interp, HANDLE pipe, int code, CRYPT_STREAM& write_stream);

// The command procedure of every forwarding command (client data: the PipePeer).
int ForwardCommandProc(ClientData peer, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::pipe
