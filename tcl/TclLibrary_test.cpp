// TCL.dll through its exported entry points only, as the other modules use it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "TclApi.h"

namespace {

struct Interp {
    Tcl_Interp* p = Tcl_CreateInterp();
    ~Interp() { Tcl_DeleteInterp(p); }
    int Eval(const std::string& script) { return Tcl_EvalEx(p, script.c_str(), 0, 0); }
    std::string Result() { return Tcl_GetStringResult(p); }
    std::string Run(const std::string& script) {
        EXPECT_EQ(TCL_OK, Eval(script)) << script << ": " << Result();
        return Result();
    }
};

// Sets the result to "<tag>:<word count>:<last word>", the tag being client data.
int Echo(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    std::string text =
        std::string(static_cast<const char*>(data)) + ":" + std::to_string(argc) + ":" + argv[argc - 1];
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    Tcl_SetResult(interp, copy, reinterpret_cast<Tcl_FreeProc*>(std::free));
    return TCL_OK;
}

// Returns its one word unchanged, through a volatile result.
int Same(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    std::string word = argc > 1 ? argv[1] : "";
    Tcl_SetResult(interp, word.data(), TCL_VOLATILE);
    return TCL_OK;
}

TEST(TclLibrary, EvalWithLengthZeroTakesTheWholeText) {
    Interp in;
    EXPECT_EQ("7", in.Run("set a 3; set b 4; expr {$a + $b}"));
    EXPECT_EQ(TCL_OK, Tcl_EvalEx(in.p, "set c 1; set c 22", 8, 0));
    EXPECT_EQ("1", in.Result());
    EXPECT_EQ(TCL_ERROR, in.Eval("error boom"));
    EXPECT_EQ("boom", in.Result());
}

TEST(TclLibrary, UndefinedNamesCallUnknown) {
    Interp in;
    EXPECT_EQ(TCL_ERROR, in.Eval("nosuchcommand 1"));
    Tcl_CreateCommand(in.p, "unknown", Echo, (ClientData) "unknown", nullptr);
    EXPECT_EQ("unknown:3:1", in.Run("nosuchcommand 1"));
}

TEST(TclLibrary, CommandsAndResultsUseTheStringForm) {
    Interp in;
    Tcl_CreateCommand(in.p, "echo", Echo, (ClientData) "one", nullptr);
    EXPECT_EQ("one:3:b", in.Run("echo a b"));
    Tcl_CreateCommand(in.p, "echo", Echo, (ClientData) "two", nullptr);  // replaces
    EXPECT_EQ("two:2:x", in.Run("echo x"));
    Tcl_SetResult(in.p, const_cast<char*>("constant"), TCL_STATIC);
    EXPECT_EQ("constant", in.Result());
}

TEST(TclLibrary, EveryByteSurvivesScriptsWordsAndResults) {
    Interp in;
    Tcl_CreateCommand(in.p, "same", Same, nullptr, nullptr);
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // Through a braced script word, a command and its result.
        if (b != '{' && b != '}' && b != '\\') {
            EXPECT_EQ(byte, in.Run("same {" + byte + "}")) << b;
        }
        // As a command's own name.
        const std::string name = "cmd" + byte + "x";
        if (b > ' ' && b != '{' && b != '}' && b != '\\' && b != '[' && b != ']' && b != '$' && b != ';' &&
            b != '"') {
            Tcl_CreateCommand(in.p, name.c_str(), Echo, (ClientData) "n", nullptr);
            EXPECT_EQ("n:2:" + byte, in.Run(name + " {" + byte + "}")) << b;
        }
    }
    // A path holding every byte from 0x80 up, lowered the way Windows lowers Latin-1.
    std::string path = "C:\\Caf\xC9\\File";
    EXPECT_EQ("c:\\caf\xE9\\file", in.Run("string tolower {" + path + "}"));
    std::string high;
    for (int b = 0x80; b < 256; ++b) high.push_back(static_cast<char>(b));
    EXPECT_EQ(high, in.Run("same [string range {" + high + "} 0 end]"));
    EXPECT_EQ("128", in.Run("string length {" + high + "}"));
}

