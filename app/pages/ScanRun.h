// ScanRun: the worker of one scan. It runs as an engine worker thread (the
// engine client starts it with an interpreter or pipe of its own), hands the
// scan settings to the engine and evaluates "PreScan;", "StartScan;" (unless a
// stop was asked for before) and "PostScan;", then posts
// kScanFinishedMessage (app/AppMessages.h) to the page's window, with the
// run's number as lParam, as its last act.
//
// The worker never touches a window object: it only posts to the page's
// window. The run owns the worker's handle; at most one worker is kept, and
// waiting for it serves the messages other threads send meanwhile, so the
// page never waits on a worker that waits on it.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/Handle.h"

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// An engine option and the value the scan hands it.
using ScanOptionValue = std::pair<const char*, int>;

class ScanRun {
  public:
    // How long a stopped worker may take to end.
    static constexpr DWORD kStopLimitMs = 30000;

    ScanRun();
    ~ScanRun();
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    // Starts a worker that scans with `options` and reports to `page`. True
    // when it started; false (nothing runs) with the cause as last error.
    bool Start(qv::bridge::IKYR& engine, HWND page, std::vector<ScanOptionValue> options);
    // True while the worker's thread has not ended.
    bool IsRunning() const;
    // True when the finished message's `number` is this run's (not an earlier one's).
    bool IsFinishOf(LPARAM number) const;
    // A stop asked for before the engine's scan began keeps it from starting.
    void RequestStop();
    // Waits for the worker, serving sent messages; false when it did not end
    // within `limitMs`. True when there is none.
    bool Wait(DWORD limitMs) const;
    // Forgets the worker and closes its handle (a finished message it posts
    // after this is not this run's any more).
    void Close();

  private:
    struct Job;
    static unsigned Worker(void* parameter);

    qv::KernelHandle m_worker;
    std::shared_ptr<Job> m_job;
};

}  // namespace qv::app
