// The limits on clients that hold a session without asking for an engine, and the
// service's working set while they try, measured from outside. The bounds are far
// from what the faults they guard against cost (about 2 GiB), and far above the
// noise.
#include <windows.h>

#include "bridge/pipe/PipeMessage.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

// What 120 clients that never get an engine may add to the service's working set: far
// below the 2 GiB the faults cost, and above what sessions cost on a busy machine (up to
// 16 session threads stay for the next client, each with its stack, Wine's own state
// of a thread and Tcl's: 49 to 64 MiB were seen under load).
constexpr double kSilentClientsMiB = 80.0;

TEST(EngineHostServiceLimits, ClientsThatAskForNoEngineCostLittleAndEnd) {
    ConsoleService service;
    // A client with an engine, silent from here on: it keeps its session.
    auto served = Connect(service);
    ASSERT_TRUE(served);
    const double before = service.WorkingSetMiB();

    // 120 clients whose frames promise 16 MiB and bring a header, or a header and
    // a few bytes, in batches that fit the free sessions (also while the sessions of
    // the batch before are still on their way out).
    constexpr int kBatch = (kMaxSessions - 1) / 2;
    for (int batch = 0; batch < 120 / kBatch; ++batch) {
        std::vector<std::unique_ptr<RawClient>> promising;
        for (int i = 0; i < kBatch; ++i) {
            promising.push_back(std::make_unique<RawClient>(service));
            ASSERT_TRUE(promising.back()->open()) << batch << " " << i;
            ASSERT_TRUE(promising.back()->SendFrame(Code("CALL"), pipe::kMaxPipePayloadLength,
                                                    i % 2 ? Bytes(1024, 'x') : Bytes()))
                << batch << " " << i;
        }
        for (auto& client : promising) EXPECT_TRUE(client->Ended());
    }
    // (The sessions' memory budgets, the watcher of gone clients and the findings
    // raised the quiet working set by a few MiB: 49 MiB were seen under load.)
    EXPECT_LT(service.WorkingSetMiB() - before, kSilentClientsMiB);

    // 120 clients that connect and say nothing: each takes the place of an older one,
    // and a client beyond them all that asks for its engine is served.
    const ULONGLONG start = GetTickCount64();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 120; ++i) silent.push_back(std::make_unique<RawClient>(service));
    EXPECT_TRUE(RawClient(service).Conn(service.engine()));
    EXPECT_LT(service.WorkingSetMiB() - before, kSilentClientsMiB);
    // Their sessions end once their time to ask for an engine has passed.
    for (auto& client : silent) EXPECT_TRUE(client->Ended());
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited, ULONGLONG(kHandshakeTimeoutMs - 1000));
    EXPECT_LT(waited, ULONGLONG(kHandshakeTimeoutMs + 60000));

    // Room again (once the ended sessions have let go of their places), and the
    // silent client with an engine is still served.
    EXPECT_TRUE(WaitUntil([&] { return RawClient(service).Conn(service.engine()); }));
    EXPECT_EQ("here", served->EvalString("FakeEcho here"));
    EXPECT_TRUE(service.Running());
}

