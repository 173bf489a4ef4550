// Waits of tests for a thread of their own to end. Such a thread
// uses what the test gave it (locals of the test), so a test that stopped
// waiting for it could not go on safely: when it has not ended after a limit
// generous for a loaded two-core machine, the test program ends at once with
// a message that names the test and what it waited for, instead of waiting
// until the test runner's time-out ends it without a word.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace qv::testing {

inline constexpr DWORD kJoinLimitMs = 120000;

// Waits until `thread` has ended; ends the program
// (exit code 3) when it is not within `limitMs`.
inline void JoinOrEnd(HANDLE thread, const char* what, DWORD limitMs = kJoinLimitMs) {
    if (WaitForSingleObject(thread, limitMs) == WAIT_OBJECT_0) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr,
                 "\n%s%s%s: %s did not end within %lu ms; it still uses the test's data, so the "
                 "test program ends here\n",
                 test ? test->test_suite_name() : "", test ? "." : "", test ? test->name() : "a test", what,
                 static_cast<unsigned long>(limitMs));
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace qv::testing
