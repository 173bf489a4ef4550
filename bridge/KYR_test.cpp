// The in-process bridge over the stub engine: commands, evaluation, the bridge's
// own commands, worker threads and the order of shutdown.
#include "bridge/KYR.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>

#include "bridge/BridgeTestSupport.h"
#include "bridge/KYRInProc.h"
#include "bridge/TclEscape.h"
#include "common/Handle.h"
#include "common/testing/Join.h"

namespace qv::bridge {
namespace {

using test::RecordingLog;
using test::StubEnginePath;
using test::StubRecord;

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stub.Loaded());
        ASSERT_EQ(0u, KYRInProc::Create(&log, StubEnginePath(), "tests", bridge));
        ASSERT_NE(nullptr, bridge);
        EXPECT_EQ("new;", stub.Take());
    }
    int Eval(const std::string& script) { return bridge->Eval(script.c_str()); }
    std::string Result() { return bridge->GetResult(); }

    StubRecord stub;
    RecordingLog log;
    std::unique_ptr<KYRInProc> bridge;
};

TEST_F(BridgeTest, RegistersTheTableWithTheEngineAsClientData) {
    EXPECT_EQ("a|b c|$x", bridge->EvalString("StubEcho a {b c} {$x}"));
    EXPECT_EQ("tests", bridge->GetName());
    EXPECT_NE(nullptr, bridge->GetEngine());
    // A callback from the engine into the host's interpreter.
    ASSERT_EQ(TCL_OK, Eval("proc hostside {} { return fromhost }"));
    EXPECT_EQ("fromhost", bridge->EvalString("StubCallHost hostside"));
}

TEST_F(BridgeTest, EvaluationResultsAsNumbersAndTexts) {
    struct Case {
        const char* script;
        int asInt;
        const char* asString;
    } cases[] = {
        {"set v 12abc", 12, "12abc"},
        {"expr {6 * 7}", 42, "42"},
        {"error boom", 0, ""},
        {"set v {}", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.asInt, bridge->EvalInt(c.script)) << c.script;
        EXPECT_EQ(c.asInt, bridge->EvalBool(c.script)) << c.script;
        EXPECT_EQ(c.asString, bridge->EvalString(c.script)) << c.script;
    }
    EXPECT_EQ(TCL_ERROR, Eval("error boom"));
    EXPECT_EQ("boom", Result());
}

TEST_F(BridgeTest, AnUndefinedCommandIsLoggedOnceAndDoesNotFail) {
    ASSERT_EQ(TCL_OK, Eval("NoSuchCommand 1 2"));
    EXPECT_EQ("", Result());
    ASSERT_EQ(TCL_OK, Eval("{[exit] $x \"q\"} 1"));  // the name never runs as script
    EXPECT_EQ(
        (std::vector<std::string>{"NoSuchCommand was called, but is not defined in this dll version.",
                                  "[exit] $x \"q\" was called, but is not defined in this dll version."}),
        log.Lines());
    EXPECT_EQ(TCL_ERROR, Eval("unknown"));
}