// A program the service does not serve holding every place it can (opening again each
// connection the service closes), and this program's own connections that say nothing,
// never keep the program out: it is served on every try while both go on.
TEST(EngineHostServiceLimits, RefusedAndSilentClientsNeverKeepTheProgramOut) {
    ConsoleService service;
    const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + service.name();
    const KernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, ("QvFloodReady-" + tag).c_str()));
    const KernelHandle done(CreateEventA(nullptr, TRUE, FALSE, ("QvFloodDone-" + tag).c_str()));
    const std::string program = TestsFolder() + "\\service_client_fixture.exe";
    std::string command = "\"" + program + "\" hold \"" + service.PipeName() + "\" " +
                          std::to_string(kMaxSessions) + " QvFloodReady-" + tag + " QvFloodDone-" + tag;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    const ProcessHandles flooder(started);
    struct EndFlood {
        HANDLE done, process;
        ~EndFlood() {
            SetEvent(done);
            if (WaitForSingleObject(process, kPatienceMs) != WAIT_OBJECT_0) TerminateProcess(process, 1);
        }
    } end_flood{done.get(), flooder.process.get()};
    const HANDLE waits[] = {ready.get(), flooder.process.get()};
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, waits, FALSE, kPatienceMs)) << "the flood never held";

    // As many silent connections as there are places (an open may lose its race
    // against the flood: that is the flood's doing, not the service's).
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < kMaxSessions; ++i) silent.push_back(std::make_unique<RawClient>(service));
    std::vector<std::unique_ptr<bridge::IKYR>> served;
    for (int i = 0; i < 4; ++i) {
        DWORD error = 0;
        served.push_back(Connect(service, &error));
        ASSERT_TRUE(served.back()) << "try " << i << ": error " << error;
        EXPECT_EQ("here", served.back()->EvalString("FakeEcho here")) << i;
        // More silent ones after each.
        silent.push_back(std::make_unique<RawClient>(service));
    }
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(flooder.process.get(), 0)) << "the flood stopped early";
    EXPECT_TRUE(service.Running());
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Every place taken by a client that left in the middle of a call that spins for ever:
// the service stops each such call as soon as it sees the client gone, and the program
// is served again well within a call's time limit.
TEST(EngineHostServiceLimits, CallsOfClientsThatLeftEndAndGiveBackTheirPlaces) {
    // (Every client here is one user's: that user may hold every place.)
    ConsoleService service({}, "-engines-per-user 16");
    {
        std::vector<std::unique_ptr<RawClient>> spinning;
        for (int i = 0; i < kMaxSessions; ++i) {
            spinning.push_back(std::make_unique<RawClient>(service));
            ASSERT_TRUE(spinning.back()->Conn(service.engine())) << i;
            // "sleep;" in the record once the call runs.
            ASSERT_TRUE(spinning.back()->Send(Code("CALL"), Words({"eval", "FakeSleep 0; while 1 {}"}))) << i;
        }
        ASSERT_TRUE(
            WaitUntil([&] { return Count(service.Record(), "sleep;") == std::size_t(kMaxSessions); }));
        // Every place is taken while they spin.
        EXPECT_FALSE(Connect(service));
    }  // and every client leaves
    const ULONGLONG left = GetTickCount64();
    std::unique_ptr<bridge::IKYR> program;
    EXPECT_TRUE(WaitUntil([&] { return static_cast<bool>(program = Connect(service)); }));
    EXPECT_LT(GetTickCount64() - left, ULONGLONG(kCallTimeMs)) << "the program was kept out";
    ASSERT_TRUE(program);
    EXPECT_EQ("here", program->EvalString("FakeEcho here"));
    // The sessions ended: their engines are deleted.
    EXPECT_TRUE(WaitUntil([&] { return Count(service.Record(), "delete;") >= std::size_t(kMaxSessions); }));
}

// A call's scripts have a time limit that a script cannot catch; the time an engine
// command takes does not count, the scripts it evaluates do. The session goes on.
TEST(EngineHostServiceLimits, ACallsScriptsHaveATimeLimit) {
    ConsoleService service({}, "-call-time-ms 2000");
    RawClient client(service);
    ASSERT_TRUE(client.Conn(service.engine()));
    struct Case {
        const char* what;
        const char* script;
        bool ends;  // stopped by the time limit
    } cases[] = {
        {"a loop", "while 1 {}", true},
        {"a loop that catches", "while 1 {catch {while 1 {}}}", true},
        {"a loop in a lambda", "apply {{} {while 1 {incr i}}}", true},
        {"a loop an engine command evaluates", "FakeEval {while 1 {}}", true},
        {"an engine command that takes its time", "FakeSleep 3000", false},
        {"engine commands that take their time in a loop", "foreach i {1 2 3} {FakeSleep 1000}", false},
    };
    for (const Case& c : cases) {
        const auto [code, result] = client.Call({"eval", c.script});
        if (c.ends) {
            EXPECT_EQ(TCL_ERROR, code) << c.what;
            EXPECT_EQ("the scripts of this call ran longer than the 2 s a call may", result) << c.what;
        } else {
            EXPECT_EQ(TCL_OK, code) << c.what << ": " << result;
        }
        EXPECT_EQ(std::make_pair(TCL_OK, std::string("on")), client.Call({"FakeEcho", "on"})) << c.what;
    }
}