TEST(TclLibrary, SplitListGivesOneBlockOfAnsiWords) {
    Interp in;
    int count = 0;
    const char** words = nullptr;
    ASSERT_EQ(TCL_OK, Tcl_SplitList(in.p, "a {b c} \xC9t\xE9 {}", &count, &words));
    ASSERT_EQ(4, count);
    EXPECT_STREQ("a", words[0]);
    EXPECT_STREQ("b c", words[1]);
    EXPECT_STREQ("\xC9t\xE9", words[2]);
    EXPECT_STREQ("", words[3]);
    EXPECT_EQ(nullptr, words[4]);
    Tcl_FreeList(words);
    EXPECT_EQ(TCL_ERROR, Tcl_SplitList(in.p, "a {b", &count, &words));
    EXPECT_NE("", in.Result());
}

TEST(TclLibrary, ProcCmdDefinesAProcedure) {
    Interp in;
    const char* argv[] = {"proc", "twice", "x", "expr {$x * 2}"};
    EXPECT_EQ(TCL_OK, Tcl_ProcCmd(nullptr, in.p, 4, argv));
    EXPECT_EQ("42", in.Run("twice 21"));
    const char* bad[] = {"proc", "broken"};
    EXPECT_EQ(TCL_ERROR, Tcl_ProcCmd(nullptr, in.p, 2, bad));
}

TEST(TclLibrary, CloneHoldsCommandsAndProceduresButNotVariables) {
    Interp parent;
    Tcl_CreateCommand(parent.p, "echo", Echo, (ClientData) "tag", nullptr);
    parent.Run("proc add {a b} {expr {$a + $b}}");
    parent.Run("rename proc original_tcl_proc");
    parent.Run("namespace eval ns {}");
    const char* viaProcCmd[] = {"proc", "::ns::inner", "", "return inner"};
    ASSERT_EQ(TCL_OK, Tcl_ProcCmd(nullptr, parent.p, 4, viaProcCmd));
    parent.Run("original_tcl_proc viaRenamed {} {return renamed}");
    parent.Run("set global 1");

    Tcl_Interp* clone = Tcl_Clone_Interp(parent.p);
    ASSERT_NE(nullptr, clone);
    auto eval = [&](const char* script) {
        EXPECT_EQ(TCL_OK, Tcl_EvalEx(clone, script, 0, 0)) << script << ": " << Tcl_GetStringResult(clone);
        return std::string(Tcl_GetStringResult(clone));
    };
    EXPECT_EQ("tag:2:z", eval("echo z"));
    EXPECT_EQ("5", eval("add 2 3"));
    EXPECT_EQ("inner", eval("ns::inner"));
    EXPECT_EQ("renamed", eval("viaRenamed"));
    EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(clone, "set global", 0, 0));

    // What the clone creates stays in the clone.
    Tcl_CreateCommand(clone, "only_in_clone", Echo, (ClientData) "c", nullptr);
    eval("proc clone_proc {} {return 1}");
    EXPECT_EQ(TCL_ERROR, parent.Eval("only_in_clone"));
    EXPECT_EQ(TCL_ERROR, parent.Eval("clone_proc"));

    // A clone of the clone has both.
    Tcl_Interp* grandchild = Tcl_Clone_Interp(clone);
    ASSERT_NE(nullptr, grandchild);
    EXPECT_EQ(TCL_OK, Tcl_EvalEx(grandchild, "only_in_clone; clone_proc; add 1 1", 0, 0));
    Tcl_DeleteClone(grandchild);
    Tcl_DeleteClone(clone);
    EXPECT_EQ("5", parent.Run("add 2 3"));  // the source is untouched
}

