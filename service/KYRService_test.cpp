// The service program in console mode, run from a folder of its own beside a fake
// engine library, and reached as the windowed program reaches it: through the
// remote bridge, or through raw frames where a test plays a hostile client.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bridge/CreateKYR.h"
#include "bridge/TclEscape.h"
#include "common/Handle.h"
#include "common/testing/Join.h"
#include "service/ServiceTestSupport.h"
#include "tcl/TclAnswer.h"

namespace qv::service {
namespace {

using namespace testing;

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
    SetTclResult(interp, text);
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
    const KernelHandle thread(bridge->StartThread(&WorkerEcho, bridge.get()));
    ASSERT_TRUE(thread) << GetLastError();
    qv::testing::JoinOrEnd(thread.get(), "the worker");
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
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

int ClientSlow(ClientData, Tcl_Interp*, int, const char*[]) {
    Sleep(1000);
    return TCL_OK;
}

TEST(EngineHostService, AnEngineIsDeletedOnlyAfterItsThreadsEnded) {
    ConsoleService service;
    auto bridge = Connect(service);
    ASSERT_TRUE(bridge);
    ASSERT_EQ(1, bridge->RegisterCommand("ClientSlow", &ClientSlow, nullptr));
    // The engine's thread is still in its call to the client when the client leaves.
    EXPECT_EQ("1", bridge->EvalString("FakeBackgroundCall"));
    bridge.reset();
    EXPECT_TRUE(service.RecordHas("new;thread-end;delete;")) << service.Record();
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

// Three clients, each with a call in the engine, and a stop.
class ClientsMidCall {
  public:
    ClientsMidCall(const ConsoleService& service, const std::string& call) {
        for (int i = 0; i < 3; ++i) {
            bridges_.push_back(Connect(service));
            EXPECT_TRUE(bridges_.back());
        }
        for (auto& bridge : bridges_)
            if (bridge) threads_.emplace_back([&bridge, call] { bridge->Eval(call.c_str()); });
    }
    ~ClientsMidCall() {
        for (std::thread& thread : threads_) thread.join();
    }

  private:
    std::vector<std::unique_ptr<bridge::IKYR>> bridges_;
    std::vector<std::thread> threads_;
};

TEST(EngineHostService, AStopWithClientsMidCallEndsWithinItsGrace) {
    struct Case {
        const char* what;
        std::string call;
        const char* mid_call;  // what the engines have recorded once the calls run
        const char* record;    // and by the end
    } cases[] = {
        // Calls that end when their engine closes: the sessions end, the engines go.
        {"calls that watch their host", "FakeWaitForClose", "new;new;new;wait;wait;wait;",
         "new;new;new;wait;wait;wait;delete;delete;delete;"},
        // Calls that do not: the process ends after the grace, engines and all.
        {"calls that take their time", "FakeSleep 60000", "new;new;new;sleep;sleep;sleep;",
         "new;new;new;sleep;sleep;sleep;"},
    };
    for (const Case& c : cases) {
        ConsoleService service;
        ClientsMidCall clients(service, c.call);
        ASSERT_TRUE(service.RecordHas(c.mid_call)) << c.what << ": " << service.Record();
        const ULONGLONG start = GetTickCount64();
        EXPECT_TRUE(service.Quit()) << c.what;
        // Well before the calls would end (a minute): one grace and a margin that holds on
        // a busy machine.
        EXPECT_LT(GetTickCount64() - start, ULONGLONG(kStopGraceMs + 25000)) << c.what;
        EXPECT_EQ(c.record, service.Record()) << c.what;
    }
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
    Frame answer;
    struct Step {
        const char* what;
        std::uint32_t code;
        Bytes payload;
        std::uint32_t error;  // the ERRR code, 0 for another answer
    } steps[] = {
        {"a call before any engine", Code("CALL"), Words({"FakeEcho", "x"}), 120},
        {"CONN without a path", Code("CONN"), {}, 13},
        {"a missing library", Code("CONN"), Text(service.folder() + "\\Missing.dll"), ERROR_MOD_NOT_FOUND},
        {"a library from elsewhere", Code("CONN"), Text(ModuleFolder() + "\\service_fake_engine.dll"), 5},
        // Found through the search path it would be another file: names are refused.
        {"a bare name", Code("CONN"), Text("Engine.dll"), ERROR_BAD_PATHNAME},
        {"a relative path", Code("CONN"), Text(".\\Engine.dll"), ERROR_BAD_PATHNAME},
        {"a stream of the library", Code("CONN"), Text(service.engine() + ":x"), ERROR_BAD_PATHNAME},
        {"the folder itself", Code("CONN"), Text(service.folder() + "\\."), 5},
        {"a good CONN after all that", Code("CONN"), Text(service.engine()), 0},
        {"a second CONN", Code("CONN"), Text(service.engine()), ERROR_ALREADY_INITIALIZED},
        {"a code nobody serves", Code("CORN"), {}, 120},
        {"a code of no one", 0xDEADBEEF, {1, 2, 3}, 120},
        {"a CALL without words", Code("CALL"), {}, 1},
        {"an unknown command before the client has KYRLog", Code("CALL"), Text("NoSuchCommand"), 0},
        {"a call", Code("CALL"), Words({"FakeEcho", "x"}), 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.error, client.Ask(step.code, step.payload, answer)) << step.what;
    }
    EXPECT_EQ(std::make_pair(0, std::string("x")), answer.Result());
    for (const char* command : {"FakeEcho", "FakeFail", "FakeEval", "FakeCallHost", "FakeStartThread"})
        EXPECT_EQ(1, std::count(client.announced.begin(), client.announced.end(), command)) << command;
    EXPECT_EQ("new;", service.Record());
}

TEST(EngineHostService, TheEngineIsLoadedFromTheCanonicalPathOfWhatWasChecked) {
    ConsoleService service;
    std::string other = service.engine();
    std::transform(other.begin(), other.end(), other.begin(), [](char c) { return char(std::toupper(c)); });
    std::replace(other.begin(), other.end(), '\\', '/');
    RawClient client(service);
    ASSERT_TRUE(client.open());
    EXPECT_TRUE(client.Conn(other));
    EXPECT_EQ(std::make_pair(0, std::string("y")), client.Call({"FakeEcho", "y"}));
}

TEST(EngineHostService, ClientsCannotReachBeyondTheEngine) {
    ConsoleService service;
    auto other = Connect(service);
    ASSERT_TRUE(other);
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.engine()));
    const std::string marker = service.folder() + "\\made-by-a-client.txt";
    const std::vector<std::vector<std::string>> calls = {
        {"load", ModuleFolder() + "\\service_fake_engine.dll"},
        {"exec", "cmd", "/c", "echo > \"" + marker + "\""},
        {"exit", "7"},
        {"open", marker, "w"},
        {"source", marker},
        {"socket", "127.0.0.1", "80"},
        {"cd", "C:\\"},
        {"interp", "create"},
        {"file", "delete", service.engine()},
        {"::tcl::file::delete", service.engine()},
        {"glob", "*"},
        {"encoding", "system", "utf-8"},
        {"package", "require", "Tcl"},
        {"after", "1"},
        {"unload", service.engine()},
    };
    for (const auto& words : calls) {
        Frame answer;
        Bytes payload;
        for (const std::string& word : words) {
            payload.insert(payload.end(), word.begin(), word.end());
            payload.push_back(0);
        }
        ASSERT_EQ(0u, client.Ask(Code("CALL"), payload, answer)) << words[0];
        const auto [code, text] = answer.Result();
        EXPECT_EQ(TCL_ERROR, code) << words[0];
        EXPECT_NE(std::string::npos, text.find("not available")) << words[0] << ": " << text;
    }
    // The same from a script the engine evaluates, and in a worker's own interpreter
    // after the main one lost its refusing "exec".
    EXPECT_EQ(TCL_ERROR, client.Call({"FakeEval", "exec cmd /c exit"}).first);
    // (A client renames nothing in a session: "rename" is refused too.)
    EXPECT_EQ(TCL_ERROR, other->Eval("FakeEval {rename exec {}}"));
    EXPECT_NE(std::string::npos, other->GetResult().find("refused")) << other->GetResult();
    const KernelHandle worker(other->StartThread(
        [](void* bridge) -> unsigned {
            auto* kyr = static_cast<bridge::IKYR*>(bridge);
            const bool refused = kyr->Eval("FakeEval {exec cmd /c exit}") == TCL_ERROR &&
                                 kyr->GetResult().find("not available") != std::string::npos;
            return refused ? 1 : 0;
        },
        other.get()));
    ASSERT_TRUE(worker);
    qv::testing::JoinOrEnd(worker.get(), "the worker");
    DWORD refused = 0;
    GetExitCodeThread(worker.get(), &refused);
    EXPECT_EQ(1u, refused);

