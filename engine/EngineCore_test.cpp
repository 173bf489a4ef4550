// The engine object from inside: named variables, its log, its thread families
// and what KYRNew and KYRDelete do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/KYRInProc.h"
#include "common/Handle.h"
#include "common/SystemInfo.h"
#include "common/testing/Join.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/EngineCommand.h"

namespace {

// Allocations that fail on request, on the thread that asks: with failNewAfter at n,
// the allocation after n more succeeded throws std::bad_alloc, as on a machine out of
// memory. -1: none fails.
thread_local long failNewAfter = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (failNewAfter >= 0 && failNewAfter-- == 0) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace qv::engine {
namespace {

TEST(ObjectManager, KindsConvertByTheirTable) {
    ObjectManager manager;
    std::atomic<int> number{0};
    std::string text;
    manager.BindInt("N", &number);
    manager.BindString("S", &text);
    struct Case {
        const char* name;
        const char* set;
        const char* get;
    } cases[] = {
        {"N", "12abc", "12"}, {"N", "-5", "-5"},   {"N", "abc", "0"},
        {"N", "", "0"},       {"S", "a b", "a b"}, {"S", "", ""},
    };
    for (const Case& c : cases) {
        manager.SetOption(c.name, c.set);
        EXPECT_EQ(c.get, manager.GetOption(c.name)) << c.name << " " << c.set;
    }
    EXPECT_EQ(number.load(), 0);
    EXPECT_EQ(text, "");
}

TEST(ObjectManager, UnknownNamesAreMadeBySetOptionOnly) {
    ObjectManager manager;
    EXPECT_EQ("", manager.GetOption("Missing"));
    EXPECT_FALSE(manager.HasOption("Missing"));
    EXPECT_EQ(0u, manager.OptionCount());
    manager.SetOption("Made", "text");
    EXPECT_EQ(1u, manager.OptionCount());
    EXPECT_EQ("text", manager.GetOption("Made"));
    EXPECT_EQ("", manager.GetOption("made")) << "names are case-sensitive";
}

TEST(ObjectManager, NamesHashAsSignedBytes) {
    EXPECT_EQ(0u, HashOptionName(""));
    EXPECT_EQ(static_cast<std::uint32_t>('a'), HashOptionName("a"));
    EXPECT_EQ(static_cast<std::uint32_t>('a') * 65599u + 'b', HashOptionName("ab"));
    EXPECT_EQ(0xFFFFFFFFu, HashOptionName("\xff"));
}

// A host for the engine object: a bridge over the stub engine library.
class EngineCore : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0u, bridge::KYRInProc::Create(&log, bridge::test::StubEnginePath(), "", host));
    }
    void TearDown() override { SetOsFamilyOverride(OsFamily::Detect); }

    bridge::test::RecordingLog log;
    std::unique_ptr<bridge::KYRInProc> host;
};

TEST_F(EngineCore, TheLogSendsEveryLineToTheHostUnchanged) {
    KYRLogFile engineLog(host.get());
    engineLog.Write("plain");
    engineLog.Write("C:\\a [exit] $x {y} \"q\"\t\x1b");
    LogMessage(&engineLog, "\tUnable to load Winsock: %d\n", 10091);
    EXPECT_EQ((std::vector<std::string>{"plain", "C:\\a [exit] $x {y} \"q\"\t\x1b",
                                        "\tUnable to load Winsock: 10091\n"}),
              log.Lines());
    KYRLogFile silent(nullptr);
    silent.Write("nowhere");
    EXPECT_EQ(3u, log.Lines().size());
}

TEST_F(EngineCore, NewAndDeleteOnTheNtFamily) {
    _DunmarelEngine* engine = CreateEngine(host.get());
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(1, engine->vars.WinsockLoaded.load()) << "SetDefaults keeps WinsockLoaded";
    EXPECT_TRUE(engine->winsockHeap);
    EXPECT_EQ(36u, engine->OptionCount());
    EXPECT_EQ(':', engine->systemDrive[1]);
    EXPECT_EQ('\0', engine->systemDrive[2]);
    for (const char* store : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledUninstall",
                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DisabledBHO", "CLSID",
                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledRun"}) {
        RegKey key;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, store, 0, KEY_READ, key.Receive()))
            << store;
    }
    DestroyEngine(engine);
}

