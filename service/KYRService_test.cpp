// The service program in console mode, run from a folder of its own beside a fake
// engine library, and reached as the windowed program reaches it: through the
// remote bridge, or through raw frames where a test plays a hostile client.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/CreateKYR.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/KYRRemote.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/LogFile.h"
#include "service/KYRService.h"

namespace qv::service {
namespace {

using pipe::PipeCode;
using pipe::PipeMessage;
using Bytes = std::vector<std::uint8_t>;

std::string ModuleFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

class RecordingLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Quellivarno.Srv.exe and "Engine.dll" copied to a folder of their own; the
// service runs there in console mode until the fixture posts WM_QUIT.
class ConsoleService {
  public:
    ConsoleService() {
        static std::atomic<int> count{0};
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        name_ = "QvSrv" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(count++);
        folder_ = std::string(temp) + name_;
        CreateDirectoryA(folder_.c_str(), nullptr);
        const std::string tests = ModuleFolder();
        const std::string bin = tests.substr(0, tests.find_last_of('\\')) + "\\bin";
        exe_ = folder_ + "\\Quellivarno.Srv.exe";
        engine_ = folder_ + "\\Engine.dll";
        record_ = folder_ + "\\record.txt";
        EXPECT_TRUE(CopyFileA((bin + "\\Quellivarno.Srv.exe").c_str(), exe_.c_str(), FALSE));
        EXPECT_TRUE(CopyFileA((tests + "\\service_fake_engine.dll").c_str(), engine_.c_str(), FALSE));
        SetEnvironmentVariableA("QV_FAKE_ENGINE_RECORD", record_.c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string command = "\"" + exe_ + "\" -console";
        EXPECT_TRUE(CreateProcessA(exe_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder_.c_str(), &startup, &process_));
        // Ready once its pipe exists.
        const std::string pipe = PipeName();
        for (int i = 0; i < 400 && !WaitNamedPipeA(pipe.c_str(), 50); ++i) Sleep(25);
    }
    ~ConsoleService() {
        if (process_.hProcess) {
            if (!Quit()) {
                ADD_FAILURE() << "the service did not end on WM_QUIT";
                TerminateProcess(process_.hProcess, 1);
                WaitForSingleObject(process_.hProcess, 5000);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        for (const std::string& file : {exe_, engine_, record_}) DeleteFileA(file.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    const std::string& name() const { return name_; }
    const std::string& folder() const { return folder_; }
    const std::string& engine() const { return engine_; }
    std::string PipeName() const { return "\\\\.\\pipe\\" + name_ + ".service.communication"; }
    // Posts WM_QUIT; true when the program ended (within the stop's grace time and
    // a margin).
    bool Quit() {
        PostThreadMessageA(process_.dwThreadId, WM_QUIT, 0, 0);
        return WaitForSingleObject(process_.hProcess, kStopGraceMs + 20000) == WAIT_OBJECT_0;
    }
    bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    // What the fake engines in the service have recorded.
    std::string Record() const {
        std::ifstream in(record_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits (bounded) until the record holds `text`.
    bool RecordHas(const std::string& text) const {
        for (int i = 0; i < 400; ++i, Sleep(25))
            if (Record().find(text) != std::string::npos) return true;
        return false;
    }

  private:
    std::string name_, folder_, exe_, engine_, record_;
    PROCESS_INFORMATION process_{};
};

std::unique_ptr<bridge::IKYR> Connect(const ConsoleService& service, DWORD* error_out = nullptr,
                                      CLogFile* log = nullptr, const std::string& engine = std::string(),
                                      const std::string& name = std::string()) {
    std::unique_ptr<bridge::IKYR> bridge;
    const DWORD error = pipe::KYRRemote::Create(log, engine.empty() ? service.engine() : engine,
                                                name.empty() ? service.name() : name, bridge);
    if (error_out) *error_out = error;
    return bridge;
}

// A client that speaks raw frames, answering the service's RGFN announcements.
class RawClient {
  public:
    explicit RawClient(const ConsoleService& service) : pipe_(pipe::OpenEnginePipe(service.PipeName())) {}
    ~RawClient() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    }
    bool open() const { return pipe_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return pipe_; }
    pipe::TwofishCfbStream& write_stream() { return *write_; }

    std::uint32_t Send(PipeCode code, const Bytes& payload = {}) {
        return pipe::WritePipeMessage(*write_, pipe_, code, payload);
    }
    // The next message that is not an announcement; 0 or the read's error.
    std::uint32_t Receive(PipeMessage& message) {
        for (;;) {
            if (std::uint32_t error = pipe::ReadPipeMessage(message, pipe_, *read_)) return error;
            if (!message.Is(PipeCode::RGFN)) return 0;
            announced.push_back(message.text());
            if (std::uint32_t error = Send(PipeCode::RGRN)) return error;
        }
    }
    // Sends and receives; the answer's ERRR code, 0 for anything else, or ~0u when
    // the pipe failed.
    std::uint32_t Ask(PipeCode code, const Bytes& payload, PipeMessage& answer) {
        if (Send(code, payload) != 0 || Receive(answer) != 0) return ~0u;
        return answer.Is(PipeCode::ERRR) ? pipe::ParseErrorPayload(answer.payload()).value_or(~0u) : 0;
    }
    std::vector<std::string> announced;

  private:
    HANDLE pipe_;
    std::unique_ptr<pipe::TwofishCfbStream> write_ = pipe::NewPipeStream();
    std::unique_ptr<pipe::TwofishCfbStream> read_ = pipe::NewPipeStream();
};

Bytes Text(const std::string& text) {
    return pipe::BuildTextPayload(text);
}

TEST(EngineHostService, TheRemoteBridgeCallsTheEngine) {
    ConsoleService service;
    RecordingLog log;
    DWORD error = 0;
    auto bridge = Connect(service, &error, &log);
    ASSERT_EQ(0u, error);
    ASSERT_TRUE(bridge);
    EXPECT_EQ("Creating pipe: " + service.PipeName(), log.lines.at(0));

    EXPECT_EQ(TCL_OK, bridge->Eval("FakeEcho a {b c} {$x} {[y]}"));
    EXPECT_EQ("a|b c|$x|[y]", bridge->GetResult());
    EXPECT_EQ(TCL_OK, bridge->Eval("FakeEcho"));  // an empty result
    EXPECT_EQ("", bridge->GetResult());
    EXPECT_EQ(TCL_ERROR, bridge->Eval("FakeFail {it broke}"));
    EXPECT_EQ("it broke", bridge->GetResult());
    EXPECT_EQ("a|b", bridge->EvalString("FakeEcho a b"));
}

int ClientAnswer(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    static std::string text;
    text = "answer:" + std::string(argc > 1 ? argv[1] : "") + ":" + std::to_string(GetCurrentThreadId());
    Tcl_SetResult(interp, text.data(), TCL_VOLATILE);
    return TCL_OK;
}

std::atomic<int> g_engine_thread_records{0};
int ClientRecord(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc == 2 && std::string(argv[1]) == "engine-thread") ++g_engine_thread_records;
    return TCL_OK;
}

TEST(EngineHostService, ANestedCallRunsOnTheWaitingThread) {
    ConsoleService service;
    auto bridge = Connect(service);
    ASSERT_TRUE(bridge);
    ASSERT_EQ(1, bridge->RegisterCommand("ClientAnswer", &ClientAnswer, nullptr));
    EXPECT_EQ("answer:x:" + std::to_string(GetCurrentThreadId()),
              bridge->EvalString("FakeCallHost {ClientAnswer x}"));
}

unsigned WorkerEcho(void* parameter) {
    auto* bridge = static_cast<bridge::IKYR*>(parameter);
    return bridge->EvalString("FakeEcho worker") == "worker" ? 7 : 1;
}

TEST(EngineHostService, WorkerThreadsTalkOverPipesOfTheirOwn) {
    ConsoleService service;
    auto bridge = Connect(service);
    ASSERT_TRUE(bridge);
    // A worker of the client.
    HANDLE thread = bridge->StartThread(&WorkerEcho, bridge.get());
    ASSERT_NE(nullptr, thread) << GetLastError();
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(7u, code);

    // A thread of the engine calls back into the client.
    ASSERT_EQ(1, bridge->RegisterCommand("ClientRecord", &ClientRecord, nullptr));
    g_engine_thread_records = 0;
    EXPECT_EQ("1", bridge->EvalString("FakeStartThread"));
    EXPECT_EQ(1, g_engine_thread_records.load());

    // A thread that the bridge did not start has no pipe of its own and may not use
    // the session's.
    EXPECT_EQ("refused:6", bridge->EvalString("FakeForeignStart"));
    EXPECT_EQ(1, g_engine_thread_records.load());
    EXPECT_EQ("still", bridge->EvalString("FakeEcho still"));
}

TEST(EngineHostService, ClientsGetEnginesOfTheirOwnAndTheirExitDeletesThem) {
    ConsoleService service;
    auto first = Connect(service);
    auto second = Connect(service);
    ASSERT_TRUE(first && second);
    EXPECT_EQ("new;new;", service.Record());
    // Each engine evaluates in an interpreter of its own.
    EXPECT_EQ("one", first->EvalString("FakeEval {set v one}"));
    EXPECT_EQ("two", second->EvalString("FakeEval {set v two}"));
    EXPECT_EQ("one", first->EvalString("FakeEval {set v}"));
    first.reset();
    EXPECT_TRUE(service.RecordHas("new;new;delete;"));
    EXPECT_EQ("3", second->EvalString("FakeEcho 3"));
    second.reset();
    EXPECT_TRUE(service.RecordHas("new;new;delete;delete;"));
}

TEST(EngineHostService, TheFactoryChoosesTheServiceBesideTheEngine) {
    ConsoleService service;
    pipe::KYRRemote::RegisterWithFactory();
    RecordingLog log;
    std::unique_ptr<bridge::IKYR> bridge;
    ASSERT_EQ(0u, bridge::CreateKYR(bridge, &log, service.engine().c_str()));
    ASSERT_TRUE(bridge);
    EXPECT_EQ("Switching to KYRRemote.", log.lines.at(0));
    EXPECT_EQ("ok", bridge->EvalString("FakeEcho ok"));
    EXPECT_EQ("new;", service.Record());
}

TEST(EngineHostService, StoppingEndsTheProgramWhileClientsAreConnected) {
    ConsoleService service;
    auto bridge = Connect(service);
    ASSERT_TRUE(bridge);
    EXPECT_EQ("1", bridge->EvalString("FakeEcho 1"));
    EXPECT_TRUE(service.Quit());
    EXPECT_EQ("new;delete;", service.Record());  // the session deleted its engine
    EXPECT_EQ(TCL_ERROR, bridge->Eval("FakeEcho 2"));
}

TEST(EngineHostService, ConnectFailsWithTheServicesReason) {
    ConsoleService service;
    DWORD error = 0;
    // The service's folder has another name: no pipe of that name.
    RecordingLog log;
    EXPECT_FALSE(Connect(service, &error, &log, service.engine(), service.name() + "Other"));
    EXPECT_EQ(DWORD(ERROR_CONNECTION_INVALID), error);
    EXPECT_EQ("Unable to connect to service?!?!", log.lines.back());
    // The library cannot be loaded: no bridge without engine commands.
    EXPECT_FALSE(Connect(service, &error, nullptr, service.folder() + "\\Missing.dll"));
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), error);
    // A library from another folder is never loaded.
    EXPECT_FALSE(Connect(service, &error, nullptr, ModuleFolder() + "\\service_fake_engine.dll"));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), error);
    EXPECT_EQ("", service.Record());
}

TEST(EngineHostService, AnswersRequestsItCannotServeByTheTable) {
    ConsoleService service;
    RawClient client(service);
    ASSERT_TRUE(client.open());
    PipeMessage answer;
    const std::string call("FakeEcho\0x\0", 11);
    struct Step {
        const char* what;
        PipeCode code;
        Bytes payload;
        std::uint32_t error;  // the ERRR code, 0 for another answer
    } steps[] = {
        {"a call before any engine", PipeCode::CALL, Bytes(call.begin(), call.end()), 120},
        {"CONN without a path", PipeCode::CONN, {}, 13},
        {"a missing library", PipeCode::CONN, Text(service.folder() + "\\Missing.dll"), ERROR_MOD_NOT_FOUND},
        {"a library from elsewhere", PipeCode::CONN, Text(ModuleFolder() + "\\service_fake_engine.dll"), 5},
        {"a good CONN after all that", PipeCode::CONN, Text(service.engine()), 0},
        {"a second CONN", PipeCode::CONN, Text(service.engine()), ERROR_ALREADY_INITIALIZED},
        {"a code nobody serves", PipeCode::CORN, {}, 120},
        {"a code of no one", PipeCode(0xDEADBEEF), {1, 2, 3}, 120},
        {"a CALL without words", PipeCode::CALL, {}, 1},
        {"an unknown command before the client has KYRLog", PipeCode::CALL, Text("NoSuchCommand"), 0},
        {"a call", PipeCode::CALL, Bytes(call.begin(), call.end()), 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.error, client.Ask(step.code, step.payload, answer)) << step.what;
    }
    EXPECT_TRUE(answer.Is(PipeCode::RTRN));
    EXPECT_EQ("x", pipe::CallResultPayload::Parse(answer.payload())->text);
    for (const char* command : {"FakeEcho", "FakeFail", "FakeEval", "FakeCallHost", "FakeStartThread"})
        EXPECT_EQ(1, std::count(client.announced.begin(), client.announced.end(), command)) << command;
}

// Writes one frame as a hostile client would: any header, any bytes.
void WriteRawFrame(RawClient& client, std::uint32_t code, std::uint32_t length, const Bytes& payload) {
    std::uint8_t header[pipe::kPipeHeaderLength];
    pipe::PipeMessageHeader{code, length}.Encode(header);
    Bytes wire(sizeof header + payload.size());
    std::copy(header, header + sizeof header, wire.begin());
    std::copy(payload.begin(), payload.end(), wire.begin() + sizeof header);
    ASSERT_TRUE(client.write_stream().Encrypt(wire.data(), wire.size()));
    DWORD written = 0;
    WriteFile(client.handle(), wire.data(), DWORD(wire.size()), &written, nullptr);
}

TEST(EngineHostService, HostileClientsEndOnlyTheirOwnSessions) {
    ConsoleService service;
    auto bridge = Connect(service);
    ASSERT_TRUE(bridge);
    struct Case {
        const char* what;
        std::uint32_t code;
        std::uint32_t length;
        Bytes payload;
    } cases[] = {
        {"length 0xFFFFFFFF", std::uint32_t(PipeCode::CALL), 0xFFFFFFFF, {'a'}},
        {"a path without its NUL", std::uint32_t(PipeCode::CONN), 3, {'a', 'b', 'c'}},
        {"shorter than its header", std::uint32_t(PipeCode::CONN), 50, {'a', 0}},
    };
    for (const Case& c : cases) {
        RawClient client(service);
        ASSERT_TRUE(client.open());
        WriteRawFrame(client, c.code, c.length, c.payload);
        PipeMessage answer;
        EXPECT_NE(0u, client.Receive(answer)) << c.what << ": the session goes on";
    }
    // A burst of clients that come and go at once.
    for (int i = 0; i < 30; ++i) RawClient burst(service);
    EXPECT_TRUE(service.Running());
    EXPECT_EQ("still", bridge->EvalString("FakeEcho still"));
    auto another = Connect(service);
    ASSERT_TRUE(another);
    EXPECT_EQ("here", another->EvalString("FakeEcho here"));
}

// The service program registered with the service control manager, from a folder
// of its own; deleted again at the end.
class InstalledService {
  public:
    InstalledService() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        name_ = "QvSrvMode" + std::to_string(GetCurrentProcessId());
        folder_ = std::string(temp) + name_;
        CreateDirectoryA(folder_.c_str(), nullptr);
        const std::string tests = ModuleFolder();
        const std::string bin = tests.substr(0, tests.find_last_of('\\')) + "\\bin";
        exe_ = folder_ + "\\Quellivarno.Srv.exe";
        engine_ = folder_ + "\\Engine.dll";
        EXPECT_TRUE(CopyFileA((bin + "\\Quellivarno.Srv.exe").c_str(), exe_.c_str(), FALSE));
        EXPECT_TRUE(CopyFileA((tests + "\\service_fake_engine.dll").c_str(), engine_.c_str(), FALSE));
        // Started by the service control manager, it finds its libraries only beside it.
        tcl_ = folder_ + "\\TCL.dll";
        EXPECT_TRUE(CopyFileA((bin + "\\TCL.dll").c_str(), tcl_.c_str(), FALSE));
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        EXPECT_NE(nullptr, manager_) << GetLastError();
        const std::string command = "\"" + exe_ + "\"";
        service_ = CreateServiceA(manager_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                  command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, service_) << GetLastError();
    }
    ~InstalledService() {
        if (service_) {
            SERVICE_STATUS status{};
            if (QueryServiceStatus(service_, &status) && status.dwCurrentState != SERVICE_STOPPED) {
                ControlService(service_, SERVICE_CONTROL_STOP, &status);
                WaitFor(SERVICE_STOPPED);
            }
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (manager_) CloseServiceHandle(manager_);
        // The process may still be on its way out: try a while to remove its files.
        for (int i = 0; i < 100 && !DeleteFileA(exe_.c_str()); ++i) Sleep(50);
        DeleteFileA(engine_.c_str());
        DeleteFileA(tcl_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    SC_HANDLE handle() const { return service_; }
    const std::string& name() const { return name_; }
    const std::string& engine() const { return engine_; }
    std::string PipeName() const { return "\\\\.\\pipe\\" + name_ + ".service.communication"; }

    // Waits (bounded) until the service reports the state; the state it has.
    DWORD WaitFor(DWORD state) const {
        SERVICE_STATUS status{};
        for (int i = 0; i < 600; ++i, Sleep(50)) {
            if (!QueryServiceStatus(service_, &status)) return 0;
            if (status.dwCurrentState == state) break;
        }
        return status.dwCurrentState;
    }
    DWORD Control(DWORD control) const {
        SERVICE_STATUS status{};
        return ControlService(service_, control, &status) ? 0 : GetLastError();
    }

  private:
    std::string name_, folder_, exe_, engine_, tcl_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

// Opens the pipe once, without waiting for a free instance: 0 or the error.
DWORD TryOpen(const std::string& name) {
    HANDLE pipe =
        CreateFileA(name.c_str(), pipe::kEnginePipeClientAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(pipe);
    return 0;
}

TEST(EngineHostServiceMode, StartsPausesContinuesAndStops) {
    InstalledService service;
    ASSERT_TRUE(service.handle());
    ASSERT_TRUE(StartServiceA(service.handle(), 0, nullptr)) << GetLastError();
    ASSERT_EQ(DWORD(SERVICE_RUNNING), service.WaitFor(SERVICE_RUNNING));
    std::unique_ptr<bridge::IKYR> first;
    for (int i = 0; i < 100 && pipe::KYRRemote::Create(nullptr, service.engine(), service.name(), first) != 0;
         ++i)
        Sleep(50);
    ASSERT_TRUE(first);
    EXPECT_EQ("1", first->EvalString("FakeEcho 1"));

    // Paused: no new client, while the connected one is still served.
    ASSERT_EQ(0u, service.Control(SERVICE_CONTROL_PAUSE));
    EXPECT_EQ(DWORD(SERVICE_PAUSED), service.WaitFor(SERVICE_PAUSED));
    EXPECT_NE(0u, TryOpen(service.PipeName()));
    EXPECT_EQ("2", first->EvalString("FakeEcho 2"));

    ASSERT_EQ(0u, service.Control(SERVICE_CONTROL_CONTINUE));
    EXPECT_EQ(DWORD(SERVICE_RUNNING), service.WaitFor(SERVICE_RUNNING));
    std::unique_ptr<bridge::IKYR> second;
    EXPECT_EQ(0u, pipe::KYRRemote::Create(nullptr, service.engine(), service.name(), second));
    ASSERT_TRUE(second);
    EXPECT_EQ("3", second->EvalString("FakeEcho 3"));

    // Wine's ControlService reports success whatever the handler answers, so the
    // answer to controls the service does not serve (120) is not checked here; an
    // interrogation must succeed.
    EXPECT_EQ(0u, service.Control(SERVICE_CONTROL_INTERROGATE));

    // Stopping ends the service while clients are connected.
    ASSERT_EQ(0u, service.Control(SERVICE_CONTROL_STOP));
    EXPECT_EQ(DWORD(SERVICE_STOPPED), service.WaitFor(SERVICE_STOPPED));
    EXPECT_EQ(TCL_ERROR, first->Eval("FakeEcho 4"));
}

}  // namespace
}  // namespace qv::service