    // Tcl's plain language is all there.
    EXPECT_EQ(std::make_pair(0, std::string("3 c {b a} 2 7")),
              client.Call({"FakeEval",
                           "namespace eval n {variable v c};"
                           "dict set d k 2; list [expr {2 + 1}] $n::v [lsort -decreasing {a b}]"
                           " [dict get $d k] [apply {{a} {string length $a}} abcdefg]"}));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(marker.c_str()));
    EXPECT_TRUE(service.Running());
    EXPECT_EQ("still", other->EvalString("FakeEcho still"));
}

// A client's change of "env" stays in its session: neither another session nor a
// session that begins after it sees it (each begins with the service's environment).
TEST(EngineHostService, EachSessionHasAnEnvironmentOfItsOwn) {
    ConsoleService service;
    auto first = Connect(service);
    auto second = Connect(service);
    ASSERT_TRUE(first && second);
    const std::string path = second->EvalString("FakeEval {set env(PATH)}");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ("mine", first->EvalString("FakeEval {set env(QV_SESSION_MARK) mine; set env(PATH) mine}"));
    EXPECT_EQ("", first->EvalString("FakeEval {unset env(SystemRoot); set x {}}"));
    EXPECT_EQ("0", second->EvalString("FakeEval {info exists env(QV_SESSION_MARK)}"));
    EXPECT_EQ(path, second->EvalString("FakeEval {set env(PATH)}"));
    auto third = Connect(service);
    ASSERT_TRUE(third);
    EXPECT_EQ("0 1", third->EvalString(
                         "FakeEval {list [info exists env(QV_SESSION_MARK)] [info exists env(SystemRoot)]}"));
    EXPECT_EQ(path, third->EvalString("FakeEval {set env(PATH)}"));
    EXPECT_EQ("mine", first->EvalString("FakeEval {set env(QV_SESSION_MARK)}"));
}