TEST_F(BridgeTest, UnknownDoesNotRecurseWhenKYRLogIsMissing) {
    ASSERT_EQ(TCL_OK, Eval("rename KYRLog {}"));
    EXPECT_EQ(TCL_OK, Eval("NoSuchCommand"));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(BridgeTest, BridgeCommandsCheckTheirWordCounts) {
    struct Case {
        const char* script;
        int code;
        const char* result;
    } cases[] = {
        {"KYRLog", TCL_ERROR, "KYRLog: Invalid number of arguments"},
        {"KYRLog a b", TCL_ERROR, "KYRLog: Invalid number of arguments"},
        {"proc p {}", TCL_ERROR, "KYRRemoteSendProc: Invalid number of arguments."},
        {"proc p {} {} extra", TCL_ERROR, "KYRRemoteSendProc: Invalid number of arguments."},
        {"proc p {a} {return $a}; p 5", TCL_OK, "5"},
        {"KYRLog {one line}", TCL_OK, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, Eval(c.script)) << c.script;
        EXPECT_EQ(c.result, Result()) << c.script;
    }
    EXPECT_EQ(std::vector<std::string>{"one line"}, log.Lines());
}

TEST_F(BridgeTest, KYRLogWithoutALogDoesNothing) {
    ASSERT_EQ(1, bridge->RegisterCommand("NoLog", &KYRLogCommand, nullptr));
    EXPECT_EQ(TCL_OK, Eval("NoLog text"));
}

TEST_F(BridgeTest, OptionScriptsEscapeTheirTexts) {
    ASSERT_EQ(TCL_OK, Eval("proc SetOption {n v} { set ::opt($n) $v }"));
    ASSERT_EQ(TCL_OK, Eval("proc GetOption {n} { return $::opt($n) }"));
    EXPECT_TRUE(bridge->SetOption("Dir", "C:\\a [b] $c \"d\""));
    EXPECT_EQ("C:\\a [b] $c \"d\"", bridge->GetOptionString("Dir"));
    EXPECT_TRUE(bridge->SetOption("Count", 12));
    EXPECT_EQ(12, bridge->GetOptionInt("Count"));
    EXPECT_EQ("", bridge->GetOptionString("Missing"));
    EXPECT_EQ(0, bridge->GetOptionInt("Missing"));
}

TEST_F(BridgeTest, ListsSplitAndFree) {
    int count = 0;
    const char** words = nullptr;
    ASSERT_EQ(TCL_OK, bridge->SplitList("a {b c} d", &count, &words));
    ASSERT_EQ(3, count);
    EXPECT_STREQ("b c", words[1]);
    bridge->FreeList(words);
    EXPECT_EQ(TCL_ERROR, bridge->SplitList("a {b", &count, &words));
}

struct WorkerView {
    KYR* bridge = nullptr;
    std::string echo, proc, own;
    Tcl_Interp* interp = nullptr;
};

unsigned SeeMainCommands(void* p) {
    auto* view = static_cast<WorkerView*>(p);
    view->interp = view->bridge->GetInterp();
    view->echo = view->bridge->EvalString("StubEcho w");
    view->proc = view->bridge->EvalString("mainproc 3");
    view->bridge->Eval("proc workeronly {} { return w }");
    view->own = view->bridge->EvalString("workeronly");
    return 7;
}

TEST_F(BridgeTest, AWorkerSeesTheMainCommandsAndProceduresInItsOwnClone) {
    ASSERT_EQ(TCL_OK, Eval("proc mainproc {n} { return [expr {$n * 2}] }"));
    WorkerView view;
    view.bridge = bridge.get();
    const KernelHandle thread(bridge->StartThread(&SeeMainCommands, &view));
    ASSERT_TRUE(thread);
    qv::testing::JoinOrEnd(thread.get(), "the worker");
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(7u, code);
    EXPECT_EQ("w", view.echo);
    EXPECT_EQ("6", view.proc);
    EXPECT_EQ("w", view.own);
    EXPECT_NE(nullptr, view.interp);
    EXPECT_NE(bridge->GetInterp(), view.interp);
    EXPECT_EQ(0, bridge->GetThreadCount());
    EXPECT_EQ(TCL_OK, Eval("workeronly"));  // not defined here: logged, not failed
    EXPECT_EQ(std::vector<std::string>{"workeronly was called, but is not defined in this dll version."},
              log.Lines());
}

TEST_F(BridgeTest, RegisterCommandNeedsAnInterpreter) {
    EXPECT_EQ(1, bridge->RegisterCommand("Again", &KYRLogCommand, &log));
    bridge->SetInterp(nullptr);
    EXPECT_EQ(0, bridge->RegisterCommand("None", &KYRLogCommand, &log));
    EXPECT_EQ(TCL_ERROR, bridge->Eval("set a 1"));
    EXPECT_EQ("", bridge->EvalString("set a 1"));
    EXPECT_EQ("", bridge->GetResult());
}

unsigned SleepThenMark(void* p) {
    auto* bridge = static_cast<KYR*>(p);
    bridge->Eval("StubSleep 300");
    bridge->Eval("StubEvent worker-done");
    return 0;
}

TEST_F(BridgeTest, DestructionWaitsForASleepingWorkerBeforeDeletingTheEngine) {
    const KernelHandle thread(bridge->StartThread(&SleepThenMark, bridge.get()));
    ASSERT_TRUE(thread);
    EXPECT_EQ(1, bridge->GetThreadCount()) << "counted before the thread runs";
    bridge.reset();
    EXPECT_EQ("worker-done;delete;", stub.Take());
    qv::testing::JoinOrEnd(thread.get(), "the worker");
}

TEST_F(BridgeTest, AWaitForThreadsWithALimitGivesUpAndSaysSo) {
    const KernelHandle thread(bridge->StartThread(&SleepThenMark, bridge.get()));
    ASSERT_TRUE(thread);
    EXPECT_FALSE(bridge->CloseAndWaitForThreads(50));
    EXPECT_TRUE(bridge->IsClosing());
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(0u, lines.back().find("Gave up waiting for the bridge's threads: 1 still run after "))
        << lines.back();
    // The engine is still there for the thread, which ends in its own time.
    EXPECT_TRUE(bridge->CloseAndWaitForThreads(10000));
    bridge.reset();
    EXPECT_EQ("worker-done;delete;", stub.Take());
    qv::testing::JoinOrEnd(thread.get(), "the worker");
}

TEST_F(BridgeTest, EngineThreadsEndWhenTheBridgeCloses) {
    ASSERT_EQ("1", bridge->EvalString("StubStartEngineThread"));
    ASSERT_EQ("1", bridge->EvalString("StubStartEngineThread"));
    bridge.reset();  // would wait forever if the engine threads did not see the closing flag
    const std::string events = stub.Take();
    EXPECT_EQ(std::string::npos, events.find("delete-with-threads")) << events;
    EXPECT_EQ(events.size() - 7, events.rfind("delete;")) << events;
    size_t ended = 0;
    for (size_t at = events.find("engine-thread-ended"); at != std::string::npos;
         at = events.find("engine-thread-ended", at + 1)) {
        ++ended;
    }
    EXPECT_EQ(2u, ended) << events;
}

struct Refused {
    KYR* bridge = nullptr;
    KernelHandle handle;
    bool started = true;
    DWORD error = 0;
};

unsigned StartWhileClosing(void* p) {
    auto* refused = static_cast<Refused*>(p);
    // Bounded: a bridge that never closes fails the test instead of hanging it.
    for (int waited = 0; !refused->bridge->IsClosing() && waited < 60000; waited += 5) Sleep(5);
    refused->handle = refused->bridge->StartThread([](void*) -> unsigned { return 0; }, nullptr);
    refused->started = static_cast<bool>(refused->handle);
    refused->error = GetLastError();
    return 0;
}

TEST_F(BridgeTest, NoNewThreadStartsOnceTheBridgeIsClosing) {
    Refused refused;
    refused.bridge = bridge.get();
    const KernelHandle thread(bridge->StartThread(&StartWhileClosing, &refused));
    ASSERT_TRUE(thread);
    bridge.reset();
    qv::testing::JoinOrEnd(thread.get(), "the worker");
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), refused.error);
}