// Scripts a client sends to wear the service down from within one call: texts nested
// deeper than a thread's stack can parse, recursion through commands that call back
// into scripts (lambdas: a client defines no procedure), patterns that backtrack, commands asked for huge
// results. Each ends with an error (or its answer) and the service goes on serving its program.
constexpr char kTooDeep[] = "nest brackets or parentheses deeper than 200 levels";
constexpr char kTooMany[] = "too many nested evaluations";
constexpr char kBudget[] = "memory budget";

TEST(EngineHostServiceLimits, ScriptsThatDigDeepEndWithAnErrorAndTheServiceGoesOn) {
    // (Sessions that fail are not counted against their user here.)
    ConsoleService service({}, "-call-time-ms 20000 -session-failures 1000");
    struct Case {
        const char* what;
        const char* script;
        const char* error;  // a part of the error it ends with (null: any answer)
    } cases[] = {
        {"brackets nested deeper than the stack",
         "eval [string repeat {[list } 200000][string repeat \\] 200000]", kTooDeep},
        {"brackets nested over several words", "eval {*}[lrepeat 2000 {[list }] [string repeat \\] 2000]",
         kTooDeep},
        {"a substitution nested deeper than the stack", "subst [string repeat {[} 200000]", kTooDeep},
        {"a substitution of a list", "subst [list [string repeat {[} 200000]]", kTooDeep},
        {"a pattern nested deeper than the stack",
         "regexp [string repeat ( 200000]a[string repeat ) 200000] a", kTooDeep},
        {"a pattern of a list", "regexp [list [string repeat ( 200000]] a", kTooDeep},
        {"an expression nested deeply", "expr [string repeat ( 200000]1[string repeat ) 200000]", kTooDeep},
        {"a pattern that backtracks", "regexp {(a*)*b} [string repeat a 40]", nullptr},
        {"recursion through a sort's comparison",
         "set ::r {{a b} {lsort -command [list apply $::r] {1 2}; return 0}}; apply $::r 1 2", kTooMany},
        {"recursion through an engine command", "set ::r {{} {FakeEval [list apply $::r]}}; apply $::r",
         kTooMany},
        {"recursion through a substitution", "set ::r {{} {subst {[apply $::r]}}}; apply $::r", kTooMany},
        {"a text of wide characters", "string repeat \\u20ac 100000000", kBudget},
        {"a binary text with a huge count", "binary format a2000000000 x", kBudget},
        {"a field width that is huge", "format %*s 2000000000 x", nullptr},
        // One word built before its command can be checked: Tcl gives up on the
        // session's thread (the session ends), not on the service.
        {"one word substituting a long value many times",
         "set s [string repeat x 10000000]; eval \"set t \\\"[string repeat {$s} 30]\\\"\"; string length $t",
         "than the memory budget of 64 MiB allows; the session ends"},
        {"one word longer than a value may be",
         "set s [string repeat x 16000000]; eval \"set t \\\"[string repeat {$s} 140]\\\"\"; string length "
         "$t",
         "max size for a Tcl value"},
    };
    for (const Case& c : cases) {
        {
            RawClient client(service);
            ASSERT_TRUE(client.Conn(service.engine())) << c.what;
            const auto [code, result] = client.Call({"eval", c.script});
            EXPECT_NE(-1, code) << c.what << ": no answer";
            if (c.error) {
                EXPECT_EQ(TCL_ERROR, code) << c.what;
                EXPECT_NE(std::string::npos, result.find(c.error)) << c.what << ": " << result;
            }
        }
        EXPECT_TRUE(service.Running()) << c.what;
        auto program = Connect(service);
        EXPECT_TRUE(program) << c.what;
        if (program) EXPECT_EQ("here", program->EvalString("FakeEcho here")) << c.what;
        if (!service.Running()) service.Restart();
    }
}