// Each allocation of making an engine fails in turn: the answer is an engine or none,
// never an exception (which would cross the library's export).
TEST_F(EngineCore, AnEngineMadeWithoutMemoryIsNone) {
    for (long n = 0; n < 1000000; ++n) {
        failNewAfter = n;
        _DunmarelEngine* engine = nullptr;
        EXPECT_NO_THROW(engine = CreateEngine(host.get())) << "allocation " << n;
        const bool noneFailed = failNewAfter >= 0;
        failNewAfter = -1;
        if (engine) DestroyEngine(engine);
        if (noneFailed) {
            EXPECT_NE(nullptr, engine);
            return;
        }
    }
    FAIL() << "the engine makes more than a million allocations";
}

TEST_F(EngineCore, OnWindows9xWinsockStaysUnloaded) {
    SetOsFamilyOverride(OsFamily::Win9x);
    _DunmarelEngine* engine = CreateEngine(host.get());
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ("0", engine->GetOption("WinsockLoaded"));
    EXPECT_FALSE(engine->winsockHeap);
    DestroyEngine(engine);
}

TEST_F(EngineCore, CurrentItemIsGuardedByTheEngineLock) {
    _DunmarelEngine* engine = CreateEngine(host.get());
    ASSERT_NE(nullptr, engine);
    engine->SetOption("StatsCurrentItem", "C:\\scan\\me");
    // While another thread holds the lock, GetOption waits for it.
    EnterCriticalSection(&engine->currentItemLock);
    // The holder itself may use the variable, and other variables stay free.
    engine->SetOption("StatsCurrentItem", "C:\\held");
    EXPECT_EQ("C:\\held", engine->GetOption("StatsCurrentItem"));
    struct Other {
        _DunmarelEngine* engine;
        std::string seen;
    } other{engine, ""};
    const KernelHandle otherThread(bridge::CreateWorkerThread(
        [](void* p) -> unsigned {
            auto* o = static_cast<Other*>(p);
            o->engine->SetOption("OptDeepScan", "1");
            o->seen = o->engine->GetOption("OptDeepScan");
            return 0;
        },
        &other));
    ASSERT_TRUE(otherThread);
    qv::testing::JoinOrEnd(otherThread.get(), "the thread");
    EXPECT_EQ("1", other.seen);
    struct Reader {
        _DunmarelEngine* engine;
        std::string seen;
    } reader{engine, ""};
    const KernelHandle thread(bridge::CreateWorkerThread(
        [](void* p) -> unsigned {
            auto* r = static_cast<Reader*>(p);
            r->seen = r->engine->GetOption("StatsCurrentItem");
            return 0;
        },
        &reader));
    ASSERT_TRUE(thread);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread.get(), 200));
    engine->vars.StatsCurrentItem = "C:\\changed";
    LeaveCriticalSection(&engine->currentItemLock);
    qv::testing::JoinOrEnd(thread.get(), "the thread");
    EXPECT_EQ("C:\\changed", reader.seen);
    DestroyEngine(engine);
}

unsigned RunUntilStopped(void* p) {
    auto* family = static_cast<EngineThreadFamily*>(p);
    // Bounded, so a family that never asks its threads to stop fails the test instead of hanging it.
    for (int waited = 0; !family->StopRequested() && waited < 60000; waited += 5) Sleep(5);
    return 0;
}

TEST_F(EngineCore, AThreadFamilyStopsByItsFlag) {
    EngineThreadFamily family;
    family.Attach(host.get());
    const KernelHandle thread(family.Start(&RunUntilStopped, &family));
    ASSERT_TRUE(thread);
    EXPECT_EQ(1, family.Count());
    EXPECT_EQ(1, host->GetThreadCount()) << "a family thread is a bridge thread";
    family.StopAndWait();
    EXPECT_EQ(0, family.Count());
    qv::testing::JoinOrEnd(thread.get(), "the thread");
    SetLastError(0);
    EXPECT_FALSE(family.Start(&RunUntilStopped, &family)) << "a stopped family starts nothing";
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), GetLastError());
}

