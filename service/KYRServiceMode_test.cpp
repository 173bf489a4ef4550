// The service program run by the service control manager: start, pause, continue
// and stop as the control manager sees them, and the pipe's name held against a
// local user who races the listener for it.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "bridge/pipe/EnginePipe.h"
#include "common/Handle.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

// The service program registered with the service control manager, from a folder
// of its own; deleted again at the end.
class InstalledService {
  public:
    // Started by the service control manager, it finds its libraries only beside it.
    InstalledService() : copy_("QvSrvMode", {{BinFolder() + "\\TCL.dll", "TCL.dll"}}) {
        manager_.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        EXPECT_TRUE(manager_) << GetLastError();
        const std::string command = "\"" + copy_.exe() + "\"";
        service_.reset(CreateServiceA(manager_.get(), name().c_str(), name().c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                      command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(service_) << GetLastError();
    }
    ~InstalledService() {
        if (!service_) return;
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service_.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
            ControlService(service_.get(), SERVICE_CONTROL_STOP, &status);
            WaitFor(SERVICE_STOPPED);
        }
        DeleteService(service_.get());
    }

    SC_HANDLE handle() const { return service_.get(); }
    const std::string& name() const { return copy_.name(); }
    const std::string& engine() const { return copy_.engine(); }
    std::string PipeName() const { return copy_.PipeName(); }
    // What the fake engines in the service have recorded (beside them: the service has
    // none of the test's environment).
    std::string Record() const {
        std::ifstream in(copy_.folder() + "\\record.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Starts the service and waits until a client can reach its engine.
    bool Start() {
        if (!StartServiceA(service_.get(), 0, nullptr) || WaitFor(SERVICE_RUNNING) != SERVICE_RUNNING)
            return false;
        return WaitUntil([this] { return static_cast<bool>(Connect()); });
    }
    std::unique_ptr<bridge::IKYR> Connect() const {
        std::unique_ptr<bridge::IKYR> bridge;
        pipe::KYRRemote::Create(nullptr, engine(), name(), bridge);
        return bridge;
    }

    // Waits (bounded) until the service reports the state; the state it has.
    DWORD WaitFor(DWORD state) const {
        SERVICE_STATUS status{};
        WaitUntil(
            [&] { return !QueryServiceStatus(service_.get(), &status) || status.dwCurrentState == state; });
        return status.dwCurrentState;
    }
    // 0 or the error; the status the control manager answered with.
    DWORD Control(DWORD control, SERVICE_STATUS* answered = nullptr) const {
        SERVICE_STATUS status{};
        const DWORD error = ControlService(service_.get(), control, &status) ? 0 : GetLastError();
        if (answered) *answered = status;
        return error;
    }

  private:
    AllowedClient allowed_;
    ServiceCopy copy_;
    ServiceHandle manager_;
    ServiceHandle service_;
};

TEST(EngineHostServiceMode, StartsPausesContinuesAndStops) {
    InstalledService service;
    ASSERT_TRUE(service.handle());
    ASSERT_TRUE(service.Start());
    auto first = service.Connect();
    ASSERT_TRUE(first);
    EXPECT_EQ("1", first->EvalString("FakeEcho 1"));

    // Paused: no new client, while the connected one is still served.
    ASSERT_EQ(0u, service.Control(SERVICE_CONTROL_PAUSE));
    EXPECT_EQ(DWORD(SERVICE_PAUSED), service.WaitFor(SERVICE_PAUSED));
    EXPECT_FALSE(service.Connect());
    EXPECT_EQ("2", first->EvalString("FakeEcho 2"));

    ASSERT_EQ(0u, service.Control(SERVICE_CONTROL_CONTINUE));
    EXPECT_EQ(DWORD(SERVICE_RUNNING), service.WaitFor(SERVICE_RUNNING));
    auto second = service.Connect();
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

TEST(EngineHostServiceMode, AStopWithClientsMidCallEndsWithinAFewSeconds) {
    InstalledService service;
    ASSERT_TRUE(service.Start());
    // Three clients, each in a call that does not watch its engine closing.
    std::vector<std::unique_ptr<bridge::IKYR>> clients;
    std::vector<std::thread> calls;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(service.Connect());
        ASSERT_TRUE(clients.back());
    }
    for (auto& client : clients) calls.emplace_back([&client] { client->Eval("FakeSleep 60000"); });
    // The three calls are in their engines.
    ASSERT_TRUE(WaitUntil([&] { return service.Record().find("sleep;sleep;sleep;") != std::string::npos; }))
        << service.Record();

    const ULONGLONG start = GetTickCount64();
    SERVICE_STATUS answered{};
    EXPECT_EQ(0u, service.Control(SERVICE_CONTROL_STOP, &answered));
    // The handler answers without waiting for the calls, with the stop pending and a
    // hint of how long it takes.
    if (answered.dwCurrentState == SERVICE_STOP_PENDING) {
        EXPECT_GE(answered.dwWaitHint, kStopGraceMs);
        EXPECT_EQ(0u, answered.dwControlsAccepted);
    } else {
        EXPECT_EQ(DWORD(SERVICE_STOPPED), answered.dwCurrentState);
    }
    EXPECT_EQ(DWORD(SERVICE_STOPPED), service.WaitFor(SERVICE_STOPPED));
    // Well before the calls would have ended (a minute): one grace and a margin that
    // holds on a busy machine.
    EXPECT_LT(GetTickCount64() - start, ULONGLONG(kStopGraceMs + 25000));
    for (std::thread& call : calls) call.join();
    for (auto& client : clients) EXPECT_EQ(TCL_ERROR, client->Eval("FakeEcho after"));
}

// The DACL of a pipe instance as a list of (SID text, access mask).
std::vector<std::pair<std::string, DWORD>> PipeAces(HANDLE pipe) {
    std::vector<std::pair<std::string, DWORD>> aces;
    PACL dacl = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        descriptor.Receive()) != ERROR_SUCCESS)
        return aces;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) break;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        LocalMemory<char*> sid;
        ConvertSidToStringSidA(&allowed->SidStart, sid.Receive());
        aces.emplace_back(sid ? sid.get() : "?", allowed->Mask);
    }
    return aces;
}