TEST(EngineHostService, TheEnginesLibraryCommandsTakeOnlyTrustedLibraries) {
    ConsoleService service;
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.engine()));
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string kernel = std::string(system) + "\\kernel32.dll";
    // A system library's registration entry points, run as LocalSystem, take a system
    // component away from every user (or write its registration over): CallSTDAPIFunc
    // (un)registers only the service's own libraries. GetCLSID may read a system one.
    struct Case {
        const char* what;
        std::string library;
        const char* function;
        std::string registered;  // the path CallSTDAPIFunc got; empty: refused
        std::string read;        // the path GetCLSID got; empty: refused
    } cases[] = {
        {"a library of another folder", ModuleFolder() + "\\service_fake_engine.dll", "DllRegisterServer", "",
         ""},
        {"a bare name", "kernel32.dll", "DllRegisterServer", "", ""},
        {"a relative path", "..\\Engine.dll", "DllRegisterServer", "", ""},
        {"a library of the service's folder", service.folder() + "\\.\\Engine.dll", "DllRegisterServer",
         service.engine(), service.engine()},
        {"a library of the system folder", kernel, "DllRegisterServer", "", kernel},
        {"a system library unregistered", kernel, "DllUnregisterServer", "", kernel},
        {"a system library in other letters", std::string(system) + "\\KERNEL32.DLL", "DllUnregisterServer",
         "", kernel},
    };
    for (const Case& c : cases) {
        for (const char* command : {"CallSTDAPIFunc", "GetCLSID"}) {
            const std::string called = std::string(command) == "GetCLSID" ? c.read : c.registered;
            const auto [code, text] = client.Call({command, c.library, c.function});
            if (called.empty()) {
                EXPECT_EQ(TCL_ERROR, code) << c.what << " " << command;
                EXPECT_NE(std::string::npos, text.find("refused")) << c.what << ": " << text;
                continue;
            }
            EXPECT_EQ(TCL_OK, code) << c.what << " " << command << ": " << text;
            // "called|<library>|<function>"
            const std::string path = text.substr(7, text.find('|', 7) - 7);
            EXPECT_EQ(0, lstrcmpiA(path.c_str(), called.c_str())) << c.what << ": " << text;
        }
    }
}

int ClientFound(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
    auto* found = static_cast<std::vector<std::string>*>(data);
    if (argc > 1) found->push_back(argv[1]);
    return TCL_OK;
}

int ClientNothing(ClientData, Tcl_Interp*, int, const char*[]) {
    return TCL_OK;
}