TEST(TclLibrary, CloneFollowsDeletesAndRenames) {
    Interp parent;
    Tcl_CreateCommand(parent.p, "gone", Echo, (ClientData) "g", nullptr);
    Tcl_CreateCommand(parent.p, "moved", Echo, (ClientData) "m", nullptr);
    parent.Run("proc oldproc {} {return p}");
    parent.Run("proc dropped {} {return d}");
    parent.Run("rename gone {}; rename moved newname; rename oldproc newproc; rename dropped {}");
    parent.Run("proc redefined {} {return 1}; proc redefined {} {return 2}");

    Tcl_Interp* clone = Tcl_Clone_Interp(parent.p);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(clone, "gone", 0, 0));
    EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(clone, "moved", 0, 0));
    EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(clone, "oldproc", 0, 0));
    EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(clone, "dropped", 0, 0));
    EXPECT_EQ(TCL_OK, Tcl_EvalEx(clone, "newname x", 0, 0));
    EXPECT_STREQ("m:2:x", Tcl_GetStringResult(clone));
    EXPECT_EQ(TCL_OK, Tcl_EvalEx(clone, "newproc", 0, 0));
    EXPECT_STREQ("p", Tcl_GetStringResult(clone));
    EXPECT_EQ(TCL_OK, Tcl_EvalEx(clone, "redefined", 0, 0));
    EXPECT_STREQ("2", Tcl_GetStringResult(clone));
    Tcl_DeleteClone(clone);
}

TEST(TclLibrary, ThreadsCloneWhileTheOwnerDefinesProcedures) {
    Interp parent;
    Tcl_CreateCommand(parent.p, "echo", Echo, (ClientData) "t", nullptr);
    parent.Run("proc base {n} {expr {$n + 1}}");
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                Tcl_Interp* clone = Tcl_Clone_Interp(parent.p);
                if (!clone) {
                    ++failures;
                    continue;
                }
                const std::string script = "echo [base " + std::to_string(i) + "]";
                if (Tcl_EvalEx(clone, script.c_str(), 0, 0) != TCL_OK ||
                    std::string(Tcl_GetStringResult(clone)) != "t:2:" + std::to_string(i + 1)) {
                    ++failures;
                }
                Tcl_DeleteClone(clone);
            }
            (void)t;
        });
    }
    for (int i = 0; !done && i < 2000; ++i) {
        parent.Run("proc p" + std::to_string(i) + " {} {return " + std::to_string(i) + "}");
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
    Tcl_Interp* late = Tcl_Clone_Interp(parent.p);
    EXPECT_EQ(TCL_OK, Tcl_EvalEx(late, "p1999", 0, 0));
    EXPECT_STREQ("1999", Tcl_GetStringResult(late));
    Tcl_DeleteClone(late);
}

// The bytes of private memory the process has committed (its heaps, their caches,
// thread stacks): the sum over its address space, as the system's own counter for
// it is not kept everywhere.
std::size_t CommittedPrivateBytes() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr; VirtualQuery(address, &region, sizeof(region)) == sizeof(region);
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        if (region.RegionSize == 0) break;
    }
    return total;
}

TEST(TclLibrary, ThreadsThatEndLeaveNoStateBehind) {
    // Each worker clones, evaluates once (procedures, lists, strings, an error) and
    // deletes its clone, as the bridge's worker threads do. What Tcl keeps per
    // thread goes with the thread.
    Interp parent;
    Tcl_CreateCommand(parent.p, "echo", Echo, (ClientData) "w", nullptr);
    parent.Run(
        "proc work {n} { set l {}; for {set i 0} {$i < 200} {incr i} { lappend l [string repeat x $i] };"
        " catch {error boom}; echo [llength $l] [expr {$n * 2}] }");
    std::atomic<int> failures{0};
    const auto runWorkers = [&](int count) {
        for (int w = 0; w < count; ++w) {
            std::thread([&, w] {
                Tcl_Interp* clone = Tcl_Clone_Interp(parent.p);
                const std::string script = "work " + std::to_string(w);
                if (!clone || Tcl_EvalEx(clone, script.c_str(), 0, 0) != TCL_OK ||
                    std::string(Tcl_GetStringResult(clone)) != "w:3:" + std::to_string(w * 2))
                    ++failures;
                if (clone) Tcl_DeleteClone(clone);
            }).join();
        }
    };
    runWorkers(30);  // the shared pools reach their working size
    const std::size_t before = CommittedPrivateBytes();
    runWorkers(300);
    const std::size_t after = CommittedPrivateBytes();
    EXPECT_EQ(0, failures.load());
    const long long grown = static_cast<long long>(after) - static_cast<long long>(before);
    EXPECT_LT(grown, 512 * 1024) << "300 workers left " << grown / 1024 << " KiB";
}

}  // namespace

