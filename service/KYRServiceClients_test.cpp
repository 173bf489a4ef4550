// Whom the service serves, and whom the program talks to: the service serves only the
// program of its own folder (and this test program, which an administrator's value
// names), a worker pipe only the client that asked for it; the program sends nothing
// to a pipe that the service beside its engine does not serve.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "common/AnsiText.h"
#include "common/PathIdentity.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

std::string ClientProgram() {
    return TestsFolder() + "\\service_client_fixture.exe";
}

// Runs the client program with its arguments; its exit code (~0u when it did not run
// or end in time).
DWORD RunClient(const std::wstring& program, const std::string& arguments) {
    std::wstring command = L"\"" + program + L"\" " + WideFromAnsi(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return ~0u;
    const ProcessHandles process(started);
    if (WaitForSingleObject(process.process.get(), kPatienceMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.process.get(), 99);
        return ~0u;
    }
    DWORD code = ~0u;
    GetExitCodeProcess(process.process.get(), &code);
    return code;
}

// The same for a program an 8-bit path names.
DWORD RunClient(const std::string& program, const std::string& arguments) {
    return RunClient(WideFromAnsi(program), arguments);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

TEST(EngineHostServiceClients, OnlyTheProgramOfItsFolderIsServed) {
    ConsoleService service;
    ScratchFolder elsewhere("QvElsewhere");
    const std::string program = service.folder() + "\\Quellivarno.exe";
    const std::string other = service.folder() + "\\Other.exe";
    const std::string stranger = elsewhere + "\\Quellivarno.exe";
    for (const std::string& copy : {program, other, stranger})
        ASSERT_TRUE(CopyFileA(ClientProgram().c_str(), copy.c_str(), FALSE)) << copy;
    struct Case {
        const char* what;
        std::string program;
        DWORD exit_code;
    } cases[] = {
        {"the program of the service's folder", program, 0},
        {"another program of the service's folder", other, ERROR_ACCESS_DENIED},
        {"the program's name in another folder", stranger, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.exit_code,
                  RunClient(c.program, "connect " + Quoted(service.engine()) + " " + service.name()))
            << c.what;
    // The program's name in folders that only look like the service's: a soft hyphen,
    // a full-width letter, a full-width backslash in a file's name beside it.
    const std::wstring own = WideFromAnsi(service.folder());
    const std::size_t name_at = own.find_last_of(L'\\') + 1;
    const struct {
        const char* what;
        std::wstring program;
        bool own_folder;  // in a folder of its own, made and removed here
    } look_alikes[] = {
        {"a soft hyphen in the folder's name",
         own.substr(0, name_at + 3) + L"\u00AD" + own.substr(name_at + 3) + L"\\Quellivarno.exe", true},
        {"a full-width letter in the folder's name",
         own.substr(0, name_at) + L"\uFF31" + own.substr(name_at + 1) + L"\\Quellivarno.exe", true},
        {"a full-width backslash in a file's name", own + L"\uFF3CQuellivarno.exe", false},
    };
    for (const auto& c : look_alikes) {
        if (c.own_folder) {
            ASSERT_TRUE(CreateDirectoryW(FolderOfPath(c.program).c_str(), nullptr)) << c.what;
        }
        ASSERT_TRUE(CopyFileW(WideFromAnsi(ClientProgram()).c_str(), c.program.c_str(), FALSE)) << c.what;
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED),
                  RunClient(c.program, "connect " + Quoted(service.engine()) + " " + service.name()))
            << c.what;
        DeleteFileW(c.program.c_str());
        if (c.own_folder) RemoveDirectoryW(FolderOfPath(c.program).c_str());
    }

    // This test program too, once the administrators' value no longer names it: the
    // first thing it hears is ERRR 5, and then the service is gone.
    {
        ClientWithdrawn withdrawn;
        RawClient client(service);
        ASSERT_TRUE(client.open());
        Frame answer;
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), client.Ask(Code("CONN"), Text(service.engine()), answer));
        EXPECT_TRUE(client.Ended());
        DWORD error = 0;
        EXPECT_FALSE(Connect(service, &error));
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), error);
    }
    // One engine, the program's; none for a client turned away.
    EXPECT_TRUE(service.RecordHas("new;delete;"));
    EXPECT_EQ("new;delete;", service.Record());
    EXPECT_TRUE(Connect(service));
}

// Somebody holds the pipe's name before the service: the program sees that the pipe's
// server is not the engine service and sends it nothing.
TEST(EngineHostServiceClients, TheProgramSendsNothingToAPipeAnotherProgramServes) {
    ServiceCopy copy("QvSquat", {});
    const FileHandle squatter(
        CreateNamedPipeA(copy.PipeName().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(squatter);
    const KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    ConnectNamedPipe(squatter.get(), &overlapped);

    RecordingLog log;
    std::unique_ptr<bridge::IKYR> bridge;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), pipe::KYRRemote::Create(&log, copy.engine(), copy.name(), bridge));
    EXPECT_FALSE(bridge);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(0u, log.lines.back().find("The engine pipe is not served by the engine service: "))
        << log.lines.back();
    // The client came and went without a byte.
    char buffer[64];
    DWORD got = 0;
    OVERLAPPED read{};
    read.hEvent = event.get();
    ResetEvent(event.get());
    const BOOL done =
        ReadFile(squatter.get(), buffer, sizeof buffer, nullptr, &read) ||
        (GetLastError() == ERROR_IO_PENDING && WaitForSingleObject(event.get(), kPatienceMs) == 0 &&
         GetOverlappedResult(squatter.get(), &read, &got, TRUE));
    EXPECT_FALSE(done && got > 0) << got << " bytes reached the squatter";
}