TEST(EngineHostService, TheSealedDatabaseRunsInTheServicesInterpreters) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {BinFolder() + "\\DataBase.ref", "DataBase.ref"}});
    std::unique_ptr<bridge::IKYR> bridge;
    ASSERT_EQ(
        0u, pipe::KYRRemote::Create(nullptr, service.folder() + "\\Dunmareler.dll", service.name(), bridge));
    std::vector<std::string> found;
    ASSERT_EQ(1, bridge->RegisterCommand("FoundResult", &ClientFound, &found));
    for (const char* name : {"startProgressAnimation", "stopProgressAnimation"})
        ASSERT_EQ(1, bridge->RegisterCommand(name, &ClientNothing, nullptr));
    // The service's own signed database (a script a client names itself defines no
    // procedure there).
    ASSERT_EQ(1, bridge->EvalInt("LoadDatabase")) << bridge->GetResult();
    EXPECT_NE("0", bridge->GetOptionString("StatsTotalDefs"));
    // The display version first, the serial number the update check compares last.
    const std::string version = bridge->EvalString("version");
    EXPECT_EQ(14u, version.size() - version.rfind(' ') - 1) << version;
    // The 68 bytes of the anti-virus test file, split so this program is not one.
    const std::string sample = service.folder() + "\\sample.com";
    {
        std::ofstream out(sample, std::ios::binary);
        out << "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI"
            << "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    }
    EXPECT_EQ("1", bridge->EvalString(("findmd5 \"" + bridge::TclEscape(sample) + "\"").c_str()));
    EXPECT_EQ(std::vector<std::string>{"EICAR-COM"}, found);
    for (const char* option : {"OptScanRegistry", "OptScanCookies", "OptScanActiveProcesses", "OptScanFiles"})
        ASSERT_TRUE(bridge->SetOption(option, 0));
    EXPECT_EQ(TCL_OK, bridge->Eval("PreScan; StartScan; PostScan")) << bridge->GetResult();
    bridge.reset();
}

TEST(EngineHostService, AResultThePipeCannotCarryIsAnsweredWithAnError) {
    ConsoleService service;
    auto bridge = Connect(service);
    ASSERT_TRUE(bridge);
    const std::size_t largest = pipe::kMaxCallResultTextLength;
    struct Case {
        std::size_t length;
        int code;
    } cases[] = {{largest, TCL_OK}, {largest + 1, TCL_ERROR}, {pipe::kMaxPipePayloadLength + 1, TCL_ERROR}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, bridge->Eval(("FakeBig " + std::to_string(c.length)).c_str())) << c.length;
        const std::string result = bridge->GetResult();
        if (c.code == TCL_OK) {
            EXPECT_EQ(c.length, result.size());
        } else {
            EXPECT_NE(std::string::npos, result.find("larger than the engine pipe carries")) << result;
        }
    }
    EXPECT_EQ("on", bridge->EvalString("FakeEcho on"));
}

TEST(EngineHostService, AFrameIsOneMessageAndAViolationEndsTheSession) {
    ConsoleService service;
    auto bystander = Connect(service);
    ASSERT_TRUE(bystander);
    // Header and payload in messages of their own.
    {
        RawClient client(service);
        ASSERT_TRUE(client.open());
        const Bytes path = Text(service.engine());
        ASSERT_TRUE(client.SendFrame(Code("CONN"), std::uint32_t(path.size()), path, true));
        EXPECT_TRUE(client.Ended());
    }
    // Answers to the engine's announcements that break the protocol, while CONN waits.
    struct Case {
        const char* what;
        std::uint32_t code;
        Bytes payload;
    } cases[] = {
        {"a call without its closing NUL", Code("CALL"), {'F', 'a'}},
        {"an error instead of RGRN", Code("ERRR"), {5, 0, 0, 0}},
        {"a registration without a name", Code("RGFN"), {}},
    };
    for (const Case& c : cases) {
        RawClient client(service);
        ASSERT_TRUE(client.open());
        client.answer_announcements = false;
        ASSERT_TRUE(client.Send(Code("CONN"), Text(service.engine())));
        Frame frame;
        ASSERT_EQ(0u, client.Receive(frame)) << c.what;
        ASSERT_TRUE(frame.Is("RGFN")) << c.what;
        ASSERT_TRUE(client.Send(c.code, c.payload)) << c.what;
        EXPECT_TRUE(client.Ended()) << c.what << ": the session goes on";
    }
    // Frames no reader may take.
    struct Wire {
        const char* what;
        std::uint32_t code;
        std::uint32_t length;
        Bytes payload;
    } wires[] = {
        {"length 0xFFFFFFFF", Code("CALL"), 0xFFFFFFFF, {'a'}},
        {"a path without its NUL", Code("CONN"), 3, {'a', 'b', 'c'}},
        {"shorter than its header", Code("CONN"), 50, {'a', 0}},
        {"longer than its header", Code("CONN"), 1, {'a', 0}},
    };
    for (const Wire& w : wires) {
        RawClient client(service);
        ASSERT_TRUE(client.open());
        ASSERT_TRUE(client.SendFrame(w.code, w.length, w.payload));
        EXPECT_TRUE(client.Ended()) << w.what << ": the session goes on";
    }
    EXPECT_TRUE(service.Running());
    EXPECT_EQ("still", bystander->EvalString("FakeEcho still"));
    EXPECT_TRUE(RawClient(service).Conn(service.engine()));
}

}  // namespace
}  // namespace qv::service
