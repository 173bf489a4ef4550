// QuarantineRun: removes the findings the user checked in the scan page's
// results tree. The program removes nothing itself: it names a new package
// folder for the engine ("Quarantine\<day-month-year-hour-minute-second>" in
// the data folder), and a worker behind a progress dialog evaluates the
// removal command the engine stored with each checked finding, between
// "PreQuarantine;" and "PostQuarantine;". The engine saves each object into
// the package and answers 1 (removed) or 0 (it needs Windows restarted).
//
//   main thread                              worker (the engine client's thread)
//   ---------------------------------------  -----------------------------------
//   snapshot of the checked findings
//   package folder -> DirCurrentQuarantine
//   component set-up (app/Components.h)
//   progress dialog, modally ............... "PreQuarantine;"
//                                            each removal command, until Cancel
//                                            "PostQuarantine;"  -> Finish(removed)
//   result list, tree, statistics and saved results emptied
//   "NumberQuarantine", "TotalRemove" += removed; home page refreshed; "LSPFix"
//   restart question (when a removal needs it) -> RunOnceEx entry -> restart
//   or the count message
//
// The worker reads only its snapshot and touches no window but the dialog's
// (through its posting operations); everything that asks the user or changes
// the program's lists happens on the main thread after the dialog has closed.
// The snapshot and the worker's answers are a job the worker holds: a worker
// still in a removal when the dialog gave up on it (the dialog's stop limit)
// goes on with its own job, and the run changes nothing of the program's
// lists, counters or saved results, since the findings are not gone yet.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLogFile;
class ProgressReport;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

class PageHost;

// One checked finding as the results tree showed it when the run began.
struct CheckedFinding {
    int resultIndex = -1;  // in the application's result list
    std::string removal;   // the removal command the engine stored with it
};

}  // namespace qv::app

class QuarantineRun {
  public:
    struct Outcome {
        INT_PTR dialogResult = 0;  // below 0: the worker could not start, nothing was done
        int checked = 0;           // findings handed to the run
        int removed = 0;           // removal commands that answered non-zero
        int handled = 0;           // removal commands evaluated (the rest were cancelled)
        int refused = 0;           // removals the engine refused (an error naming "refused"): unchanged
        bool cancelled = false;
        bool needsRestart = false;        // a removal answered 0
        bool restartPending = false;      // the user agreed and the RunOnceEx entry is there
        bool workerStillRunning = false;  // let go by the dialog: nothing was cleared or counted
    };

    explicit QuarantineRun(qv::app::PageHost& host);

    // Runs when the findings are gone from the result list, on the main
    // thread: the scan page empties its tree, its index and its statistics.
    void SetClearFindings(std::function<void()> clear) { m_clearFindings = std::move(clear); }

    // The whole run, on the main thread (see the top of this file). With a
    // restart agreed, Windows is restarted and the program ends.
    Outcome Run(std::vector<qv::app::CheckedFinding> checked);

    // The package folder's name for a local time: "%d-%m-20%y-%H-%M-%S".
    static std::string PackageFolderName(const SYSTEMTIME& time);

  private:
    // What the worker reads and writes, held by the worker and the run.
    struct Job {
        qv::bridge::IKYR* engine = nullptr;
        CLogFile* log = nullptr;
        std::vector<qv::app::CheckedFinding> checked;
        // Written by the worker before it finishes the dialog, read after DoModal.
        std::atomic<int> removed{0};
        std::atomic<int> handled{0};
        std::atomic<int> refused{0};
        std::atomic<bool> needsRestart{false};
        std::atomic<bool> cancelled{false};
    };
    static DWORD QuarantineWorker(Job& job, ProgressReport& progress);
    static int RemoveCheckedResults(Job& job, ProgressReport& progress);
    // Asks for the restart; true when the user agreed and the engine wrote the
    // RunOnceEx entry ("1"). `runOnceFailed`: agreed, but the entry was not written.
    bool OfferRestart(bool& runOnceFailed);
    void Log(const char* text) const;
    int EngineOption(const char* name) const;

    qv::app::PageHost& m_host;
    // What the worker uses, taken from the host on the main thread.
    qv::bridge::IKYR* m_engine = nullptr;
    CLogFile* m_log = nullptr;
    std::function<void()> m_clearFindings;
};
