// The deep scan's file checks, several files at a time.
//
// The walk hands each candidate file to Submit and goes on listing; worker threads
// open the file (once), read it (once) and hand every byte both to the MD5 digest
// and to the byte-pattern engine. The outcomes come back to the walk's own thread,
// in the order the files were submitted, through the handler: the walk reports them
// there, in its interpreter, exactly as if it had checked each file itself before
// listing the next. At most a few files per worker are in flight, so the walk never
// runs far ahead of its reports.
//
// A file is read no further than the size the walk listed for it, and only when it
// is a file on a disk (a device or pipe behind a file's name may never end). The
// stop flag is read between reads: a stop ends the check of a large file in its
// middle, and the file is then passed over.
//
// Each worker keeps its read buffer and pattern-scan state (ScanContext) from one
// file to the next, so a scan of many files takes no fresh memory per file. The
// threads meet through a slim reader/writer lock and condition variables, which
// the system keeps in the process (no kernel object per wait), and wake each other
// only when one is waiting.
//
//   walk:    a.exe  b.txt  c.dll  d.exe ...        (Submit, in this order)
//   workers: [a.exe] [c.dll]                       (checked at the same time)
//            [b.txt] [d.exe]
//   handler: a.exe, b.txt, c.dll, d.exe            (always in the order submitted)
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan/PatternEngine.h"

namespace qv::engine {

class CheckPipeline {
  public:
    struct Job {
        std::string path;           // the name the file is reported by
        std::wstring openPath;      // the name it is opened by
        std::uint64_t size = 0;     // from the directory search
        bool programsOnly = false;  // check it only when it is a program
    };
    struct Outcome {
        bool checked = false;       // false: not opened, not a file on a disk, not a program, or
                                    // stopped (passed over silently)
        std::string error;          // a failure while reading, for the log; no digest then
        std::string digest;         // MD5, 32 lower-case hexadecimal digits
        std::int64_t pattern = -1;  // the byte definition's record, or -1
    };
    using Handler = std::function<void(const Job&, const Outcome&)>;

    // The number of workers for this machine: one per processor, at most kMaxWorkers.
    static unsigned DefaultWorkers();
    static constexpr unsigned kMaxWorkers = 4;
    // Files in flight per worker. When the queue is full the walk waits for the
    // oldest; by then several behind it are done too, and one wake-up hands them all
    // over (each wake-up of a thread is a round through the system).
    static constexpr unsigned kFilesPerWorker = 8;

    // patterns may be null: the files are then only digested. stop (may be null)
    // must outlive the pipeline.
    CheckPipeline(std::shared_ptr<const qv::scan::PatternEngine> patterns, unsigned workers, Handler handler,
                  const std::atomic<int>* stop = nullptr);
    CheckPipeline(const CheckPipeline&) = delete;
    CheckPipeline& operator=(const CheckPipeline&) = delete;
    // Stops the workers; files not yet handed to the handler are dropped.
    ~CheckPipeline();

    // Queues a file; first hands every finished file at the head of the queue to the
    // handler, and waits for the oldest when the queue is full.
    void Submit(Job job);
    // Waits for every queued file and hands each to the handler.
    void Finish();
    // Forgets the queued files no worker has started (after a stop: what is left is
    // then only the few being read).
    void DropUnstarted();

    // One file's checks, as a worker runs them (the context's stop flag is read
    // between reads).
    static Outcome Check(const qv::scan::PatternEngine* patterns, const Job& job,
                         qv::scan::ScanContext& context);

  private:
    struct Slot {
        Job job;
        Outcome outcome;
        bool started = false;
        bool done = false;
    };
    void Work();
    // Hands finished files at the head to the handler; with `wait`, waits for the head
    // first. Called on the submitting thread only.
    void Deliver(bool wait);

    std::shared_ptr<const qv::scan::PatternEngine> patterns_;
    Handler handler_;
    const std::atomic<int>* stop_;
    std::size_t capacity_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE workReady_ = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE slotDone_ = CONDITION_VARIABLE_INIT;
    std::deque<std::shared_ptr<Slot>> queue_;
    std::size_t unstarted_ = 0;      // queued files no worker has taken yet
    unsigned idleWorkers_ = 0;       // workers waiting for a file
    bool submitterWaiting_ = false;  // the submitting thread waits for the head
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qv::engine
