// The service's working set over many sessions, measured from outside. The bound
// is far from what the fault it guards against costs (about 100 MiB per 1000
// sessions), and far above the noise.
#include <windows.h>

#include <tuple>

#include <tlhelp32.h>

#include "common/testing/Join.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// One whole session as the windowed program has it: connect, load the engine,
// call it, leave; and the service deletes that engine before the next session.
void OneSession(const ConsoleService& service) {
    const std::size_t ended = Count(service.Record(), "delete;");
    {
        RawClient client(service);
        ASSERT_TRUE(client.open());
        ASSERT_TRUE(client.Conn(service.engine()));
        ASSERT_EQ(0, client.Call({"FakeEcho", "x"}).first);
    }
    ASSERT_TRUE(WaitUntil([&] { return Count(service.Record(), "delete;") > ended; }));
}

TEST(EngineHostServiceMemory, SequentialSessionsLeaveTheWorkingSetFlat) {
    ConsoleService service;
    // The first sessions load what every later one shares.
    for (int i = 0; i < 50; ++i) OneSession(service);
    const double before = service.WorkingSetMiB();
    for (int i = 0; i < 1000; ++i) {
        OneSession(service);
        if (HasFatalFailure()) return;
    }
    const double after = service.WorkingSetMiB();
    RecordProperty("working_set_before_kib", int(before * 1024));
    RecordProperty("working_set_after_kib", int(after * 1024));
    // A few session threads may start on the way, each with its stack and Tcl's
    // state for it; 1000 sessions that each kept something would be far above.
    EXPECT_LT(after - before, 6.0) << before << " MiB before, " << after << " MiB after 1000 sessions";
}

// A session whose scripts use up their memory budget gets an error and ends; what
// they built goes with it, and the other sessions carry on.
TEST(EngineHostServiceMemory, ASessionOverItsMemoryBudgetEndsAndTheOthersGoOn) {
    ConsoleService service({}, "-session-memory-mib 32");
    auto bystander = Connect(service);
    ASSERT_TRUE(bystander);
    const double before = service.WorkingSetMiB();
    struct Case {
        const char* what;
        const char* script;
        bool ends;  // the session used its budget up and ends (else its command was refused before)
    } cases[] = {
        {"an array that grows", "FakeEval {while 1 {set a([incr i]) [string repeat x 1000]}}", true},
        // Commands that would grow a value beyond the budget are refused before.
        {"a list that grows", "FakeEval {while 1 {lappend l [string repeat x 1000][incr i]}}", false},
        {"a text that doubles", "FakeEval {set s x; while 1 {append s $s}}", false},
        {"a map that multiplies a text",
         "FakeEval {string map [list x [string repeat y 1000]] [string repeat x 1000000]}", false},
        {"a join with a long separator", "FakeEval {join [lrepeat 1000000 x] [string repeat y 1000]}", false},
        {"a worker's list that grows", "FakeEval {while 1 {lappend l [string repeat y 1000][incr i]}}",
         false},
        {"one command asking for too much", "FakeEval {string repeat x 2000000000}", false},
    };
    for (const Case& c : cases) {
        auto greedy = Connect(service);
        ASSERT_TRUE(greedy) << c.what;
        int code = -1;
        std::string result;
        if (std::string(c.what).find("worker") != std::string::npos) {
            // On a worker pipe of the session, in the worker's own interpreter.
            std::tie(code, result) = EvalOnWorker(*greedy, c.script);
        } else {
            code = greedy->Eval(c.script);
            result = greedy->GetResult();
            // A session that used its budget up ended with its error, and what it built
            // went with it; one refused before goes on.
            EXPECT_EQ(c.ends ? TCL_ERROR : TCL_OK, greedy->Eval("FakeEcho after")) << c.what;
        }
        EXPECT_EQ(TCL_ERROR, code) << c.what;
        EXPECT_NE(std::string::npos, result.find("memory budget of 32 MiB")) << c.what << ": " << result;
        EXPECT_EQ("still", bystander->EvalString("FakeEcho still")) << c.what;
    }
    // What the sessions built has gone back (within what the heap keeps for reuse).
    EXPECT_LT(service.WorkingSetMiB() - before, 100.0);
    EXPECT_TRUE(service.Running());
    EXPECT_TRUE(Connect(service));
}

// A long value substituted many times into one word: built far beyond the budget,
// which Tcl gives up on (its thread's Tcl fails).
const std::string kFailingWord =
    "set s [string repeat x 2000000]; eval \"set t \\\"[string repeat {$s} 60]\\\"\"";