// A session whose Tcl fails (one word beyond what it may hold) ends alone, gives its
// place back, and its thread ends; what it held stays taken, so a user whose sessions
// fail again and again is no longer served, and the service goes on for the sessions
// it serves.
TEST(EngineHostServiceLimits, SessionsThatFailEndAloneAndAUserWhoseSessionsKeepFailingIsNoLongerServed) {
    ConsoleService service({}, "-call-time-ms 20000");
    auto bystander = Connect(service);
    ASSERT_TRUE(bystander);
    const double before = service.WorkingSetMiB();
    for (int i = 0; i < kMaxSessionFailuresPerUser; ++i) {
        RawClient client(service);
        ASSERT_TRUE(client.Conn(service.engine())) << i;
        const auto [code, result] = client.Call(
            {"eval", "set s [string repeat x 1000000]; eval \"set t \\\"[string repeat {$s} 250]\\\"\""});
        EXPECT_EQ(TCL_ERROR, code) << i;
        EXPECT_NE(std::string::npos, result.find("the session ends")) << i << ": " << result;
        EXPECT_TRUE(client.Ended()) << i;
        EXPECT_EQ("still", bystander->EvalString("FakeEcho still")) << i;
    }
    RecordProperty("working_set_growth_kib", int((service.WorkingSetMiB() - before) * 1024));
    // Each asked for 250 MB in one word: refused before it was taken (at three times
    // the budget), so the service never held it.
    EXPECT_LT(service.PeakWorkingSetMiB() - before, 3.0 * 64);
    // The user's next engine is refused with its own error; the service runs on.
    RawClient refused(service);
    ASSERT_TRUE(refused.open());
    Frame answer;
    EXPECT_EQ(kErrorSessionsFailed, refused.Ask(Code("CONN"), Text(service.engine()), answer));
    EXPECT_TRUE(service.Running());
    EXPECT_EQ("still", bystander->EvalString("FakeEcho still"));
}

// Results whose text would be made in one call without a check: a list repeated
// within itself, values nested deeper than a thread's stack can make text of. Each call answers an error and
// the session and the service go on.
TEST(EngineHostServiceLimits, ResultsTooLargeOrDeepToMakeTextOfAnswerAnError) {
    ConsoleService service({}, "-call-time-ms 20000");
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"a list repeated within itself", "lrepeat 100000 [lrepeat 100000 [lrepeat 100000 x]]"},
        {"a list of a long text many times", "lrepeat 10000 [string repeat x 10000]"},
        {"a list nested deeper than the stack",
         "set l x; for {set i 0} {$i < 200000} {incr i} {set l [list $l]}; set l"},
        {"a deep list an engine command evaluates",
         "FakeEval {set l x; for {set i 0} {$i < 200000} {incr i} {set l [list $l]}; set l}"},
    };
    for (const Case& c : cases) {
        RawClient client(service);
        ASSERT_TRUE(client.Conn(service.engine())) << c.what;
        const auto [code, result] = client.Call({"eval", c.script});
        EXPECT_EQ(TCL_ERROR, code) << c.what;
        EXPECT_NE(std::string::npos, result.find("the result's text would nest deeper than 200 levels"))
            << c.what << ": " << result;
        EXPECT_EQ(std::make_pair(TCL_OK, std::string("on")), client.Call({"FakeEcho", "on"})) << c.what;
        EXPECT_TRUE(service.Running()) << c.what;
    }
    // A result of a list nested a few levels, and a long one within the pipe's bound,
    // are answered as they were.
    RawClient fresh(service);
    ASSERT_TRUE(fresh.Conn(service.engine()));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("{{{x y}}} {{{x y}}}")),
              fresh.Call({"eval", "lrepeat 2 [list [list [list x y]]]"}));
    EXPECT_EQ(999999u, fresh.Call({"eval", "lrepeat 500000 x"}).second.size());
    auto program = Connect(service);
    ASSERT_TRUE(program);
    EXPECT_EQ("here", program->EvalString("FakeEcho here"));
}

}  // namespace
}  // namespace qv::service