// A thread's scripts stop once its budget is used up, however they try to go on; its
// clones are bound by the same budget; what they built is given back when their
// interpreters go; threads without a budget are not limited.
TEST(TclLibrary, ScriptsStopOnceTheirMemoryBudgetIsUsedUp) {
    const long long limit = 16ll << 20;
    struct Outcome {
        int code = -1;
        std::string result;
        std::string afterwards;
    };
    auto grow = [](Tcl_MemoryBudget* budget, const char* script, Outcome& outcome) {
        Tcl_JoinMemoryBudget(budget);
        {
            Interp interp;
            outcome.code = interp.Eval(script);
            outcome.result = interp.Result();
            // A script of the same interpreter after that fails too.
            interp.Eval("set x 1");
            outcome.afterwards = interp.Result();
        }
        Tcl_JoinMemoryBudget(nullptr);
    };
    struct Case {
        const char* script;
        bool usedUp;  // the script used the budget up (else it was refused before)
    } cases[] = {
        {"while 1 {lappend l [string repeat x 1000][incr i]}", false},
        {"set s x; while 1 {append s $s}", false},
        {"while 1 {set a([incr i]) [string repeat x 1000]}", true},
        // Catching the failure does not let it go on.
        {"while 1 {catch {while 1 {lappend l [string repeat y 1000][incr i]}}}", false},
        {"while 1 {catch {while 1 {set a([incr i]) [string repeat y 1000]}}}", true},
        // One command that would build more than the budget at once, also renamed
        // and abbreviated.
        {"string repeat x 2000000000", false},
        {"rename string s; s repe x 2000000000", false},
        {"lrepeat 1000000000 x", false},
        {"format %2000000000s x", false},
        {"binary format a2000000000 x", false},
        // Each command that grows a value from small words, far beyond the budget in one
        // step; the words themselves fit (a megabyte text, a list of a million slots).
        {"set s [string repeat x 1000000]; string map [list x [string repeat y 1000]] $s", false},
        {"join [lrepeat 1000000 x] [string repeat y 1000]", false},
        {"set s [string repeat x 1000000]; regsub -all {} $s [string repeat y 100]", false},
        {"set s [string repeat x 1000000]; regsub -all x $s {&&&&&&&&&&&&&&&&&&&&&&&&}", false},
        {"set s [string repeat x 1000000]; set l [split $s {}]; split $s {}", false},
        {"set s [string repeat x 3000000]; string cat $s $s $s", false},
        {"set s [string repeat x 3000000]; concat $s $s $s", false},
        {"set s [string repeat x 3000000]; append s $s $s", false},
        {"set s [string repeat x 3000000]; format %1\$s%1\$s%1\$s%1\$s $s", false},
        {"set s [string repeat x 3000000]; binary format a*a*a*a* $s $s $s $s", false},
        {"set s [string repeat x 3000000]; string toupper $s$s", false},
        {"set l [lrepeat 1000000 x]; lappend l {*}$l", false},
        {"set l [lrepeat 1000000 x]; linsert $l 0 {*}$l", false},
        {"set l [lrepeat 1000000 x]; lset l 0 0 0 0 0 0 0 x", false},
        {"set l [lrepeat 1000000 x x]; dict create {*}$l", false},
        {"set l [lrepeat 1000000 x x]; array set a $l", false},
        {"set s [string repeat x 3000000]; dict set d k $s$s", false},
    };
    for (const Case& c : cases) {
        // A budget of the case's own: what Tcl's thread caches keep of each case's
        // thread adds up over many.
        Tcl_MemoryBudget* budget = Tcl_CreateMemoryBudget(limit);
        ASSERT_NE(nullptr, budget);
        Outcome outcome;
        std::thread([&] { grow(budget, c.script, outcome); }).join();
        EXPECT_EQ(TCL_ERROR, outcome.code) << c.script;
        EXPECT_NE(std::string::npos, outcome.result.find("memory budget of 16 MiB"))
            << c.script << ": " << outcome.result;
        // A script of the same interpreter after that fails too, while the budget is
        // used up.
        if (c.usedUp) {
            EXPECT_NE("1", outcome.afterwards) << c.script;
        }
        // The interpreter is gone and with it what the script built.
        EXPECT_LT(Tcl_MemoryBudgetUsed(budget), limit) << c.script;
        Tcl_ReleaseMemoryBudget(budget);
    }
    // Without a budget, the same kind of script runs as far as it is asked to.
    Interp free;
    EXPECT_EQ("40000",
              free.Run("for {set i 0} {$i < 40000} {incr i} {lappend l [string repeat z 1000]}; llength $l"));
}