TEST(BridgeShutdown, StartThenDestroyAtOnceManyTimes) {
    StubRecord stub;
    ASSERT_TRUE(stub.Loaded());
    std::string expected;
    for (int round = 0; round < 100; ++round) {
        std::unique_ptr<KYRInProc> bridge;
        ASSERT_EQ(0u, KYRInProc::Create(nullptr, StubEnginePath(), "", bridge));
        const KernelHandle thread(bridge->StartThread(
            [](void* p) -> unsigned { return static_cast<KYR*>(p)->Eval("StubEvent w"); }, bridge.get()));
        ASSERT_TRUE(thread);
        bridge.reset();
        DWORD code = 99;
        qv::testing::JoinOrEnd(thread.get(), "the worker");
        GetExitCodeThread(thread.get(), &code);
        EXPECT_EQ(0u, code);
        expected += "new;w;delete;";
    }
    EXPECT_EQ(expected, stub.Take());
}

TEST(TclEscapeThroughTcl, RandomBytesComeBackFromAQuotedWord) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 40, '\0');
        for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
        const std::string script = "set x \"" + TclEscape(bytes) + "\"";
        ASSERT_EQ(TCL_OK, Tcl_EvalEx(interp, script.c_str(), 0, 0)) << script;
        EXPECT_EQ(bytes, Tcl_GetStringResult(interp)) << script;
    }
    Tcl_DeleteInterp(interp);
}

}  // namespace
}  // namespace qv::bridge