// Sessions whose Tcl failed (one word built far beyond the budget, which Tcl gives
// up on): each ends, and what its thread's Tcl held stays taken. The large values
// that failure leaves must not stay with it: else a client that fails one session
// after another takes the service's memory a few times its budget at a time.
TEST(EngineHostServiceMemory, SessionsWhoseTclFailedLeaveTheWorkingSetBounded) {
    // (Failures are not counted against their user here.)
    ConsoleService service({}, "-session-memory-mib 16 -session-failures 1000");
    auto bystander = Connect(service);
    ASSERT_TRUE(bystander);
    const auto fail = [&](const std::string& script) {
        RawClient client(service);
        ASSERT_TRUE(client.Conn(service.engine()));
        const auto [code, result] = client.Call({"eval", script});
        EXPECT_EQ(TCL_ERROR, code);
        EXPECT_NE(std::string::npos, result.find("the session ends")) << result;
    };
    // The failing word alone, and after the budget was filled with small values first.
    const std::string kAfterSmall =
        "for {set i 0} {$i < 20000} {incr i} {lappend l [string repeat y 200]$i}; " + kFailingWord;
    fail(kFailingWord);
    constexpr int kFailures = 20;
    const double before = service.WorkingSetMiB();
    for (int i = 0; i < kFailures; ++i) {
        fail(kFailingWord);
        if (HasFatalFailure()) return;
    }
    const double after = service.WorkingSetMiB();
    for (int i = 0; i < kFailures; ++i) {
        fail(kAfterSmall);
        if (HasFatalFailure()) return;
    }
    const double afterSmall = service.WorkingSetMiB();
    RecordProperty("working_set_before_kib", int(before * 1024));
    RecordProperty("working_set_after_large_kib", int(after * 1024));
    RecordProperty("working_set_after_small_kib", int(afterSmall * 1024));
    // Each failure that kept what it built would add about 48 MiB (three budgets). What
    // a failed thread made of small values stays taken (the second measure).
    EXPECT_LT(after - before, 1.0 * kFailures)
        << before << " MiB before, " << after << " MiB after " << kFailures << " failures";
    EXPECT_TRUE(service.Running());
    EXPECT_EQ("still", bystander->EvalString("FakeEcho still"));
    // Clients that leave at once, while their sessions build the word: the watcher's
    // cancellation meets the failure, and the service goes on.
    for (int i = 0; i < 10; ++i) {
        RawClient client(service);
        ASSERT_TRUE(client.Conn(service.engine()));
        ASSERT_TRUE(client.Send(Code("CALL"), Words({"eval", kFailingWord})));
        client.Close();
    }
    EXPECT_EQ("still", bystander->EvalString("FakeEcho still"));
    EXPECT_TRUE(Connect(service));
    EXPECT_TRUE(service.Running());
}

// Words handed to an engine command are copied for it (and it may build its result
// of them) outside Tcl's counted memory: the budget's check before the command counts
// them, so a few long words repeated by expansion cannot take the service's memory
// far beyond the budget before the command runs.
TEST(EngineHostServiceMemory, EngineCommandsGetNoMoreWordsThanTheBudgetAllows) {
    ConsoleService service({}, "-session-memory-mib 16");
    const double peak = service.PeakWorkingSetMiB();
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"one long word repeated by expansion",
         "set s [string repeat x 4000000]; FakeEcho {*}[lrepeat 100 $s]"},
        {"a long word many times", "set s [string repeat x 4000000]; FakeEcho $s $s $s $s $s $s $s $s $s $s"},
    };
    for (const Case& c : cases) {
        RawClient client(service);
        ASSERT_TRUE(client.Conn(service.engine())) << c.what;
        const auto [code, result] = client.Call({"eval", c.script});
        EXPECT_EQ(TCL_ERROR, code) << c.what;
        EXPECT_NE(std::string::npos, result.find("memory budget of 16 MiB"))
            << c.what << ": " << result.substr(0, 200);
    }
    RecordProperty("peak_working_set_before_kib", int(peak * 1024));
    RecordProperty("peak_working_set_after_kib", int(service.PeakWorkingSetMiB() * 1024));
    // Three budgets and what the service holds besides; the words alone are 400 MB.
    EXPECT_LT(service.PeakWorkingSetMiB() - peak, 100.0);
    EXPECT_TRUE(service.Running());
    EXPECT_TRUE(Connect(service));
}

