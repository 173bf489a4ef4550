// The LSP pipe through the engine library, with clients that talk as the firewall
// provider does, and clients that do not: what is answered, what is refused, that
// hostile frames end only their own connection, that the name stays the engine's,
// and that the engine can always be deleted.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/KYRInProc.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/Handle.h"
#include "common/testing/TestFolders.h"

namespace qv::engine {
namespace {

using pipe::PipeCode;
using pipe::PipeMessage;

constexpr char kLspSuffix[] = ".LSP.communication";
// How long a wait may take on a busy machine before it counts as a hang.
constexpr DWORD kPatienceMs = 60000;

std::string PipeName() {
    return *pipe::MakePipeName(kLspSuffix, "");
}

// A client end as the firewall provider opens it; every wait is bounded.
class Client {
  public:
    explicit Client(const std::string& name = PipeName()) {
        // The listener may not have made its instance yet, or every instance may be
        // taken for a moment.
        for (const ULONGLONG end = GetTickCount64() + kPatienceMs; !pipe_ && GetTickCount64() < end;) {
            pipe_.reset(CreateFileA(name.c_str(), pipe::kEnginePipeClientAccess, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
            if (!pipe_ && GetLastError() == ERROR_PIPE_BUSY)
                WaitNamedPipeA(name.c_str(), 1000);
            else if (!pipe_)
                Sleep(20);
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (pipe_) SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr);
    }

    bool Open() const { return static_cast<bool>(pipe_); }
    HANDLE Handle() const { return pipe_.get(); }
    // Waits (bounded) until the server has written something this client has not read.
    bool WaitForUnread() const {
        for (const ULONGLONG end = GetTickCount64() + kPatienceMs; GetTickCount64() < end; Sleep(10)) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) return false;
            if (available > 0) return true;
        }
        return false;
    }

    std::uint32_t Send(PipeCode code, const std::vector<std::uint8_t>& payload) {
        return pipe::WritePipeMessage(*write_, pipe_.get(), code, payload);
    }
    std::uint32_t Call(std::vector<std::string_view> words) {
        return Send(PipeCode::CALL, pipe::BuildCallPayload(words));
    }
    // Bytes as they are, through the write stream, as one message.
    bool SendRaw(std::vector<std::uint8_t> bytes) {
        write_->Encrypt(bytes.data(), bytes.size());
        const KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        DWORD written = 0;
        const bool done = WriteFile(pipe_.get(), bytes.data(), DWORD(bytes.size()), nullptr, &overlapped) ||
                          GetLastError() == ERROR_IO_PENDING;
        return done && GetOverlappedResult(pipe_.get(), &overlapped, &written, TRUE);
    }
    // 0 with the message, kErrorOperationAborted when nothing came within the time,
    // or the error that ended the connection.
    std::uint32_t Receive(PipeMessage& message, DWORD timeoutMs = 10000) {
        std::atomic<bool> abort{false};
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (!changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done; }))
                abort = true;
        });
        const std::uint32_t result =
            pipe::ReadPipeMessage(message, pipe_.get(), *read_, pipe::ReadLimits{&abort});
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        changed.notify_one();
        watchdog.join();
        return result;
    }

  private:
    FileHandle pipe_;
    std::unique_ptr<pipe::TwofishCfbStream> write_ = pipe::NewPipeStream();
    std::unique_ptr<pipe::TwofishCfbStream> read_ = pipe::NewPipeStream();
};

// What came back for one call: "RTRN <code> <text>", "ERRR <code>", or "closed".
std::string Answer(Client& client, DWORD timeoutMs = 10000) {
    PipeMessage message;
    const std::uint32_t error = client.Receive(message, timeoutMs);
    if (error == pipe::kErrorOperationAborted) return "no answer";
    if (error) return "closed";
    if (message.Is(PipeCode::RTRN)) {
        const auto result = pipe::CallResultPayload::Parse(message.payload());
        return result ? "RTRN " + std::to_string(result->code) + " " + std::string(result->text) : "bad RTRN";
    }
    if (message.Is(PipeCode::ERRR)) {
        const auto code = pipe::ParseErrorPayload(message.payload());
        return code ? "ERRR " + std::to_string(*code) : "bad ERRR";
    }
    return "code " + pipe::PipeCodeName(message.code());
}

