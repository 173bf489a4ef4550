// IKYR: the one interface through which a host (the windowed program, the installer
// actions, the engine host service) drives the engine, and through which the engine
// reaches its host. It evaluates Tcl scripts in an interpreter that holds the
// engine's commands, registers more commands, starts worker threads that evaluate
// in interpreters of their own, and reads and writes engine variables.
//
// "This thread's" value is the one the calling thread sees through its CTlsRef:
// the creating thread holds the main interpreter, each worker thread its clone.
//
// The slot order of the operations is fixed: the engine library calls them through
// this table from another module.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "bridge/ThreadStart.h"
#include "tcl/TclApi.h"

struct CRYPT_STREAM;

namespace qv::bridge {

class IKYR {
  public:
    virtual ~IKYR() = default;

    // Evaluates "LoadScript \"<path>\"" (the path escaped); returns the Tcl code.
    virtual int LoadScript(const char* databasePath) = 0;
    // Creates the command in this thread's interpreter (without a delete procedure).
    // When this thread has a pipe the peer is told first, and nothing is created when
    // it cannot be told. Returns 1 when the command was created, else 0.
    virtual int RegisterCommand(const char* name, Tcl_CmdProc* procedure, ClientData clientData) = 0;
    // Runs procedure(parameter) on a new thread that evaluates in its own clone of the
    // main interpreter and counts as a bridge thread until it ends. Returns the thread's
    // owner; an empty one with the cause as last error (ERROR_OPERATION_ABORTED once
    // the bridge is closing).
    virtual KernelHandle StartThread(WorkerProcedure procedure, void* parameter) = 0;
    // Exactly EvalInt.
    virtual int EvalBool(const char* script) = 0;
    // 0 when the script fails, else its result read as a decimal integer (atoi).
    virtual int EvalInt(const char* script) = 0;
    // The empty text when the script fails, else its result.
    virtual std::string EvalString(const char* script) = 0;
    // This thread's interpreter result (empty without an interpreter).
    virtual std::string GetResult() = 0;
    // "SetOption name value" through the engine command; true when it succeeded.
    virtual bool SetOption(const char* name, int value) = 0;
    virtual bool SetOption(const char* name, const char* value) = 0;
    // "GetOption name": 0 / the empty text when it fails.
    virtual int GetOptionInt(const char* name) = 0;
    virtual std::string GetOptionString(const char* name) = 0;
    // Evaluates the whole script in this thread's interpreter; the Tcl code, or 1
    // (changing nothing) when this thread has no interpreter.
    virtual int Eval(const char* script) = 0;
    // Tcl_SplitList in this thread's interpreter; free the words with FreeList.
    virtual int SplitList(const char* list, int* count, const char*** words) = 0;
    virtual void FreeList(const char** words) = 0;
    // True once the bridge has begun to close: threads of the engine end when they see it.
    virtual bool IsClosing() = 0;
    // Serves one request of the pipe peer; true when it was one.
    virtual bool HandleMessage(unsigned code, const char* payload, unsigned length) = 0;
    virtual Tcl_Interp* GetInterp() = 0;
    virtual void SetInterp(Tcl_Interp* interp) = 0;
    virtual int GetThreadCount() = 0;
    virtual void SetThreadCount(int count) = 0;
    virtual HANDLE GetPipe() = 0;
    virtual void SetPipe(HANDLE pipe) = 0;
    virtual CRYPT_STREAM* GetWriteStream() = 0;
    virtual void SetWriteStream(CRYPT_STREAM* stream) = 0;
    virtual CRYPT_STREAM* GetReadStream() = 0;
    virtual void SetReadStream(CRYPT_STREAM* stream) = 0;
    // A new interpreter for this kind of bridge.
    virtual Tcl_Interp* CreateInterp() = 0;
    virtual void SetName(const char* name) = 0;

    // Asked by the engine before it loads a library, has one loaded (an unregistration),
    // registers one with the system or installs a driver package: 0 and the path to use,
    // or the Win32 error why the host refuses it (the engine then loads and installs
    // nothing). A host in the program's own process takes every path as given; the
    // engine service only files of its own folder and the system folder.
    virtual DWORD ResolveCodePath(const std::string& path, std::string& resolved) {
        resolved = path;
        return ERROR_SUCCESS;
    }

    // A clone of `source` made by this host's interpreter factory, the only place an
    // interpreter of the engine comes from: restricted as the session's interpreter in
    // the engine service, as the program's in its own process. Delete it with
    // Tcl_DeleteClone on the thread that made it. Null when the host makes none.
    virtual Tcl_Interp* CloneInterp(Tcl_Interp* source) { return (void)source, nullptr; }

    // Told by the engine of each finding it reports, before the host's FoundResult
    // runs: the definition's id, the words of the removal command (its name first)
    // and the item. The engine service keeps them, and its removal commands act only
    // on what it was told of; a host in the program's own process ignores them.
    virtual void NoteFinding(const std::string& definitionId, const std::vector<std::string>& removal,
                             const std::string& item) {
        (void)definitionId;
        (void)removal;
        (void)item;
    }

    // Sets the closing flag and waits at most `limitMs` until no thread of the
    // client runs; false when some still run (the client must then not be
    // deleted under them). A client without threads of its own is closed at once.
    virtual bool CloseAndWaitForThreads(DWORD limitMs = INFINITE) {
        (void)limitMs;
        return true;
    }

    // Whether the engine runs with its callers' own rights (in the caller's process),
    // and so may open any path a caller names and delete the files it took from one
    // (a database it put in place, and its signature). The engine service, which has
    // more rights than its clients, opens only a client's files on a drive of the
    // computer and leaves them to the client.
    virtual bool HasCallersRights() { return true; }
};

}  // namespace qv::bridge