// A worker pipe is served only to the client that asked for it: a third party that
// opens it first is disconnected with nothing, and the client is served after it.
TEST(EngineHostServiceClients, AWorkerPipeOpenedByAThirdPartyGetsNothing) {
    ConsoleService service;
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.engine()));
    Frame answer;
    ASSERT_EQ(0u, client.Ask(Code("THRD"), {}, answer));
    ASSERT_TRUE(answer.Is("THRN"));
    ASSERT_EQ(9u, answer.payload.size());
    const std::string worker =
        "\\\\.\\pipe\\" + service.name() + std::string(answer.payload.begin(), answer.payload.end() - 1);
    EXPECT_EQ(0u, RunClient(ClientProgram(), "open " + Quoted(worker) + " " + std::to_string(kPatienceMs)))
        << "the third party was not turned away empty-handed";
    RawClient asking(worker);
    ASSERT_TRUE(asking.open());
    EXPECT_EQ(std::make_pair(0, std::string("mine")), asking.Call({"FakeEcho", "mine"}));
    EXPECT_EQ(std::make_pair(0, std::string("main")), client.Call({"FakeEcho", "main"}));
}

// Every place taken by a client with an engine: a newcomer is served once a session has
// been silent for the idle time, and the session idle longest gives way for it (one
// in the middle of a call never does); with the places taken by sessions not idle long
// enough, the newcomer finds no room.
TEST(EngineHostServiceClients, AnIdleSessionGivesWayWhenEveryPlaceIsTaken) {
    struct Case {
        const char* what;
        const char* switches;
        bool room;
    } cases[] = {
        // (Every client here is one user's: that user may hold every place.)
        {"sessions idle at once", "-session-idle-ms 0 -engines-per-user 16", true},
        {"sessions not yet idle long enough", "-engines-per-user 16", false},
    };
    for (const Case& c : cases) {
        ConsoleService service({}, c.switches);
        std::vector<std::unique_ptr<bridge::IKYR>> clients;
        for (int i = 0; i < kMaxSessions; ++i) {
            clients.push_back(Connect(service));
            ASSERT_TRUE(clients.back()) << c.what << " " << i;
        }
        // The first is in a call that lasts until its engine closes.
        std::thread busy([&] { clients[0]->Eval("FakeWaitForClose"); });
        ASSERT_TRUE(service.RecordHas("wait;")) << c.what;
        auto newcomer = Connect(service);
        EXPECT_EQ(c.room, static_cast<bool>(newcomer)) << c.what;
        if (c.room) {
            // The oldest idle session (not the busy one) went; the next newcomer takes
            // the next.
            EXPECT_EQ(TCL_ERROR, clients[1]->Eval("FakeEcho gone")) << c.what;
            EXPECT_EQ("here", newcomer->EvalString("FakeEcho here")) << c.what;
            auto another = Connect(service);
            EXPECT_TRUE(another) << c.what;
            EXPECT_EQ(TCL_ERROR, clients[2]->Eval("FakeEcho gone")) << c.what;
            EXPECT_EQ("last", clients.back()->EvalString("FakeEcho last")) << c.what;
        } else {
            EXPECT_EQ("all", clients[1]->EvalString("FakeEcho all")) << c.what;
        }
        EXPECT_TRUE(service.Quit()) << c.what;  // ends the busy call
        busy.join();
    }
}

// One user's programs hold at most half the places with an engine: the next is
// refused with its own error, and served once one of them has left.
TEST(EngineHostServiceClients, OneUsersEnginesHoldAtMostHalfThePlaces) {
    ConsoleService service;
    std::vector<std::unique_ptr<bridge::IKYR>> clients;
    for (int i = 0; i < kMaxEnginesPerUser; ++i) {
        clients.push_back(Connect(service));
        ASSERT_TRUE(clients.back()) << i;
    }
    DWORD error = 0;
    EXPECT_FALSE(Connect(service, &error));
    EXPECT_EQ(kErrorTooManyEngines, error);
    EXPECT_EQ("here", clients.back()->EvalString("FakeEcho here"));
    clients.front().reset();
    std::unique_ptr<bridge::IKYR> next;
    EXPECT_TRUE(WaitUntil([&] { return static_cast<bool>(next = Connect(service)); }));
    ASSERT_TRUE(next);
    EXPECT_EQ("next", next->EvalString("FakeEcho next"));
}

// The programs an administrator names are read whole while other values of the key
// come and go (other administrators' programs, other test programs): a value that goes
// while the list is read never hides the values after it.
TEST(EngineHostServiceClients, TheNamedProgramsAreReadWholeWhileTheKeyChanges) {
    AllowedClient allowed;
    const std::wstring self = OwnProgramPath();
    ASSERT_FALSE(self.empty());
    // Named to come before this program's value.
    const std::string churn = "a value that comes and goes " + std::to_string(GetCurrentProcessId());
    const char other[] = "C:\\another program.exe";
    RegKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, kExtraClientsKey, 0, KEY_SET_VALUE, key.Receive()));
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread churner([&] {
        while (!done.load()) {
            if (RegSetValueExA(key.get(), churn.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(other),
                               sizeof other) == ERROR_SUCCESS &&
                RegDeleteValueA(key.get(), churn.c_str()) == ERROR_SUCCESS)
                ++changes;
        }
    });
    int missed = 0;
    for (int i = 0; i < 200; ++i) {
        const std::vector<std::wstring> programs = ServedPrograms();
        if (std::find(programs.begin(), programs.end(), self) == programs.end()) ++missed;
    }
    done.store(true);
    churner.join();
    EXPECT_EQ(0, missed) << "of 200 reads, " << missed << " did not name this program";
    EXPECT_GT(changes.load(), 0) << "the key never changed while it was read";
}

}  // namespace
}  // namespace qv::service
