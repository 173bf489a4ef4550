// A small engine library for the bridge tests: its commands record their calls,
// call back into the host and start threads through the host, and its entry
// points record when they run. The tests read the record through StubEngineEvents.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "bridge/KYREngineApi.h"
#include "common/Handle.h"
#include "tcl/TclAnswer.h"

using qv::SetTclResult;
using qv::bridge::IKYR;
using qv::bridge::KYRCommandEntry;

namespace {

struct StubEngine {
    unsigned magic = 0x5354554Eu;
    IKYR* host = nullptr;
};

std::mutex g_mutex;
std::string g_events;
// QV_STUB_ENGINE_FAIL in the environment makes an entry point fail: "init" (no
// table), "new" (no engine) or "table" (a row without a procedure).
bool FailMode(const char* mode) {
    char value[32] = {};
    const DWORD length = GetEnvironmentVariableA("QV_STUB_ENGINE_FAIL", value, sizeof(value));
    return length > 0 && length < sizeof(value) && std::strcmp(value, mode) == 0;
}

void AddEvent(const std::string& event) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events += event;
    g_events += ';';
}

StubEngine* EngineOf(ClientData data) {
    auto* engine = static_cast<StubEngine*>(data);
    return engine && engine->magic == 0x5354554Eu ? engine : nullptr;
}

// StubEcho words...: the words joined by "|"; fails unless the client data is the engine.
int StubEcho(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (!EngineOf(data)) return TCL_ERROR;
    std::string text;
    for (int i = 1; i < argc; ++i) text += (i > 1 ? "|" : "") + std::string(argv[i]);
    SetTclResult(interp, text);
    return TCL_OK;
}

// StubEvent text: adds text to the record.
int StubEvent(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    AddEvent(argv[1]);
    return TCL_OK;
}

// StubCallHost script: the host's EvalString of the script.
int StubCallHost(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    StubEngine* engine = EngineOf(data);
    if (!engine || argc != 2) return TCL_ERROR;
    SetTclResult(interp, engine->host->EvalString(argv[1]));
    return TCL_OK;
}

int StubSleep(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    Sleep(static_cast<DWORD>(std::atoi(argv[1])));
    return TCL_OK;
}

// An engine thread as the LSP and driver threads are: it runs until the bridge closes.
unsigned WaitForClosing(void* parameter) {
    auto* engine = static_cast<StubEngine*>(parameter);
    engine->host->Eval("StubEvent engine-thread-started");
    // Bounded: a bridge that never closes leaves a thread that ends anyway.
    for (int waited = 0; !engine->host->IsClosing() && waited < 60000; waited += 5) Sleep(5);
    AddEvent("engine-thread-ended");
    return 0;
}

// StubStartEngineThread: starts WaitForClosing through the host; "1" when it started.
int StubStartEngineThread(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    StubEngine* engine = EngineOf(data);
    if (!engine) return TCL_ERROR;
    const qv::KernelHandle thread(engine->host->StartThread(&WaitForClosing, engine));
    SetTclResult(interp, thread ? "1" : "0");
    return TCL_OK;
}

const KYRCommandEntry kTable[] = {
    {"StubEcho", &StubEcho},
    {"StubEvent", &StubEvent},
    {"StubCallHost", &StubCallHost},
    {"StubSleep", &StubSleep},
    {"StubStartEngineThread", &StubStartEngineThread},
    {nullptr, nullptr},
};

const KYRCommandEntry kBadTable[] = {
    {"StubEcho", &StubEcho},
    {"StubBroken", nullptr},
    {nullptr, nullptr},
};

}  // namespace

extern "C" {

__declspec(dllexport) const KYRCommandEntry* KYRInit() {
    if (FailMode("init")) return nullptr;
    return FailMode("table") ? kBadTable : kTable;
}

__declspec(dllexport) void* KYRNew(IKYR* host) {
    if (FailMode("new")) {
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    }
    AddEvent("new");
    auto* engine = new StubEngine;
    engine->host = host;
    return engine;
}

__declspec(dllexport) void KYRDelete(void* data) {
    StubEngine* engine = EngineOf(data);
    AddEvent(engine && engine->host->GetThreadCount() == 0 ? "delete" : "delete-with-threads");
    delete engine;
}

// The record so far, and clears it.
__declspec(dllexport) void StubEngineTakeEvents(char* out, unsigned size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::strncpy(out, g_events.c_str(), size - 1);
    out[size - 1] = '\0';
    g_events.clear();
}

}  // extern "C"
