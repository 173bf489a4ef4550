// One end of the protocol, served on a thread of its own, against a raw peer that
// the test plays frame by frame.
#include "bridge/pipe/PipePeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/Handle.h"

namespace qv::pipe {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kPrefix[] = "QvPeerTest";

// A bridge with a peer and nothing else.
class TestBridge final : public bridge::KYR, public PipePeerOwner {
  public:
    TestBridge(const std::string& name, bool with_interp)
        : KYR(nullptr), peer_(*this, PipePeer::Borrowing::kOwnPipeOnly) {
        SetName(name.c_str());
        if (!with_interp) return;
        SetInterp(CreateInterp());
        InstallBridgeCommands();
    }
    ~TestBridge() override { CloseAndWaitForThreads(); }
    Tcl_Interp* CreateInterp() override { return Tcl_CreateInterp(); }
    PipePeer& Peer() override { return peer_; }

  private:
    PipePeer peer_;
};

// Serves the server end of a pipe with a TestBridge made on a thread of its own,
// until the peer goes away or breaks the protocol.
class ServedBridge {
  public:
    explicit ServedBridge(const std::string& bridge_name, bool with_interp = true) {
        static std::atomic<int> count{0};
        const std::string suffix = ".peer" + std::to_string(count++);
        HANDLE server = CreateEnginePipe(suffix, kPrefix, false, PipeInstance::kFirst);
        EXPECT_NE(INVALID_HANDLE_VALUE, server);
        client_.reset(OpenEnginePipe(*MakePipeName(suffix, kPrefix)));
        EXPECT_TRUE(client_);
        thread_ = std::thread([this, server, bridge_name, with_interp] {
            TestBridge bridge(bridge_name, with_interp);
            auto write = NewPipeStream();
            auto read = NewPipeStream();
            const FileHandle owned(server);  // closed before the bridge goes
            bridge.SetPipe(server);
            bridge.SetWriteStream(write.get());
            bridge.SetReadStream(read.get());
            PipeMessage message;
            while (ReadPipeMessage(message, server, *read) == 0) {
                const ServeResult result = bridge.Peer().Serve(message);
                if (result == ServeResult::kViolation) {
                    violation_ = true;
                    break;
                }
                if (result == ServeResult::kNotServed) not_served_ = true;
            }
            bridge.SetPipe(INVALID_HANDLE_VALUE);
        });
    }
    ~ServedBridge() { Close(); }

    std::uint32_t Send(PipeCode code, const Bytes& payload = {}) {
        return WritePipeMessage(*write_, client_.get(), code, payload);
    }
    std::uint32_t Receive(PipeMessage& message) { return ReadPipeMessage(message, client_.get(), *read_); }
    std::uint32_t Call(const std::vector<std::string_view>& words, PipeMessage& answer) {
        if (std::uint32_t error = Send(PipeCode::CALL, BuildCallPayload(words))) return error;
        return Receive(answer);
    }
    // Ends the session from the peer's side and waits for the serving thread.
    void Close() {
        client_.reset();
        if (thread_.joinable()) thread_.join();
    }
    bool violation() const { return violation_; }
    bool not_served() const { return not_served_; }