std::string Ask(std::vector<std::string_view> words) {
    Client client;
    if (!client.Open()) return "not connected";
    if (client.Call(words)) return "not sent";
    return Answer(client);
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// Clients may read and write; only SYSTEM and the engine's own account may make instances.
void ExpectOnlyTheEngineMakesInstances(HANDLE pipe) {
    PACL dacl = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    ASSERT_EQ(DWORD(ERROR_SUCCESS), GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                                    nullptr, nullptr, &dacl, nullptr, descriptor.Receive()));
    ASSERT_NE(nullptr, dacl);
    BYTE world[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE], user[256];
    DWORD length = sizeof world;
    CreateWellKnownSid(WinWorldSid, nullptr, world, &length);
    length = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &length);
    KernelHandle token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive());
    length = sizeof user;
    GetTokenInformation(token.get(), TokenUser, user, length, &length);
    bool everyoneConnects = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &allowed->SidStart;
        if (EqualSid(sid, world)) {
            everyoneConnects =
                (allowed->Mask & (FILE_READ_DATA | FILE_WRITE_DATA)) == (FILE_READ_DATA | FILE_WRITE_DATA);
            EXPECT_EQ(0u, allowed->Mask & FILE_CREATE_PIPE_INSTANCE);
        } else {
            EXPECT_TRUE(EqualSid(sid, system) ||
                        EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
        }
    }
    EXPECT_TRUE(everyoneConnects);
}

class LspPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        app_ = std::string(temp) + "QvLspPipe-" + std::to_string(GetCurrentProcessId());
        qv::testing::RemoveTree(app_);
        CreateDirectoryA(app_.c_str(), nullptr);
        ASSERT_EQ(0u, bridge::KYRInProc::Create(&log_, Engine(), "bin", bridge_)) << Engine();
    }
    void TearDown() override {
        bridge_.reset();
        qv::testing::RemoveTree(app_);
    }
    static std::string Engine() { return bridge::test::TestFolder() + "\\..\\bin\\Dunmareler.dll"; }
    void Start(const std::string& name, const std::string& path) {
        ASSERT_EQ(TCL_OK, bridge_->Eval(("StartFirewall {" + name + "} {" + path + "}").c_str()));
        EXPECT_EQ("1", bridge_->GetResult());
    }

    std::string app_;
    bridge::test::RecordingLog log_;
    std::unique_ptr<bridge::KYRInProc> bridge_;
};

TEST_F(LspPipe, OnlyTheFirewallsCommandsAreEvaluated) {
    const std::string marker = app_ + "\\marker.txt";
    std::ofstream(marker) << "still here";
    Start("Quellivarno", app_);
    const struct {
        std::vector<std::string_view> words;
        std::string answer;
    } cases[] = {
        {{"FindLsp", "No Such Provider"}, "RTRN 0 0"},
        {{"FindLsp"}, "RTRN 1 Should be: FindLsp {Name};"},
        {{"FindLsp", "a [exit] $b \"c\""}, "RTRN 0 0"},
        {{"exit"}, "ERRR 1"},
        {{"QuarantineFile", marker, "DELETE"}, "ERRR 1"},
        {{"CallSTDAPIFunc", "C:\\x.dll", "DllRegisterServer"}, "ERRR 1"},
        {{"NoSuchCommand"}, "ERRR 1"},
        {{"findlsp", "x"}, "ERRR 1"},
        {{"::FindLsp", "x"}, "ERRR 1"},
        {{"FindLsp x; exit"}, "ERRR 1"},
        {{}, "ERRR 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.answer, Ask(c.words)) << (c.words.empty() ? "" : c.words[0]);
    EXPECT_EQ("still here", ReadWhole(marker));
}

TEST_F(LspPipe, EachConnectionCarriesOneCallAndSkipsOtherMessagesBeforeIt) {
    Start("Quellivarno", app_);
    Client client;
    ASSERT_TRUE(client.Open());
    ASSERT_EQ(0u, client.Send(PipeCode::RGFN, pipe::BuildTextPayload("Anything")));
    ASSERT_EQ(0u, client.Send(PipeCode::THRD, {}));
    ASSERT_EQ(0u, client.Call({"FindLsp", "x"}));
    EXPECT_EQ("RTRN 0 0", Answer(client));
    EXPECT_EQ("closed", Answer(client)) << "the connection ends after its call";
}

// A frame the session cannot take ends that connection without an answer; the next
// client is served as usual.
TEST_F(LspPipe, HostileFramesEndOnlyTheirConnection) {
    Start("Quellivarno", app_);
    const auto header = [](std::uint32_t code, std::uint32_t length) {
        std::uint8_t bytes[pipe::kPipeHeaderLength];
        pipe::PipeMessageHeader{code, length}.Encode(bytes);
        return std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes));
    };
    const auto frame = [&](std::uint32_t length, std::vector<std::uint8_t> payload) {
        std::vector<std::uint8_t> bytes = header(std::uint32_t(PipeCode::CALL), length);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    std::vector<std::uint8_t> oversized =
        pipe::BuildCallPayload(std::vector<std::string_view>{"FindLsp", "x"});
    oversized.insert(oversized.end() - 1, 70 * 1024, 'x');
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"a length above the limit, nothing sent after it", header(std::uint32_t(PipeCode::CALL), 1u << 30)},
        {"a length just above the limit", header(std::uint32_t(PipeCode::CALL), 64 * 1024 + 1)},
        {"a message longer than the limit", frame(std::uint32_t(oversized.size()), oversized)},
        {"a call without its last NUL", frame(9, {'F', 'i', 'n', 'd', 'L', 's', 'p', 0, 'x'})},
        {"a frame shorter than its header", frame(20, {'F', 'i', 'n', 'd', 0})},
        {"a frame longer than its header", frame(3, {'a', 0, 'b', 0, 'c', 0})},
    };
    for (const auto& c : cases) {
        Client client;
        ASSERT_TRUE(client.Open()) << c.what;
        client.SendRaw(c.bytes);
        EXPECT_EQ("closed", Answer(client)) << c.what;
        EXPECT_EQ("RTRN 0 0", Ask({"FindLsp", "x"})) << "after " << c.what;
    }
}

