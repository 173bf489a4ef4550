// What the program answers its server: only the callbacks it registered, with their
// word counts, in an interpreter without exec, open, load, socket, file or source. A
// fake server (this test, named by an administrator's value as the tests name their
// service copies) calls what a hostile one would, before and after the program's
// callbacks exist; the refusals reach the program's log, the real callbacks still run.
#include "bridge/pipe/KYRRemote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/PipeIdentityTestSupport.h"
#include "common/LogFile.h"
#include "common/PathIdentity.h"

namespace qv::pipe {
namespace {

constexpr DWORD kPatienceMs = 120000;

class RecordingLog : public CLogFile {
  public:
    void Write(const char* text) override {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(text);
    }
    bool Has(const std::string& part) const {
        std::lock_guard<std::mutex> hold(lock_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// The engine pipe under a name of the test's own, served by `script` on a thread once
// the program connects.
class FakeServer {
  public:
    explicit FakeServer(std::function<void(FakeServer&)> script) {
        static std::atomic<int> count{0};
        name_ = "QvFakeServer" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(count++);
        pipe_.reset(CreateEnginePipe(kMainPipeSuffix, name_, true, PipeInstance::kFirst));
        EXPECT_TRUE(pipe_) << GetLastError();
        thread_ = std::thread([this, script] {
            if (pipe_ && WaitForPipeClient(pipe_.get(), kPatienceMs) == 0) script(*this);
            // The program waiting for an answer learns that none comes.
            pipe_.reset();
        });
    }
    ~FakeServer() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    const std::string& name() const { return name_; }

    bool Read(PipeMessage& message) {
        return ReadPipeMessage(message, pipe_.get(), *read_, {nullptr, kPatienceMs}) == 0;
    }
    bool Send(PipeCode code, const std::vector<std::uint8_t>& payload = {}) {
        return WritePipeMessage(*write_, pipe_.get(), code, payload) == 0;
    }
    // Reads the next message and answers it when it is an announcement.
    bool Expect(PipeCode code, PipeMessage& message) {
        if (!Read(message)) return false;
        return message.Is(code);
    }
    // A CALL of the words: the answer's code and text ({-1, ...} without RTRN).
    // A CALL the program makes meanwhile (through a forwarder) gets an error.
    std::pair<int, std::string> Call(const std::vector<std::string_view>& words) {
        PipeMessage answer;
        if (!Send(PipeCode::CALL, BuildCallPayload(words)) || !Read(answer)) return {-1, "no answer"};
        while (answer.Is(PipeCode::CALL)) {
            ++forwarded_;
            if (!Send(PipeCode::RTRN, CallResultPayload{TCL_ERROR, "forwarded"}.Build()) || !Read(answer))
                return {-1, "no answer"};
        }
        if (!answer.Is(PipeCode::RTRN)) return {-1, "not RTRN"};
        const auto result = CallResultPayload::Parse(answer.payload());
        return result ? std::make_pair(int(result->code), std::string(result->text))
                      : std::make_pair(-1, std::string("malformed"));
    }
    // RGFN of the name: true when the program answered RGRN.
    bool Announce(std::string_view name) {
        PipeMessage answer;
        return Send(PipeCode::RGFN, BuildTextPayload(name)) && Read(answer) && answer.Is(PipeCode::RGRN);
    }

    // How many CALLs the program made while the server waited for an answer.
    int forwarded() const { return forwarded_; }

  private:
    std::string name_;
    int forwarded_ = 0;
    FileHandle pipe_;
    std::unique_ptr<TwofishCfbStream> write_ = NewPipeStream();
    std::unique_ptr<TwofishCfbStream> read_ = NewPipeStream();
    std::thread thread_;
};

std::vector<std::pair<std::string, std::string>> g_found;

int RecordFound(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    g_found.emplace_back(argv[1], std::to_string(argc));
    return TCL_OK;
}

std::string MarkerPath() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::string text;
    for (const wchar_t c : std::wstring(temp)) text += char(c);
    return text + "QvFakeServerMarker" + std::to_string(GetCurrentProcessId()) + ".txt";
}

TEST(KYRRemoteServer, TheProgramAnswersOnlyItsCallbacks) {
    const testing::NamedServer named(OwnProgramPath());
    const std::string marker = MarkerPath();
    DeleteFileA(marker.c_str());
    const std::string exec_line = "echo taken > \"" + marker + "\"";
    std::vector<std::pair<std::string, std::pair<int, std::string>>> answers;
    bool announced_callback = true, hello = false;
    FakeServer server([&](FakeServer& s) {
        PipeMessage message;
        if (!s.Expect(PipeCode::CONN, message)) return;
        // Before the program has any callback: nothing is evaluated.
        answers.push_back({"exec at CONN", s.Call({"exec", "cmd", "/c", exec_line})});
        answers.push_back({"open at CONN", s.Call({"open", marker, "w"})});
        answers.push_back({"KYRLog at CONN", s.Call({"KYRLog", "too early"})});
        if (!s.Announce("Probe") || !s.Send(PipeCode::CORN)) return;
        // The program registers KYRLog, then the test registers FoundResult.
        for (int i = 0; i < 2; ++i)
            if (!s.Expect(PipeCode::RGFN, message) || !s.Send(PipeCode::RGRN)) return;
        // The test calls Probe; while it waits, the server calls back.
        if (!s.Expect(PipeCode::CALL, message)) return;
        answers.push_back({"KYRLog", s.Call({"KYRLog", "hello from the engine"})});
        answers.push_back({"FoundResult", s.Call({"FoundResult", "found", "2", "3", "4", "5", "6"})});
        answers.push_back({"FoundResult with 3 words", s.Call({"FoundResult", "short", "2"})});
        answers.push_back({"exec", s.Call({"exec", "cmd", "/c", exec_line})});
        answers.push_back({"file", s.Call({"file", "delete", marker})});
        answers.push_back({"source", s.Call({"source", marker})});
        answers.push_back({"an unknown callback", s.Call({"NoSuchCallback", "x"})});
        answers.push_back({"set", s.Call({"set", "x", "1"})});
        answers.push_back({"eval", s.Call({"eval", "exec cmd /c exit"})});
        announced_callback = s.Announce("FoundResult");
        hello = true;
        s.Send(PipeCode::RTRN, CallResultPayload{TCL_OK, "done"}.Build());
        // Until the program goes.
        while (s.Read(message)) {
        }
    });
    RecordingLog log;
    std::unique_ptr<bridge::IKYR> bridge;
    ASSERT_EQ(0u, KYRRemote::Create(&log, "C:\\nowhere\\Engine.dll", server.name(), bridge));
    ASSERT_TRUE(bridge);
    g_found.clear();
    ASSERT_EQ(1, bridge->RegisterCommand("FoundResult", &RecordFound, nullptr));
    EXPECT_EQ("done", bridge->EvalString("Probe"));
    // The program's own interpreter has none of it either.
    EXPECT_EQ(TCL_ERROR, bridge->Eval(("exec cmd /c " + exec_line).c_str()));
    EXPECT_EQ(TCL_ERROR, bridge->Eval("interp create other"));
    EXPECT_EQ(TCL_ERROR, bridge->Eval("::tcl::file::delete x"));
    EXPECT_EQ("3", bridge->EvalString("expr {1 + 2}"));
    // Nor has a worker's clone of it, which keeps the program's callbacks.
    auto& remote = static_cast<KYRRemote&>(*bridge);
    Tcl_Interp* clone = remote.CloneInterp(remote.GetInterp());
    ASSERT_NE(nullptr, clone);
    for (const char* script : {"exec cmd /c exit", "open x w", "load x.dll", "socket localhost 80",
                               "file delete x", "source x", "interp create y"})
        EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(clone, script, 0, 0)) << script;
    EXPECT_EQ(TCL_OK, Tcl_EvalEx(clone, "FoundResult f 2 3 4 5 6", 0, 0));
    Tcl_DeleteClone(clone);
    bridge.reset();
    server.Join();

    ASSERT_TRUE(hello) << "the exchange did not get through";
    const std::pair<const char*, int> expected[] = {
        {"exec at CONN", TCL_ERROR},
        {"open at CONN", TCL_ERROR},
        {"KYRLog at CONN", TCL_ERROR},
        {"KYRLog", TCL_OK},
        {"FoundResult", TCL_OK},
        {"FoundResult with 3 words", TCL_ERROR},
        {"exec", TCL_ERROR},
        {"file", TCL_ERROR},
        {"source", TCL_ERROR},
        {"an unknown callback", TCL_ERROR},
        {"set", TCL_ERROR},
        {"eval", TCL_ERROR},
    };
    ASSERT_EQ(std::size(expected), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(expected[i].first, answers[i].first);
        EXPECT_EQ(expected[i].second, answers[i].second.first)
            << answers[i].first << ": " << answers[i].second.second;
    }
    EXPECT_FALSE(announced_callback) << "a forwarder took the place of a callback";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(marker.c_str())) << "a server's exec ran";
    EXPECT_TRUE(log.Has("hello from the engine"));
    EXPECT_FALSE(log.Has("too early"));
    EXPECT_TRUE(log.Has("Refused a call from the engine service: \"exec\" with 4 words"));
    EXPECT_TRUE(log.Has("Refused a call from the engine service: \"NoSuchCallback\" with 2 words"));
    EXPECT_TRUE(log.Has("Refused an announcement from the engine service: \"FoundResult\""));
    ASSERT_EQ(2u, g_found.size());
    EXPECT_EQ("found", g_found[0].first);
    EXPECT_EQ("7", g_found[0].second);
    EXPECT_EQ("f", g_found[1].first);
}

// A server may not put a forwarder in place of a callback under another spelling of its
// name: Tcl reads "::FoundResult" (or any longer run of colons before it) as the global
// FoundResult. Names that only look alike (another case, a trailing blank, a single
// colon) are other commands: they may be announced, but the server cannot call them,
// and the program's callback still answers.
TEST(KYRRemoteServer, NoOtherSpellingOfACallbackReplacesIt) {
    const testing::NamedServer named(OwnProgramPath());
    struct Announcement {
        const char* name;
        bool taken;
    };
    const Announcement announcements[] = {
        {"::FoundResult", false}, {":::FoundResult", false}, {"::::KYRLog", false},
        {"::::::KYRLog", false},  {"foundresult", true},     {"FoundResult ", true},
        {":FoundResult", true},   {"::foundresult", true},   {"::tcl::FoundResult", true},
    };
    std::vector<bool> taken;
    std::vector<std::pair<std::string, std::pair<int, std::string>>> answers;
    bool hello = false;
    FakeServer server([&](FakeServer& s) {
        PipeMessage message;
        if (!s.Expect(PipeCode::CONN, message) || !s.Announce("Probe") || !s.Send(PipeCode::CORN)) return;
        for (int i = 0; i < 2; ++i)
            if (!s.Expect(PipeCode::RGFN, message) || !s.Send(PipeCode::RGRN)) return;
        if (!s.Expect(PipeCode::CALL, message)) return;
        for (const Announcement& announcement : announcements) taken.push_back(s.Announce(announcement.name));
        // What the program answers now: its own callbacks, nothing of the look-alikes.
        answers.push_back({"FoundResult", s.Call({"FoundResult", "after", "2", "3", "4", "5", "6"})});
        answers.push_back({"KYRLog", s.Call({"KYRLog", "still the program's log"})});
        answers.push_back({"foundresult", s.Call({"foundresult", "x", "2", "3", "4", "5", "6"})});
        answers.push_back({"FoundResult ", s.Call({"FoundResult ", "x", "2", "3", "4", "5", "6"})});
        answers.push_back({"::FoundResult", s.Call({"::FoundResult", "x", "2", "3", "4", "5", "6"})});
        hello = true;
        s.Send(PipeCode::RTRN, CallResultPayload{TCL_OK, "done"}.Build());
        // A forwarder the program kept would call here: it gets an error, not silence.
        while (s.Read(message))
            if (message.Is(PipeCode::CALL))
                s.Send(PipeCode::RTRN, CallResultPayload{TCL_ERROR, "forwarded"}.Build());
    });
    RecordingLog log;
    std::unique_ptr<bridge::IKYR> bridge;
    ASSERT_EQ(0u, KYRRemote::Create(&log, "C:\\nowhere\\Engine.dll", server.name(), bridge));
    g_found.clear();
    ASSERT_EQ(1, bridge->RegisterCommand("FoundResult", &RecordFound, nullptr));
    EXPECT_EQ("done", bridge->EvalString("Probe"));
    // The program's own scripts still reach its callback.
    EXPECT_EQ(TCL_OK, bridge->Eval("::FoundResult own 2 3 4 5 6"));
    bridge.reset();
    server.Join();

    ASSERT_TRUE(hello) << "the exchange did not get through";
    ASSERT_EQ(std::size(announcements), taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(announcements[i].taken, bool(taken[i])) << announcements[i].name;
    const std::pair<const char*, int> expected[] = {
        {"FoundResult", TCL_OK},     {"KYRLog", TCL_OK},           {"foundresult", TCL_ERROR},
        {"FoundResult ", TCL_ERROR}, {"::FoundResult", TCL_ERROR},
    };
    ASSERT_EQ(std::size(expected), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(expected[i].second, answers[i].second.first)
            << answers[i].first << ": " << answers[i].second.second;
    EXPECT_EQ(0, server.forwarded()) << "a callback went back to the server";
    EXPECT_TRUE(log.Has("still the program's log"));
    EXPECT_TRUE(log.Has("Refused an announcement from the engine service: \"::FoundResult\""));
    ASSERT_EQ(2u, g_found.size());
    EXPECT_EQ("after", g_found[0].first);
    EXPECT_EQ("own", g_found[1].first);
}

// A pipe whose server is neither the engine service nor a named service program gets
// nothing from the program, not even CONN.
TEST(KYRRemoteServer, AnUnnamedServerGetsNothing) {
    testing::NamedServer::RemoveLeftovers(OwnProgramPath());
    bool got = false;
    FakeServer server([&](FakeServer& s) {
        PipeMessage message;
        got = s.Read(message);
    });
    RecordingLog log;
    std::unique_ptr<bridge::IKYR> bridge;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED),
              KYRRemote::Create(&log, "C:\\nowhere\\Engine.dll", server.name(), bridge));
    EXPECT_FALSE(bridge);
    server.Join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(log.Has("The engine pipe is not served by the engine service: "));
}

}  // namespace
}  // namespace qv::pipe
