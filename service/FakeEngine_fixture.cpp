// A small engine library for the service tests. Its commands answer, fail, call
// back into their host, start threads through it, take their time and answer
// results of any size; it has the two library commands of the engine by name; its entry points append to
// the file named by the environment variable QV_FAKE_ENGINE_RECORD (or else to
// "record.txt" beside it), so a test in another process can see when the service
// made and deleted an engine.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/KYREngineApi.h"
#include "common/Handle.h"
#include "tcl/TclAnswer.h"

using qv::SetTclResult;
using qv::bridge::IKYR;
using qv::bridge::KYRCommandEntry;

namespace {

struct FakeEngine {
    IKYR* host;
};

// The record named by QV_FAKE_ENGINE_RECORD, or else "record.txt" beside this library
// (a service that the service control manager starts has no environment of the test's).
std::string RecordPath() {
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("QV_FAKE_ENGINE_RECORD", path, MAX_PATH)) return path;
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&RecordPath), &self) ||
        !GetModuleFileNameA(self, path, MAX_PATH))
        return {};
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\')) + "\\record.txt";
}

void Record(const char* event) {
    const std::string path = RecordPath();
    if (path.empty()) return;
    if (const qv::CFile file{std::fopen(path.c_str(), "ab")}) std::fprintf(file.get(), "%s;", event);
}

// FakeEcho words...: the words joined by "|".
int FakeEcho(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    std::string text;
    for (int i = 1; i < argc; ++i) text += (i > 1 ? "|" : "") + std::string(argv[i]);
    SetTclResult(interp, text);
    return TCL_OK;
}

// FakeFail message: fails with the message.
int FakeFail(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    SetTclResult(interp, argc > 1 ? argv[1] : "");
    return TCL_ERROR;
}

// FakeEval script: evaluates the script in the engine's own interpreter.
int FakeEval(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    return Tcl_EvalEx(interp, argv[1], 0, 0);
}

// FakeCallHost script: evaluates the script in the host and answers its result.
int FakeCallHost(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    auto* engine = static_cast<FakeEngine*>(data);
    const int code = engine->host->Eval(argv[1]);
    SetTclResult(interp, engine->host->GetResult());
    return code;
}

unsigned EngineThread(void* parameter) {
    auto* engine = static_cast<FakeEngine*>(parameter);
    // Reaches the client over this thread's own pipe.
    engine->host->Eval("ClientRecord engine-thread");
    return 0;
}

// FakeStartThread: starts an engine thread through the host and waits for it;
// "1" when it ran.
int FakeStartThread(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    auto* engine = static_cast<FakeEngine*>(data);
    const qv::KernelHandle thread(engine->host->StartThread(&EngineThread, engine));
    if (thread) {
        WaitForSingleObject(thread.get(), INFINITE);
    }
    SetTclResult(interp, thread ? "1" : "0");
    return TCL_OK;
}

DWORD WINAPI ForeignThread(void* parameter) {
    auto* engine = static_cast<FakeEngine*>(parameter);
    const qv::KernelHandle thread(engine->host->StartThread(&EngineThread, engine));
    if (thread) {
        WaitForSingleObject(thread.get(), INFINITE);
        return 0;
    }
    return GetLastError();
}

// FakeForeignStart: a thread that the host did not start asks it for a thread;
// answers "refused:<error>" or "started".
int FakeForeignStart(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    const qv::KernelHandle thread(CreateThread(nullptr, 0, &ForeignThread, data, 0, nullptr));
    if (!thread) return TCL_ERROR;
    WaitForSingleObject(thread.get(), INFINITE);
    DWORD error = 0;
    GetExitCodeThread(thread.get(), &error);
    SetTclResult(interp, error ? "refused:" + std::to_string(error) : std::string("started"));
    return TCL_OK;
}

// FakeBig n: a result of n bytes ("x" repeated).
int FakeBig(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    SetTclResult(interp, std::string(std::strtoul(argv[1], nullptr, 10), 'x'));
    return TCL_OK;
}

