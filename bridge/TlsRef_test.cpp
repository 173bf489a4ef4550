// Per-thread values and the thread start: which value each thread sees, when cells
// are freed, and that thread handles stay usable by their callers.
#include "bridge/TlsRef.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <stdexcept>

#include "bridge/ThreadStart.h"
#include "common/Handle.h"
#include "common/testing/Join.h"
#include "framework/testing/LogCapture.h"

namespace qv::bridge {
namespace {

// Runs `body` on a thread started through the trampoline and waits for it.
template <class Body>
unsigned RunOnWorker(Body body) {
    struct Call {
        Body* body;
        static unsigned Run(void* self) { return (*static_cast<Call*>(self)->body)(); }
    } call{&body};
    const KernelHandle thread(CreateWorkerThread(&Call::Run, &call));
    EXPECT_TRUE(thread);
    if (!thread) return ~0u;
    qv::testing::JoinOrEnd(thread.get(), "the thread");
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    return code;
}

// Runs `body` on a plain thread that neither loaded the module nor came through
// the trampoline.
template <class Body>
void RunOnForeignThread(Body body) {
    struct Call {
        Body* body;
        static DWORD WINAPI Run(void* self) {
            (*static_cast<Call*>(self)->body)();
            return 0;
        }
    } call{&body};
    const KernelHandle thread(CreateThread(nullptr, 0, &Call::Run, &call, 0, nullptr));
    ASSERT_TRUE(thread);
    qv::testing::JoinOrEnd(thread.get(), "the thread");
}

int g_a = 1, g_b = 2;

TEST(TlsRef, WorkerReadsTheCreatorsValueUntilItSetsItsOwn) {
    CTlsRef<int*> ref;
    ref.Set(&g_a);
    const size_t cellsBefore = ThreadCellCount();
    RunOnWorker([&] {
        EXPECT_EQ(&g_a, ref.Get());
        EXPECT_FALSE(ref.HasOwnValue());
        ref.Set(&g_b);
        EXPECT_EQ(&g_b, ref.Get());
        EXPECT_EQ(cellsBefore + 1, ThreadCellCount());
        return 0u;
    });
    EXPECT_EQ(&g_a, ref.Get());
    EXPECT_EQ(cellsBefore, ThreadCellCount()) << "the worker's cell goes with the worker";
}

TEST(TlsRef, SettingZeroGivesAThreadAnEmptyValueOfItsOwn) {
    CTlsRef<int*> ref;
    ref.Set(&g_a);
    RunOnWorker([&] {
        ref.Set(nullptr);
        EXPECT_EQ(nullptr, ref.Get());
        EXPECT_TRUE(ref.HasOwnValue());
        return 0u;
    });
    EXPECT_EQ(&g_a, ref.Get());
}

TEST(TlsRef, WritingThroughGetOnAnotherThreadChangesTheCreatorsValue) {
    CTlsRef<int*> ref;
    RunOnWorker([&] {
        ref.Get() = &g_b;
        return 0u;
    });
    EXPECT_EQ(&g_b, ref.Get());
}

TEST(TlsRef, TwoRefsOnOneThreadHaveSeparateCells) {
    const size_t before = ThreadCellCount();
    CTlsRef<int*> first;
    CTlsRef<int*> second;
    EXPECT_EQ(before + 2, ThreadCellCount());
    first.Set(&g_a);
    second.Set(&g_b);
    EXPECT_EQ(&g_a, first.Get());
    EXPECT_EQ(&g_b, second.Get());
}

TEST(TlsRef, DestroyingARefFreesItsSlotButNoCell) {
    const size_t before = ThreadCellCount();
    { CTlsRef<int*> ref; }
    EXPECT_EQ(before + 1, ThreadCellCount()) << "the cell stays in this thread's list";
}

TEST(TlsRef, AForeignThreadGetsAListOnFirstUseFreedWhenItEnds) {
    CTlsRef<int*> ref;
    ref.Set(&g_a);
    const size_t before = ThreadCellCount();
    RunOnForeignThread([&] {
        EXPECT_EQ(&g_a, ref.Get());
        ref.Set(&g_b);
        EXPECT_EQ(&g_b, ref.Get());
        CTlsRef<int*> own;  // made on this thread: the creator is this thread
        own.Set(&g_a);
        EXPECT_EQ(before + 2, ThreadCellCount());
    });
    EXPECT_EQ(before, ThreadCellCount());
    EXPECT_EQ(&g_a, ref.Get());
}

TEST(ThreadStart, RunsTheProcedureWithItsParameterAndCom) {
    struct Seen {
        void* parameter = nullptr;
        HRESULT again = E_FAIL;
    } seen;
    KernelHandle thread(CreateWorkerThread(
        [](void* p) -> unsigned {
            auto* s = static_cast<Seen*>(p);
            s->parameter = p;
            s->again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // already initialised
            if (SUCCEEDED(s->again)) CoUninitialize();
            return 42;
        },
        &seen));
    ASSERT_TRUE(thread);
    qv::testing::JoinOrEnd(thread.get(), "the thread");
    // The handle is the caller's: still valid after the thread has ended.
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(42u, code);
    EXPECT_EQ(&seen, seen.parameter);
    EXPECT_EQ(S_FALSE, seen.again);
    EXPECT_TRUE(thread.close());
}

TEST(ThreadStart, AnExceptionEndsTheThreadWithItsCodeIsLoggedAndFreesItsCells) {
    qv::testing::LogCapture log;
    CTlsRef<int*> ref;
    const size_t before = ThreadCellCount();
    struct Arg {
        CTlsRef<int*>* ref;
    } arg{&ref};
    const KernelHandle thread(CreateWorkerThread(
        [](void* p) -> unsigned {
            static_cast<Arg*>(p)->ref->Set(&g_b);
            throw std::runtime_error("worker failed");
        },
        &arg));
    ASSERT_TRUE(thread);
    qv::testing::JoinOrEnd(thread.get(), "the thread");
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(kWorkerExceptionExitCode, code);
    EXPECT_TRUE(log.Contains("worker failed"));
    EXPECT_EQ(before, ThreadCellCount());
}

TEST(ThreadStart, ExtendedStarterGivesTheIdAndRefusesUnknownFlags) {
    DWORD id = 0;
    struct Arg {
        DWORD id = 0;
        int priority = 99;
    } arg;
    const KernelHandle thread(CreateWorkerThreadEx(
        nullptr, 256 * 1024,
        [](void* p) -> unsigned {
            static_cast<Arg*>(p)->id = GetCurrentThreadId();
            static_cast<Arg*>(p)->priority = GetThreadPriority(GetCurrentThread());
            return 0;
        },
        &arg, CREATE_SUSPENDED, &id, COINIT_MULTITHREADED));
    ASSERT_TRUE(thread);
    EXPECT_NE(0u, id);
    ResumeThread(thread.get());
    qv::testing::JoinOrEnd(thread.get(), "the thread");
    EXPECT_EQ(id, arg.id);
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, arg.priority);

    SetLastError(0);
    EXPECT_FALSE(CreateWorkerThreadEx(
        nullptr, 0, [](void*) -> unsigned { return 0; }, nullptr, static_cast<DWORD>(-15), nullptr,
        COINIT_APARTMENTTHREADED));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
}  // namespace qv::bridge