// A call (the outermost evaluation) of an interpreter with a budget has a time limit
// for its scripts that they cannot catch; a command's own time does not count, a
// script it evaluates does. A cancelled budget stops what runs, from another thread.
int SleepCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return TCL_ERROR;
    Sleep(std::strtoul(argv[1], nullptr, 10));
    Tcl_SetResult(interp, const_cast<char*>("slept"), TCL_STATIC);
    return TCL_OK;
}

int EvalCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return argc == 2 ? Tcl_EvalEx(interp, argv[1], 0, 0) : TCL_ERROR;
}

// What a thread takes while a database its host vouched for is evaluated counts
// against the budget's database memory, not the budget: freed later, outside the
// evaluation, it makes no room in the budget (which would let a client's scripts
// grow by every database it loads and frees); and the database memory has its bound.
TEST(TclLibrary, ADatabasesMemoryIsApartFromTheBudgetAndStaysSo) {
    Tcl_MemoryBudget* budget = Tcl_CreateMemoryBudget(16ll << 20);
    ASSERT_NE(nullptr, budget);
    Tcl_SetDatabaseMemoryLimit(budget, 256ll << 20);
    long long usedBefore = 0, usedLoaded = 0, databaseLoaded = 0, usedFreed = 0, databaseFreed = 0;
    int grown = -1, overDatabase = -1;
    std::string grownResult, overResult;
    std::thread([&] {
        Tcl_JoinMemoryBudget(budget);
        {
            Interp interp;
            usedBefore = Tcl_MemoryBudgetUsed(budget);
            EXPECT_EQ(0, Tcl_SetDatabaseMemory(1));
            EXPECT_EQ(TCL_OK, interp.Eval("set ::db [string repeat x 20000000]; string length $::db"))
                << interp.Result();
            EXPECT_EQ(1, Tcl_SetDatabaseMemory(0));
            usedLoaded = Tcl_MemoryBudgetUsed(budget);
            databaseLoaded = Tcl_DatabaseMemoryUsed(budget);
            EXPECT_EQ(TCL_OK, interp.Eval("unset ::db"));
            usedFreed = Tcl_MemoryBudgetUsed(budget);
            databaseFreed = Tcl_DatabaseMemoryUsed(budget);
            // The client's own scripts have their 16 MiB, no more.
            grown = interp.Eval("set ::mine [string repeat y 20000000]");
            grownResult = interp.Result();
            // The database memory is bounded too.
            Tcl_SetDatabaseMemory(1);
            overDatabase = interp.Eval("string repeat x 300000000");
            overResult = interp.Result();
            Tcl_SetDatabaseMemory(0);
        }
        Tcl_JoinMemoryBudget(nullptr);
    }).join();
    EXPECT_LT(usedLoaded - usedBefore, 4ll << 20);
    EXPECT_GE(databaseLoaded, 20000000);
    EXPECT_LE(databaseFreed, databaseLoaded);
    EXPECT_GT(usedFreed, usedBefore - (1ll << 20)) << "the database's memory was given to the budget";
    EXPECT_EQ(TCL_ERROR, grown);
    EXPECT_NE(std::string::npos, grownResult.find("memory budget of 16 MiB")) << grownResult;
    EXPECT_EQ(TCL_ERROR, overDatabase);
    EXPECT_NE(std::string::npos, overResult.find("256 MiB for the databases")) << overResult;
    Tcl_ReleaseMemoryBudget(budget);
}