// One command that makes a small value for every byte of a long text, or a long text
// read as a list: the values it would leave are too small to give back should Tcl fail
// under them, and they would take the service's memory many times the budget in one
// step. The budget's check refuses it (a clean error, the session goes on), and
// doing so again and again takes nothing.
TEST(EngineHostServiceMemory, CommandsThatMakeAValueOfEveryByteAreRefusedBefore) {
    ConsoleService service({}, "-session-memory-mib 16");
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"numbers scanned from a long text", "binary scan [string repeat x 4000000] c* v"},
        {"numbers of a counted field", "binary scan [string repeat x 4000000] c4000000 v"},
        {"every match of a long text", "regexp -all -inline . [string repeat x 4000000]"},
        {"every match and its group", "regexp -all -inline -indices (.) [string repeat x 4000000]"},
        {"a long text read as a list", "llength [string repeat {x } 2000000]"},
        {"a long text expanded into words", "list {*}[string repeat {x } 2000000]"},
        {"a long text of distinct keys read as a dictionary",
         "set l {}; for {set i 0} {$i < 250000} {incr i} {append l \"$i x \"}; dict size $l"},
        {"a long text read as a list in an engine command",
         "FakeEval {set s [string repeat {x } 2000000]; lindex $s end}"},
    };
    const double before = service.WorkingSetMiB();
    const double peak = service.PeakWorkingSetMiB();
    for (int i = 0; i < 5; ++i) {
        for (const Case& c : cases) {
            RawClient client(service);
            ASSERT_TRUE(client.Conn(service.engine())) << c.what;
            const auto [code, result] = client.Call({"eval", c.script});
            EXPECT_EQ(TCL_ERROR, code) << c.what;
            EXPECT_NE(std::string::npos,
                      result.find("memory budget of 16 MiB for the scripts of this engine is used up"))
                << c.what << ": " << result.substr(0, 200);
            const auto [after, echoed] = client.Call({"FakeEcho", "after"});
            EXPECT_EQ(TCL_OK, after) << c.what << ": " << echoed;
        }
    }
    const double after = service.WorkingSetMiB();
    RecordProperty("working_set_before_kib", int(before * 1024));
    RecordProperty("working_set_after_kib", int(after * 1024));
    EXPECT_LT(after - before, 80.0) << before << " MiB before, " << after << " MiB after";
    // A text made a list in one step makes about 70 bytes of every two.
    EXPECT_LT(service.PeakWorkingSetMiB() - peak, 100.0) << peak << " MiB at most before";
    RecordProperty("peak_working_set_before_kib", int(peak * 1024));
    RecordProperty("peak_working_set_after_kib", int(service.PeakWorkingSetMiB() * 1024));
    // Small ones are not refused.
    RawClient client(service);
    ASSERT_TRUE(client.Conn(service.engine()));
    const auto [scanned, count] =
        client.Call({"eval", "binary scan [string repeat x 100000] a99995c5 s v; llength $v"});
    EXPECT_EQ(TCL_OK, scanned) << count;
    EXPECT_EQ("5", count);
    const auto [matched, matches] =
        client.Call({"eval", "llength [regexp -all -inline . [string repeat x 1000]]"});
    EXPECT_EQ(TCL_OK, matched) << matches;
    EXPECT_EQ("1000", matches);
}

// The threads of a process now.
int ThreadsOf(HANDLE process) {
    const DWORD id = GetProcessId(process);
    const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == id) ++count;
    return count;
}

// Tcl fails on a worker thread of a session (in an engine command the worker's pipe
// called): the worker's call answers the failure, the session ends, its
// worker threads end, and the others go on. Again and again.
TEST(EngineHostServiceMemory, AWorkerWhoseTclFailedEndsItsSessionAndItsThreads) {
    // (Failures are not counted against their user here.)
    ConsoleService service({}, "-session-memory-mib 16 -session-failures 1000");
    auto bystander = Connect(service);
    ASSERT_TRUE(bystander);
    // (Scripts without an engine command run in the program's own interpreter.)
    const std::string script = "FakeEval {" + kFailingWord + "}";
    const int threads = ThreadsOf(service.process());
    for (int i = 0; i < 6; ++i) {
        auto greedy = Connect(service);
        ASSERT_TRUE(greedy) << i;
        const auto [code, result] = EvalOnWorker(*greedy, script.c_str());
        EXPECT_EQ(TCL_ERROR, code) << script;
        EXPECT_NE(std::string::npos, result.find("the session ends")) << result.substr(0, 200);
        EXPECT_EQ(TCL_ERROR, greedy->Eval("FakeEcho after")) << script;
        EXPECT_EQ("still", bystander->EvalString("FakeEcho still")) << script;
        greedy.reset();
        // The session's thread may wait for the next client; its worker has ended.
        EXPECT_TRUE(WaitUntil([&] { return ThreadsOf(service.process()) <= threads + 1; }))
            << script << ": " << ThreadsOf(service.process()) << " threads, " << threads << " before";
    }
    EXPECT_TRUE(service.Running());
    EXPECT_TRUE(Connect(service));
}

}  // namespace
}  // namespace qv::service