  private:
    FileHandle client_;
    std::unique_ptr<TwofishCfbStream> write_ = NewPipeStream();
    std::unique_ptr<TwofishCfbStream> read_ = NewPipeStream();
    std::thread thread_;
    std::atomic<bool> violation_{false}, not_served_{false};
};

TEST(PipePeer, AnswersCallsWithTheCodeAndTheResult) {
    ServedBridge served("QvPeer");
    struct Case {
        std::vector<std::string_view> words;
        std::int32_t code;
        std::string text;
        std::size_t length;
    } cases[] = {
        {{"set", "x", ""}, TCL_OK, "", 13},  // an empty result: n = 1
        {{"set", "x", "a b"}, TCL_OK, "a b", 16},
        {{"set", "no such variable"}, TCL_ERROR, "can't read \"no such variable\": no such variable", 60},
        {{"string", "length", "[$x]"}, TCL_OK, "4", 14},  // words never run as script
    };
    for (const Case& c : cases) {
        PipeMessage answer;
        ASSERT_EQ(0u, served.Call(c.words, answer));
        ASSERT_TRUE(answer.Is(PipeCode::RTRN));
        EXPECT_EQ(c.length, answer.length()) << c.text;
        const auto result = CallResultPayload::Parse(answer.payload());
        ASSERT_TRUE(result);
        EXPECT_EQ(c.code, result->code);
        EXPECT_EQ(c.text, result->text);
    }
}

TEST(PipePeer, ACallWithoutWordsIsError1) {
    ServedBridge served("QvPeer");
    PipeMessage answer;
    ASSERT_EQ(0u, served.Send(PipeCode::CALL));
    ASSERT_EQ(0u, served.Receive(answer));
    ASSERT_TRUE(answer.Is(PipeCode::ERRR));
    EXPECT_EQ(1u, ParseErrorPayload(answer.payload()));
}

TEST(PipePeer, WithoutAnInterpreterRequestsAreError1003) {
    ServedBridge served("QvPeer", false);
    PipeMessage answer;
    ASSERT_EQ(0u, served.Call({"set", "x"}, answer));
    ASSERT_TRUE(answer.Is(PipeCode::ERRR));
    EXPECT_EQ(1003u, ParseErrorPayload(answer.payload()));
    ASSERT_EQ(0u, served.Send(PipeCode::RGFN, BuildTextPayload("PeerCommand")));
    ASSERT_EQ(0u, served.Receive(answer));
    ASSERT_TRUE(answer.Is(PipeCode::ERRR));
    EXPECT_EQ(1003u, ParseErrorPayload(answer.payload()));
}

TEST(PipePeer, ARegistrationMakesAForwarderToThePeer) {
    ServedBridge served("QvPeer");
    PipeMessage answer;
    ASSERT_EQ(0u, served.Send(PipeCode::RGFN, BuildTextPayload("PeerCommand")));
    ASSERT_EQ(0u, served.Receive(answer));
    EXPECT_TRUE(answer.Is(PipeCode::RGRN));
    // Calling the forwarder sends the call back to us; our answer is its result.
    ASSERT_EQ(
        0u, served.Send(PipeCode::CALL, BuildCallPayload(std::vector<std::string_view>{"PeerCommand", "w"})));
    PipeMessage nested;
    ASSERT_EQ(0u, served.Receive(nested));
    ASSERT_TRUE(nested.Is(PipeCode::CALL));
    EXPECT_EQ((std::vector<std::string_view>{"PeerCommand", "w"}), *ParseCallWords(nested.payload()));
    ASSERT_EQ(0u, served.Send(PipeCode::RTRN, CallResultPayload{TCL_ERROR, "from the peer"}.Build()));
    ASSERT_EQ(0u, served.Receive(answer));
    ASSERT_TRUE(answer.Is(PipeCode::RTRN));
    EXPECT_EQ(TCL_ERROR, CallResultPayload::Parse(answer.payload())->code);
    EXPECT_EQ("from the peer", CallResultPayload::Parse(answer.payload())->text);
}

TEST(PipePeer, AFailedWorkerPipeIsAnsweredByExactlyOneError) {
    // A name too long for a pipe: creating the worker pipe must fail.
    ServedBridge served(std::string(300, 'n'));
    PipeMessage answer;
    ASSERT_EQ(0u, served.Send(PipeCode::THRD));
    ASSERT_EQ(0u, served.Receive(answer));
    ASSERT_TRUE(answer.Is(PipeCode::ERRR));
    EXPECT_NE(0u, ParseErrorPayload(answer.payload()).value_or(0));
    // The next message answers the next request: nothing else was sent.
    ASSERT_EQ(0u, served.Call({"set", "y", "next"}, answer));
    ASSERT_TRUE(answer.Is(PipeCode::RTRN));
    EXPECT_EQ("next", CallResultPayload::Parse(answer.payload())->text);
}

TEST(PipePeer, MalformedRequestsEndTheSession) {
    struct Case {
        const char* what;
        PipeCode code;
        Bytes payload;
    } cases[] = {
        {"words without their NUL", PipeCode::CALL, {'s', 'e', 't'}},
        {"a name without its NUL", PipeCode::RGFN, {'x'}},
        {"an empty name", PipeCode::RGFN, {}},
        {"THRD with a payload", PipeCode::THRD, {1}},
    };
    for (const Case& c : cases) {
        ServedBridge served("QvPeer");
        ASSERT_EQ(0u, served.Send(c.code, c.payload)) << c.what;
        PipeMessage answer;
        EXPECT_NE(0u, served.Receive(answer)) << c.what;
        served.Close();
        EXPECT_TRUE(served.violation()) << c.what;
    }
}

TEST(PipePeer, AClosingBridgeEndsTheThreadsThatServeItsWorkerPipes) {
    const std::string suffix = ".closing";
    const FileHandle server(CreateEnginePipe(suffix, kPrefix, false, PipeInstance::kFirst));
    ASSERT_TRUE(server);
    const FileHandle client(OpenEnginePipe(*MakePipeName(suffix, kPrefix)));
    ASSERT_TRUE(client);
    auto server_write = NewPipeStream(), server_read = NewPipeStream();
    auto client_write = NewPipeStream(), client_read = NewPipeStream();
    TestBridge bridge("QvPeer", true);
    bridge.SetPipe(server.get());
    bridge.SetWriteStream(server_write.get());
    bridge.SetReadStream(server_read.get());

    // The peer asks for a worker pipe, opens it, and then says nothing on it.
    FileHandle worker;
    std::thread peer([&] {
        PipeMessage answer;
        ASSERT_EQ(0u, WritePipeMessage(*client_write, client.get(), PipeCode::THRD));
        ASSERT_EQ(0u, ReadPipeMessage(answer, client.get(), *client_read));
        ASSERT_TRUE(answer.Is(PipeCode::THRN));
        worker.reset(OpenEnginePipe(*MakePipeName(answer.text(), "QvPeer")));
    });
    PipeMessage request;
    ASSERT_EQ(0u, ReadPipeMessage(request, server.get(), *server_read));
    EXPECT_EQ(ServeResult::kServed, bridge.Peer().Serve(request));
    peer.join();
    ASSERT_TRUE(worker);
    EXPECT_EQ(1, bridge.GetThreadCount());

    // The serving thread gives up its read once the bridge closes.
    EXPECT_TRUE(bridge.CloseAndWaitForThreads(5000));
    EXPECT_EQ(0, bridge.GetThreadCount());
    bridge.SetPipe(INVALID_HANDLE_VALUE);
}

TEST(PipePeer, AnswersAreNotServed) {
    ServedBridge served("QvPeer");
    ASSERT_EQ(0u, served.Send(PipeCode::RTRN, CallResultPayload{0, ""}.Build()));
    PipeMessage answer;
    ASSERT_EQ(0u, served.Call({"set", "z", "1"}, answer));
    EXPECT_TRUE(answer.Is(PipeCode::RTRN));
    served.Close();
    EXPECT_TRUE(served.not_served());
    EXPECT_FALSE(served.violation());
}

}  // namespace
}  // namespace qv::pipe