TEST(TclLibrary, ACallHasATimeLimitAndACancelledBudgetStopsItsScripts) {
    Tcl_MemoryBudget* budget = Tcl_CreateMemoryBudget(64ll << 20);
    Tcl_SetCallTimeLimit(budget, 1000);
    struct Case {
        const char* script;
        bool stopped;
    } cases[] = {
        {"while 1 {}", true},  {"while 1 {catch {while 1 {incr i}}}", true}, {"evaluate {while 1 {}}", true},
        {"sleep 1500", false}, {"foreach i {1 2 3} {sleep 600}", false},
    };
    for (const Case& c : cases) {
        std::thread([&] {
            Tcl_JoinMemoryBudget(budget);
            {
                Interp interp;
                Tcl_CreateCommand(interp.p, "sleep", &SleepCommand, nullptr, nullptr);
                Tcl_CreateCommand(interp.p, "evaluate", &EvalCommand, nullptr, nullptr);
                const int code = interp.Eval(c.script);
                EXPECT_EQ(c.stopped ? TCL_ERROR : TCL_OK, code) << c.script;
                if (c.stopped)
                    EXPECT_EQ("the scripts of this call ran longer than the 1 s a call may", interp.Result())
                        << c.script;
                // The next call has its own time.
                EXPECT_EQ("2", interp.Run("expr {1 + 1}")) << c.script;
            }
            Tcl_JoinMemoryBudget(nullptr);
        }).join();
    }
    // Cancelled from another thread while it spins.
    std::atomic<bool> running{false};
    std::thread spinner([&] {
        Tcl_JoinMemoryBudget(budget);
        {
            Interp interp;
            Tcl_SetCallTimeLimit(budget, 0);
            Tcl_CreateCommand(interp.p, "sleep", &SleepCommand, nullptr, nullptr);
            running = true;
            EXPECT_EQ(TCL_ERROR, interp.Eval("while 1 {catch {while 1 {}}}"));
            EXPECT_EQ(TCL_ERROR, interp.Eval("set x 1"));
            EXPECT_EQ("the client of this engine has gone", interp.Result());
        }
        Tcl_JoinMemoryBudget(nullptr);
    });
    while (!running) Sleep(1);
    Tcl_CancelMemoryBudget(budget);
    spinner.join();
    Tcl_ReleaseMemoryBudget(budget);
}

// One word that makes a value far beyond the budget in one step (it is built before
// its command can be checked), or beyond what Tcl can hold at all: Tcl gives up on
// that thread (a panic), and only there. The call answers an error, the thread's Tcl
// answers nothing more, the budget counts as used up; other threads go on.
TEST(TclLibrary, AValueTooLargeForTheBudgetFailsItsThreadAlone) {
    const long long limit = 32ll << 20;
    struct Case {
        const char* what;
        const char* script;
        const char* error;
    } cases[] = {
        {"a long value substituted many times in one word",
         "set s [string repeat x 4000000]; eval \"set t \\\"[string repeat {$s} 30]\\\"\"; string length $t",
         "asked for more memory at once than the memory budget of 32 MiB allows"},
        {"a field padded one character at a time", "format %*s 2000000000 x",
         "asked for more memory at once than the memory budget of 32 MiB allows"},
        {"a word longer than any value may be",
         "set s [string repeat x 16000000]; eval \"set t \\\"[string repeat {$s} 140]\\\"\"; string length "
         "$t",
         "max size for a Tcl value"},
    };
    for (const Case& c : cases) {
        Tcl_MemoryBudget* budget = Tcl_CreateMemoryBudget(limit);
        ASSERT_NE(nullptr, budget);
        int code = -1, after = -1, failed = 0;
        std::string result, afterResult;
        Tcl_Interp* another = nullptr;
        std::thread([&] {
            Tcl_JoinMemoryBudget(budget);
            {
                Interp interp;
                code = interp.Eval(c.script);
                result = interp.Result();
                failed = Tcl_ThreadFailed();
                after = interp.Eval("set x 1");
                afterResult = interp.Result();
                another = Tcl_CreateInterp();
            }
            Tcl_JoinMemoryBudget(nullptr);
        }).join();
        EXPECT_EQ(TCL_ERROR, code) << c.what;
        EXPECT_NE(std::string::npos, result.find(c.error)) << c.what << ": " << result;
        EXPECT_NE(std::string::npos, result.find("the session ends")) << c.what << ": " << result;
        EXPECT_EQ(1, failed) << c.what;
        EXPECT_EQ(TCL_ERROR, after) << c.what;
        EXPECT_EQ(result, afterResult) << c.what;
        EXPECT_EQ(nullptr, another) << c.what;
        EXPECT_GT(Tcl_MemoryBudgetUsed(budget), limit) << c.what;
        Tcl_ReleaseMemoryBudget(budget);
        // This thread, and a new one with a budget, are not touched.
        EXPECT_EQ(0, Tcl_ThreadFailed());
        Interp here;
        EXPECT_EQ("3", here.Run("string length abc"));
        Tcl_MemoryBudget* fresh = Tcl_CreateMemoryBudget(limit);
        std::string fine;
        std::thread([&] {
            Tcl_JoinMemoryBudget(fresh);
            {
                Interp interp;
                fine = interp.Run("set s [string repeat x 1000000]; string length $s$s");
            }
            Tcl_JoinMemoryBudget(nullptr);
        }).join();
        EXPECT_EQ("2000000", fine) << c.what;
        Tcl_ReleaseMemoryBudget(fresh);
    }
}