TEST_F(LspPipe, FiftyClientsAtOnceAreAllServed) {
    Start("Quellivarno", app_);
    std::vector<std::string> answers(50);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([&answers, i] { answers[i] = Ask({"FindLsp", "client " + std::to_string(i)}); });
    for (std::thread& client : clients) client.join();
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ("RTRN 0 0", answers[i]) << i;
}

// The listener holds an instance of the name from its start: nobody can make the first
// instance of it, between clients or while they are served. (Wine ignores the
// first-instance flag and adds instances without looking at the access list, so the
// squatter here is the engine's own first-instance creation, which also counts the
// instances of the name.)
TEST_F(LspPipe, TheNameStaysTheEnginesWhileItListens) {
    const auto squat = [] {
        const FileHandle pipe(pipe::CreateEnginePipe(kLspSuffix, "", false, pipe::PipeInstance::kFirst));
        return static_cast<bool>(pipe);
    };
    Start("Quellivarno", app_);
    for (int round = 0; round < 10; ++round) {
        EXPECT_FALSE(squat()) << round;
        Client held;
        ASSERT_TRUE(held.Open());
        EXPECT_FALSE(squat()) << round << " while a client is connected";
        ASSERT_EQ(0u, held.Call({"FindLsp", "x"}));
        EXPECT_EQ("RTRN 0 0", Answer(held));
    }

    {
        Client client;
        ASSERT_TRUE(client.Open());
        ExpectOnlyTheEngineMakesInstances(client.Handle());
    }
    bridge_.reset();
    EXPECT_TRUE(squat()) << "the name is free once the engine is gone";
}

// A name somebody else made is not joined: clients would meet that somebody's
// instances too. The squatter's pipe lets everyone do everything.
TEST_F(LspPipe, ANameTakenByAnotherIsLeftAlone) {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                     descriptor.Receive(), nullptr));
    SECURITY_ATTRIBUTES open{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    FileHandle squatter(CreateNamedPipeA(PipeName().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES,
                                         4096, 4096, 0, &open));
    ASSERT_TRUE(squatter);
    Start("Quellivarno", app_);
    DWORD instances = 0;
    ASSERT_TRUE(GetNamedPipeHandleStateA(squatter.get(), nullptr, &instances, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(1u, instances) << "the engine made no instance of its own";
    squatter.reset();

    Start("Quellivarno", app_);
    EXPECT_EQ("RTRN 0 0", Ask({"FindLsp", "x"})) << "once the name is free the engine takes it";
}

TEST_F(LspPipe, TheEngineIsDeletedPromptlyWhileClientsHangOn) {
    Start("Quellivarno", app_);
    Client silent, unread;
    ASSERT_TRUE(silent.Open());
    ASSERT_TRUE(unread.Open());
    ASSERT_EQ(0u, unread.Call({"FindLsp", "x"}));  // and never reads the answer
    // The answer is written: its session now waits for the client to read it.
    ASSERT_TRUE(unread.WaitForUnread());
    const auto start = std::chrono::steady_clock::now();
    bridge_.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Prompt: a session waiting on its client would hold the deletion for ever.
    EXPECT_LT(took, std::chrono::milliseconds(kPatienceMs / 2));
    EXPECT_EQ("closed", Answer(silent, kPatienceMs));
}

// StartFirewall writes the identity file once; with the same name it leaves the running
// listener alone, with another it starts a new one in its place.
TEST_F(LspPipe, StartFirewallKeepsOneListenerAndTheFirstIdentity) {
    Start("Quellivarno", app_ + "\\\\");
    EXPECT_EQ("Quellivarno", ReadWhole(app_ + "\\id.info"));

    Client waiting;
    ASSERT_TRUE(waiting.Open());
    Start("Quellivarno", app_);
    ASSERT_EQ(0u, waiting.Call({"FindLsp", "x"}));
    EXPECT_EQ("RTRN 0 0", Answer(waiting)) << "the same listener still serves its client";

    Client dropped;
    ASSERT_TRUE(dropped.Open());
    Start("Other", app_);
    EXPECT_EQ("closed", Answer(dropped, 2000)) << "the old listener's sessions ended";
    EXPECT_EQ("Quellivarno", ReadWhole(app_ + "\\id.info"));
    EXPECT_EQ("RTRN 0 0", Ask({"FindLsp", "x"}));
}

}  // namespace
}  // namespace qv::engine
