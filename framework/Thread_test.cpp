#include "framework/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using qv::framework::KernelHandle;

struct Sender {
    HWND target = nullptr;
    KernelHandle go{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<LRESULT> answer{-1};
};

// The thread waits for its go, then sends to a window of the waiting thread
// and ends: only a wait that serves sent messages sees it end.
DWORD WINAPI SendThenEnd(void* parameter) {
    auto* sender = static_cast<Sender*>(parameter);
    WaitForSingleObject(sender->go.get(), 60000);
    sender->answer = SendMessageA(sender->target, WM_GETTEXTLENGTH, 0, 0);
    return 0;
}

TEST(WaitServingSentMessages, ServesWhatTheThreadSendsAndStopsAtItsLimit) {
    HWND window = CreateWindowA("STATIC", "four", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Sender sender;
    sender.target = window;
    KernelHandle thread(CreateThread(nullptr, 0, &SendThenEnd, &sender, 0, nullptr));
    ASSERT_TRUE(thread);
    // Still waiting for its go: the limit ends the wait.
    EXPECT_FALSE(qv::framework::WaitServingSentMessages(thread.get(), 50));
    SetEvent(sender.go.get());
    // The limit only keeps a broken wait from hanging the test.
    EXPECT_TRUE(qv::framework::WaitServingSentMessages(thread.get(), 60000));
    EXPECT_EQ(sender.answer.load(), 4);
    // A posted message stays queued for the loop that comes next.
    PostMessageA(window, WM_USER + 5, 0, 0);
    EXPECT_TRUE(qv::framework::WaitServingSentMessages(thread.get(), 0));
    MSG message{};
    EXPECT_TRUE(PeekMessageA(&message, window, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    DestroyWindow(window);
}

}  // namespace