// What Tcl makes in one step where no command can be checked first (a long text read
// as a list or a dictionary: an element's value for every few bytes), and the copy of
// its words an engine command is given: checked against the budget before it is made.
// The call fails with the budget's message, catching it does not let it go on, and the
// next call runs.
TEST(TclLibrary, WhatOneStepWouldMakeBeyondTheBudgetIsRefusedBeforeItIsMade) {
    const long long limit = 16ll << 20;
    struct Case {
        const char* script;
        const char* result;    // null: refused
        bool nextRuns = true;  // (a call that went on after the refusal leaves its interpreter stopped)
    } cases[] = {
        {"llength [string repeat {x } 2000000]", nullptr},
        {"list {*}[string repeat {x } 2000000]", nullptr},
        {"set s [string repeat {x } 2000000]; while 1 {catch {lindex $s end}}", nullptr, false},
        {"for {set i 0} {$i < 400000} {incr i} {append l \"$i x \"}; dict size $l", nullptr},
        {"echo {*}[lrepeat 100 [string repeat x 4000000]]", nullptr},
        {"binary scan [string repeat x 4000000] c* v", nullptr},
        {"regexp -all -inline . [string repeat x 4000000]", nullptr},
        // Within the budget.
        {"llength [string repeat {x } 100000]", "100000"},
        {"for {set i 0} {$i < 20000} {incr i} {append l \"$i x \"}; dict size $l", "20000"},
        {"string length [echo {*}[lrepeat 4 [string repeat x 100000]]]", "100004"},
    };
    Tcl_MemoryBudget* budget = Tcl_CreateMemoryBudget(limit);
    for (const Case& c : cases) {
        std::thread([&] {
            Tcl_JoinMemoryBudget(budget);
            {
                Interp interp;
                Tcl_CreateCommand(interp.p, "echo", &Echo, const_cast<char*>("e"), nullptr);
                const int code = interp.Eval(c.script);
                if (c.result) {
                    EXPECT_EQ(TCL_OK, code) << c.script << ": " << interp.Result().substr(0, 200);
                    EXPECT_EQ(c.result, interp.Result().substr(0, 200)) << c.script;
                } else {
                    EXPECT_EQ(TCL_ERROR, code) << c.script;
                    EXPECT_EQ("the memory budget of 16 MiB for the scripts of this engine is used up",
                              interp.Result().substr(0, 200))
                        << c.script;
                }
                EXPECT_EQ(0, Tcl_ThreadFailed()) << c.script;
                if (c.nextRuns) EXPECT_EQ("2", interp.Run("expr {1 + 1}")) << c.script;
            }
            Tcl_JoinMemoryBudget(nullptr);
        }).join();
    }
    Tcl_ReleaseMemoryBudget(budget);
}