// FakeSleep ms: a call that takes its time and does not watch its host closing.
int FakeSleep(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    Record("sleep");
    Sleep(std::strtoul(argv[1], nullptr, 10));
    SetTclResult(interp, "slept");
    return TCL_OK;
}

// FakeWaitForClose: a long call that ends when its host begins to close (at most
// a minute); answers "closing" or "timeout".
int FakeWaitForClose(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    auto* engine = static_cast<FakeEngine*>(data);
    Record("wait");
    for (int i = 0; i < 6000 && !engine->host->IsClosing(); ++i) Sleep(10);
    SetTclResult(interp, engine->host->IsClosing() ? "closing" : "timeout");
    return TCL_OK;
}

unsigned BackgroundThread(void* parameter) {
    auto* engine = static_cast<FakeEngine*>(parameter);
    engine->host->Eval("ClientSlow");
    Record("thread-end");
    return 0;
}

// FakeBackgroundCall: starts an engine thread that calls the client's ClientSlow
// and records "thread-end" afterwards; does not wait for it.
int FakeBackgroundCall(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    auto* engine = static_cast<FakeEngine*>(data);
    const qv::KernelHandle thread(engine->host->StartThread(&BackgroundThread, engine));
    SetTclResult(interp, thread ? "1" : "0");
    return TCL_OK;
}

// The engine's two library commands, standing in: they answer the words they got.
int FakeLibraryCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    std::string text = "called";
    for (int i = 1; i < argc; ++i) text += "|" + std::string(argv[i]);
    SetTclResult(interp, text);
    return TCL_OK;
}

// The engine's registry backup, standing in: "1" when the folder it is given exists
// (it writes nothing into it), else "0". While a file "<folder>.hold" exists it is
// still at work (it waits, at most two minutes, until a test deletes that file).
int FakeMakeBackup(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc == 2) {
        const std::string hold = std::string(argv[1]) + ".hold";
        for (const ULONGLONG end = GetTickCount64() + 120000;
             GetFileAttributesA(hold.c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount64() < end;)
            Sleep(10);
    }
    const DWORD attributes = argc == 2 ? GetFileAttributesA(argv[1]) : INVALID_FILE_ATTRIBUTES;
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    SetTclResult(interp, folder ? "1" : "0");
    return TCL_OK;
}

// The engine's restore, standing in: it answers the folder it got.
int FakeRestoreBackup(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    SetTclResult(interp, "restored|" + std::string(argc == 2 ? argv[1] : ""));
    return TCL_OK;
}

const KYRCommandEntry kTable[] = {
    {"FakeEcho", &FakeEcho},
    {"FakeFail", &FakeFail},
    {"FakeEval", &FakeEval},
    {"FakeCallHost", &FakeCallHost},
    {"FakeStartThread", &FakeStartThread},
    {"FakeForeignStart", &FakeForeignStart},
    {"FakeBig", &FakeBig},
    {"FakeSleep", &FakeSleep},
    {"FakeWaitForClose", &FakeWaitForClose},
    {"FakeBackgroundCall", &FakeBackgroundCall},
    {"CallSTDAPIFunc", &FakeLibraryCommand},
    {"GetCLSID", &FakeLibraryCommand},
    {"MakeRegistryBackup", &FakeMakeBackup},
    {"RestoreRegistryBackup", &FakeRestoreBackup},
    {nullptr, nullptr},
};

}  // namespace

extern "C" {

__declspec(dllexport) const KYRCommandEntry* KYRInit() {
    return kTable;
}

__declspec(dllexport) void* KYRNew(IKYR* host) {
    Record("new");
    return new FakeEngine{host};
}

__declspec(dllexport) void KYRDelete(void* engine) {
    Record("delete");
    delete static_cast<FakeEngine*>(engine);
}

}  // extern "C"
