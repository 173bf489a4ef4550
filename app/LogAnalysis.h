// The results of a log analysis. While the setting "logID" holds an id, the main
// window's timer 888 polls the clean-script service (CurrentServers().CleanScriptUrl)
// on a worker thread; the worker posts kLogAnalysisDoneMessage with the reply's
// status, and the main window acts on it:
//
//   200  a clean script arrived and is stored as "cs.ref": "logID" is cleared, its
//        results are loaded and shown on the scan page
//   403  the log is analysed but has no clean script: the user is offered the
//        results page once per run; polling goes on
//   404  not finished (also every status but 200, an empty body): poll again
//   -1   no reply (or "cs.ref" could not be written): poll again
//
// "cs.ref" (data folder) holds the clean script as the service sent it, byte for
// byte; it is replaced, through a temporary file, only by a status 200 reply that
// carries a script, so a poll never destroys a script that waits to be reviewed.
// It is never evaluated: its FoundResult records are read like the saved scan
// results (ciphered alike) and added to the result list; anything else in it is
// logged and skipped. What lies in it came over the network, so it is read on a
// worker thread: the window thread only puts the records read into the list.
//
//   start-up, or a script arrived      worker thread             window thread
//   StartCleanScriptRead  ---------->  ReadCleanScript
//                                      mailbox, post kCleanScriptRead --> OnCleanScriptDownloaded
//                                                                         ApplyCleanScriptReading
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ScanResult.h"
#include "common/Handle.h"
#include "common/HttpClient.h"

class CLogFile;

namespace qv::app {

class SettingsStore;

// What the log analysis's results need of the program and its main window
// (the main window's thread calls every operation).
class LogAnalysisHost {
  public:
    virtual ~LogAnalysisHost() = default;
    virtual std::string GetDataFolder() = 0;
    // The messages' caption and the requests' agent.
    virtual std::string GetProductName() = 0;
    virtual CLogFile* GetLog() = 0;
    // "logID" and "email".
    virtual SettingsStore& Settings() = 0;
    // The result list: emptied, then filled as the engine's FoundResult fills it.
    virtual void ClearResults() = 0;
    virtual void AddResult(const ScanResult& result) = 0;
    virtual std::size_t GetResultCount() = 0;
    // The result list holds cs.ref's results (the quarantine run deletes it).
    virtual void SetCleanScriptLoaded() = 0;
    // A thread the program waits for when it ends.
    virtual void KeepThread(qv::KernelHandle thread) = 0;

    // --- the main window ---
    // The owner of the messages and the window the workers post to (null while there is none).
    virtual HWND GetMainWindow() = 0;
    // Shows the main window again (as its notification icon does).
    virtual void RestoreMainWindow() = 0;
    // Polls again after `delayMs`.
    virtual void PollAgain(UINT delayMs) = 0;
    // The scan page shows the result list.
    virtual void ShowResults() = 0;
};

// The statuses of a clean-script request (the wParam of kLogAnalysisDoneMessage).
enum CleanScriptStatus : int {
    kCleanScriptArrived = 200,
    kLogAnalysedWithoutScript = 403,
    kAnalysisNotFinished = 404,
    kCleanScriptRequestFailed = -1,
    // Not a reply: a worker has read "cs.ref" and left the reading in the mailbox.
    kCleanScriptRead = 1,
};

// Why "cs.ref" is read: at start-up, or because a script has just arrived.
enum class CleanScriptOrigin { Startup, Arrival };

// What reading "cs.ref" gave.
struct CleanScriptReading {
    bool exists = false;  // there was a "cs.ref"
    bool read = false;    // it was read whole and deciphered
    std::vector<ScanResult> results;
};

// Readings on their way from the reading threads to the window thread.
class CleanScriptMailbox {
  public:
    void Put(CleanScriptOrigin origin, CleanScriptReading reading);
    // The oldest reading; false when there is none.
    bool Take(CleanScriptOrigin& origin, CleanScriptReading& reading);

  private:
    std::mutex lock_;
    std::deque<std::pair<CleanScriptOrigin, CleanScriptReading>> readings_;
};

// The log analysis of one run of the program: the "results page offered" flag
// and the mailbox of the readings.
struct LogAnalysisRun {
    bool resultsPageOffered = false;
    std::shared_ptr<CleanScriptMailbox> mailbox = std::make_shared<CleanScriptMailbox>();
};

inline constexpr char kCleanScriptName[] = "cs.ref";
// The longest clean script taken from the service.
constexpr uint64_t kCleanScriptLimit = 16u * 1024u * 1024u;
// Time-outs of one poll (the program waits for it when it ends).
constexpr uint32_t kCleanScriptTimeoutMs = 5000;
constexpr uint32_t kCleanScriptDeadlineMs = 8000;

// Asks the service for the clean script of `logId` and returns the status above.
// Side effects: "cs.ref" in `dataFolder` is replaced when the status is 200.
int DownloadCleanScript(const std::string& logId, const std::string& dataFolder, const std::string& agent,
                        CLogFile* log, const qv::net::StopCheck& stop);

// Starts the poll's worker thread (kept by the host, which waits for it when
// the program ends); it posts kLogAnalysisDoneMessage to `window`. False when
// no thread could be started.
bool StartCleanScriptDownload(LogAnalysisHost& host, HWND window, const std::string& logId);

// Reads "cs.ref" of `dataFolder` (on any thread; nothing is evaluated). Records
// that are not plain FoundResult calls are logged and skipped.
CleanScriptReading ReadCleanScript(const std::string& dataFolder, CLogFile* log);

// Puts a reading into the result list (window thread): the list is emptied when
// there was a "cs.ref", then each result is added as FoundResult adds one. False
// when the file was missing, unreadable or not deciphered; true otherwise. When
// it yields no result, the user is told so and "cs.ref" is deleted; otherwise the
// clean-script flag is set.
bool ApplyCleanScriptReading(LogAnalysisHost& host, CleanScriptReading reading);

// Reads "cs.ref" on a worker thread (kept by the host) that leaves the
// reading in `run`'s mailbox and posts kLogAnalysisDoneMessage with
// kCleanScriptRead to `window`. False when there is no "cs.ref" (at start-up)
// or no thread could be started.
bool StartCleanScriptRead(LogAnalysisHost& host, HWND window, CleanScriptOrigin origin, LogAnalysisRun& run);

// kLogAnalysisDoneMessage with `status`, in the run `run`.
void OnCleanScriptDownloaded(LogAnalysisHost& host, int status, LogAnalysisRun& run);

}  // namespace qv::app
