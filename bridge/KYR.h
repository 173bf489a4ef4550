// KYR: what both kinds of bridge share (in-process and over the engine pipe):
// per-thread interpreter, pipe and cipher streams, the thread count and closing
// flag, the bridge's "proc", "unknown" and "KYRLog" commands.
//
// Threads and shutdown. StartThread counts a thread before it creates it (and
// uncounts it when creation fails or the bridge is closing), so a destructor that
// runs right after StartThread waits for that thread. Destruction sets the closing
// flag first; engine threads (started through StartThread) watch IsClosing and end,
// and pipe reads give up on it; then the destructor waits for the count to reach 0
// before the engine is deleted. An owner that must not wait without end closes the
// bridge first with a time limit (CloseAndWaitForThreads) and, when threads still
// run after it, keeps the bridge rather than deleting it under them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "bridge/IKYR.h"
#include "bridge/TlsRef.h"
#include "common/Handle.h"

class CLogFile;

namespace qv::bridge {

class KYR;

// Made on the heap by StartThread, deleted by the thread-entry hook.
struct KYRThreadRecord {
    WorkerProcedure procedure;
    void* parameter;
    FileHandle pipe;  // remote hook only; closed with the record
    KYR* bridge;
};

class KYR : public IKYR {
  public:
    explicit KYR(CLogFile* log);
    ~KYR() override;
    KYR(const KYR&) = delete;
    KYR& operator=(const KYR&) = delete;

    int LoadScript(const char* databasePath) override;
    int RegisterCommand(const char* name, Tcl_CmdProc* procedure, ClientData clientData) override;
    KernelHandle StartThread(WorkerProcedure procedure, void* parameter) override;
    int EvalBool(const char* script) override;
    int EvalInt(const char* script) override;
    std::string EvalString(const char* script) override;
    std::string GetResult() override;
    bool SetOption(const char* name, int value) override;
    bool SetOption(const char* name, const char* value) override;
    int GetOptionInt(const char* name) override;
    std::string GetOptionString(const char* name) override;
    int Eval(const char* script) override;
    int SplitList(const char* list, int* count, const char*** words) override;
    void FreeList(const char** words) override;
    bool IsClosing() override;
    bool HandleMessage(unsigned code, const char* payload, unsigned length) override;
    Tcl_Interp* GetInterp() override;
    void SetInterp(Tcl_Interp* interp) override;
    int GetThreadCount() override;
    void SetThreadCount(int count) override;
    HANDLE GetPipe() override;
    void SetPipe(HANDLE pipe) override;
    CRYPT_STREAM* GetWriteStream() override;
    void SetWriteStream(CRYPT_STREAM* stream) override;
    CRYPT_STREAM* GetReadStream() override;
    void SetReadStream(CRYPT_STREAM* stream) override;
    void SetName(const char* name) override;

    // Counts one more bridge thread; false (and nothing counted) once the bridge is
    // closing. Every true is matched by one ReleaseThread, the last thing the thread
    // does with this bridge.
    bool AddThread();
    void ReleaseThread();

    // Sets the closing flag without waiting: the bridge's threads begin to end.
    void RequestClose() { closing_.store(true); }
    // The closing flag, for waits that give up once the bridge closes.
    const std::atomic<bool>& ClosingFlag() const { return closing_; }

    // Sets the closing flag and waits until no bridge thread runs, at most
    // limit_ms; writes to the log (and the debugger) while it waits. True once no
    // thread runs; false when the time ran out (the bridge must then not be deleted).
    bool CloseAndWaitForThreads(DWORD limit_ms = INFINITE) override;

    // A clone of `source` for a new bridge thread or an engine evaluation apart
    // (Tcl_Clone_Interp); bridges that restrict their interpreters restrict the clone
    // too. Null when it cannot be made.
    Tcl_Interp* CloneInterp(Tcl_Interp* source) override;

    CLogFile* GetLog() const { return log_; }
    const std::string& GetName() const { return name_; }
    // True when this thread has a pipe (neither 0 nor the invalid handle value).
    bool HasPipe();

    // The thread-entry hook of a bridge thread: runs a KYRThreadRecord (its parameter).
    using ThreadEntryHook = WorkerProcedure;

  protected:
    // Tells the pipe peer about a new command of this thread's interpreter (RGFN)
    // and serves it until its answer; true when the peer has it, or when this
    // thread has no pipe. The plain bridge has no pipe transport: false with a pipe.
    virtual bool AnnounceCommand(const char* name);

    // Renames Tcl's "proc" and installs the bridge's "proc" and "unknown" commands in
    // this thread's interpreter; false when it has none or a step failed.
    bool InstallBridgeCommands();

    // Deletes this thread's interpreter (the main one on the creating thread).
    void DeleteInterp();

    // Starts the record on a new thread through the hook; the thread is counted
    // before it is created. Takes the record (deleted on failure).
    KernelHandle LaunchThread(KYRThreadRecord* record);

    // StartThread of a bridge whose threads talk over pipes of their own: refuses
    // a null procedure and a closing bridge, opens the thread's pipe (INVALID_HANDLE_VALUE
    // on failure, with the last error set) and launches the thread with it. The pipe
    // is closed again when the thread cannot be started.
    KernelHandle StartPipeThread(WorkerProcedure procedure, void* parameter,
                                 const std::function<HANDLE()>& openPipe);

    ThreadEntryHook hook_;

  private:
    friend int KYRRemoteSendProc(ClientData, Tcl_Interp*, int, const char**);

    // How often a long wait for the bridge's threads is written down.
    static constexpr DWORD kThreadWaitNoteMs = 5000;
    void NoteThreadWait(const char* format, ULONGLONG waited);

    CTlsRef<Tcl_Interp*> interp_;
    CLogFile* log_;
    Tcl_CmdProc* savedProc_ = nullptr;
    ClientData savedProcData_ = nullptr;
    CTlsRef<HANDLE> pipe_;
    CTlsRef<CRYPT_STREAM*> writeStream_;
    CTlsRef<CRYPT_STREAM*> readStream_;
    std::atomic<bool> closing_{false};
    std::atomic<int> threadCount_{0};
    std::string name_;
};

// The in-process thread-entry hook: evaluates in a clone of the main interpreter.
unsigned LocalThreadEntry(void* record);

// The bridge's Tcl commands (client data: the bridge, or the log for KYRLog).
int KYRRemoteSendProc(ClientData bridge, Tcl_Interp* interp, int argc, const char* argv[]);
int UnknownCommandProc(ClientData bridge, Tcl_Interp* interp, int argc, const char* argv[]);

// A clone of `source` from `host`'s interpreter factory (IKYR::CloneInterp), for an
// engine that evaluates apart. An engine without a host (its own tests and benchmarks
// drive it directly; every program and the service give it one) gets a plain clone.
Tcl_Interp* CloneThroughHost(IKYR* host, Tcl_Interp* source);
// A new interpreter from `host`'s factory (IKYR::CreateInterp: restricted in the
// engine service), or a plain one without a host. Delete it with Tcl_DeleteInterp.
Tcl_Interp* CreateThroughHost(IKYR* host);
int KYRLogCommand(ClientData log, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::bridge