TEST_F(EngineCore, AThreadFamilyEndsWhenItsBridgeCloses) {
    EngineThreadFamily family;
    family.Attach(host.get());
    const KernelHandle thread(family.Start(&RunUntilStopped, &family));
    ASSERT_TRUE(thread);
    host.reset();  // waits for the family's thread, which sees the closing flag
    EXPECT_EQ(0, family.Count());
    qv::testing::JoinOrEnd(thread.get(), "the thread");
}

TEST_F(EngineCore, CommandsRefuseAMissingEngine) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateCommand(interp, "GetOption", EngineCommandProcedure("GetOption"), nullptr, nullptr);
    EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(interp, "GetOption x", 0, 0));
    Tcl_DeleteInterp(interp);
}

// A body that records that it ran, and throws what its first word asks for.
bool bodyRan = false;
int ProbeBody(_DunmarelEngine&, Tcl_Interp* interp, int argc, const char* argv[]) {
    bodyRan = true;
    const std::string how = argc > 1 ? argv[1] : "";
    if (how == "std") throw std::runtime_error("the disk went away");
    if (how == "other") throw 42;
    SetTclResult(interp, "ran");
    return TCL_OK;
}

TEST_F(EngineCore, TheTableRowChecksWordCountsAndKeepsExceptionsInside) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    std::unique_ptr<_DunmarelEngine, void (*)(_DunmarelEngine*)> engine(CreateEngine(nullptr),
                                                                        &DestroyEngine);
    ASSERT_NE(nullptr, engine);
    const EngineCommandRow usage{"probe", &ProbeBody, Words::Between(1, 2), "Should be: probe [how]"};
    const EngineCommandRow gaps{"probe", &ProbeBody, Words::OneOf({2, 4}), "Should be: probe how [a b]"};
    const EngineCommandRow named{"probe", &ProbeBody, Words::Exactly(2), " {how}",
                                 WrongCount::kUsageAfterName};
    const EngineCommandRow bare{"probe", &ProbeBody, Words::Exactly(2), nullptr, WrongCount::kErrorOnly};
    const EngineCommandRow zero{"probe", &ProbeBody, Words::Exactly(2), nullptr, WrongCount::kAnswerZero};
    const EngineCommandRow any{"probe", &ProbeBody, Words::Any(), nullptr};
    struct Case {
        const EngineCommandRow* row;
        std::vector<const char*> words;
        int code;
        const char* result;
        bool ran;
    } cases[] = {
        {&usage, {"probe"}, TCL_OK, "ran", true},
        {&usage, {"probe", "a", "b"}, TCL_ERROR, "Should be: probe [how]", false},
        {&gaps, {"probe", "a", "b"}, TCL_ERROR, "Should be: probe how [a b]", false},
        {&gaps, {"probe", "a", "b", "c"}, TCL_OK, "ran", true},
        {&named, {"::ns::probe"}, TCL_ERROR, "Should be: ::ns::probe {how}", false},
        {&bare, {"probe"}, TCL_ERROR, "", false},
        {&zero, {"probe", "a", "b"}, TCL_OK, "0", false},
        {&usage, {"probe", "std"}, TCL_ERROR, "the disk went away", true},
        {&usage, {"probe", "other"}, TCL_ERROR, "internal error in probe", true},
    };
    for (const Case& c : cases) {
        bodyRan = false;
        Tcl_SetResult(interp, const_cast<char*>(""), TCL_STATIC);
        std::vector<const char*> words = c.words;
        const int code =
            RunEngineCommand(*c.row, engine.get(), interp, static_cast<int>(words.size()), words.data());
        const std::string call = std::string(words[0]) + " with " + std::to_string(words.size()) + " words";
        EXPECT_EQ(c.code, code) << call;
        EXPECT_EQ(c.result, std::string(Tcl_GetStringResult(interp))) << call;
        EXPECT_EQ(c.ran, bodyRan) << call;
    }
    std::vector<const char*> many(40, "w");
    EXPECT_EQ(TCL_OK, RunEngineCommand(any, engine.get(), interp, 40, many.data()));
    EXPECT_EQ(TCL_ERROR, RunEngineCommand(usage, engine.get(), interp, 40, many.data()));
    Tcl_DeleteInterp(interp);
}

}  // namespace
}  // namespace qv::engine