// A local user racing the listener for the pipe's name: threads that connect and
// drop at once, and a thread that keeps creating the name for itself with a DACL
// that lets everyone in.
class NameRace {
  public:
    static constexpr int kAttempts = 400;

    explicit NameRace(const std::string& name) : name_(name) {}

    // Runs the race; the number of attempts in which the name was free (the
    // squatter's instance was the only one).
    int Run() {
        std::atomic<bool> done{false};
        std::vector<std::thread> droppers;
        for (int i = 0; i < 3; ++i)
            droppers.emplace_back([this, &done] {
                while (!done.load()) {
                    // Connects and lets go at once.
                    const FileHandle pipe(CreateFileA(name_.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0,
                                                      nullptr, OPEN_EXISTING, 0, nullptr));
                }
            });
        LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                         descriptor.Receive(), nullptr));
        SECURITY_ATTRIBUTES everyone{sizeof everyone, descriptor.get(), FALSE};
        int obtained = 0;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const FileHandle squatter(CreateNamedPipeA(name_.c_str(),
                                                       PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                                       PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &everyone));
            if (!squatter) continue;
            // Some systems ignore the first-instance flag: the count tells whether
            // this instance is the only one, so that the name was free.
            DWORD instances = 0;
            if (GetNamedPipeHandleStateA(squatter.get(), nullptr, &instances, nullptr, nullptr, nullptr, 0) &&
                instances == 1)
                ++obtained;
        }
        done = true;
        for (std::thread& dropper : droppers) dropper.join();
        return obtained;
    }

  private:
    std::string name_;
};

TEST(EngineHostServiceMode, ThePipeNameIsNeverFreeWhileItRunsPausesAndContinues) {
    InstalledService service;
    ASSERT_TRUE(service.Start());
    const std::vector<std::pair<std::string, DWORD>> own_dacl = {
        {"S-1-5-18", FILE_ALL_ACCESS},
        {"S-1-5-32-544", FILE_ALL_ACCESS},
        {"S-1-5-4", pipe::kEnginePipeClientAccess},
    };
    struct Phase {
        const char* what;
        DWORD control;  // 0: none
        DWORD state;
    } phases[] = {
        {"running", 0, SERVICE_RUNNING},
        {"paused", SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},
        {"continued", SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},
    };
    for (const Phase& phase : phases) {
        if (phase.control) {
            ASSERT_EQ(0u, service.Control(phase.control)) << phase.what;
            ASSERT_EQ(phase.state, service.WaitFor(phase.state)) << phase.what;
        }
        EXPECT_EQ(0, NameRace(service.PipeName()).Run()) << phase.what << ": the name was free";
        // The pipe carries the service's own security: an instance that joins it
        // shows the pipe's DACL (where the DACL lets this user add one at all).
        const FileHandle probe(CreateNamedPipeA(service.PipeName().c_str(), PIPE_ACCESS_DUPLEX,
                                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                                PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
        if (!probe) {
            EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError()) << phase.what;
        } else {
            EXPECT_EQ(own_dacl, PipeAces(probe.get())) << phase.what;
        }
    }
    // Once the sessions of the race's clients have gone, a client is served.
    std::unique_ptr<bridge::IKYR> client;
    ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(client = service.Connect()); }));
    EXPECT_EQ("served", client->EvalString("FakeEcho served"));
}

}  // namespace
}  // namespace qv::service
