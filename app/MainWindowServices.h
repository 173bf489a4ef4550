// What the main window asks of the parts of the program that live outside it:
// the saved results and the ignore list, the log purge, the component set-up, the database update
// check, the log-analysis results and the upload after a scan. Each operation
// here is the program's default; a part that is not built yet answers as a
// program without it would (nothing saved) and says so in the log. Tests
// install their own services.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/Components.h"
#include "app/LogAnalysis.h"
#include "common/Handle.h"

class CQuellivarnoApp;

namespace qv::app {

class MainWindowServices {
  public:
    virtual ~MainWindowServices() = default;

    // Loads the saved scan results (into the result list) and the ignore list
    // (into the engine) at start-up (app/SavedFiles.h).
    virtual void LoadSavedResults(CQuellivarnoApp& app);
    virtual void LoadIgnoreList(CQuellivarnoApp& app);
    // Saves the result list after a scan, and the engine's ignore list after
    // items were added to it.
    virtual void SaveScanResults(CQuellivarnoApp& app);
    virtual void SaveIgnoreList(CQuellivarnoApp& app);
    // Deletes the log files older than ten hours.
    virtual void PurgeOldLogs(CQuellivarnoApp& app);
    // The component set-up (filter driver, firewall, browser helper, Firefox
    // extension, the sample-upload question; app/Components.h), which the
    // settings page runs each time it loads its values and the quarantine run
    // before it removes anything.
    virtual void CheckComponents(CQuellivarnoApp& app);
    // The set-up CheckComponents runs (its driver part once per run); tests
    // give one that reads a machine of their own.
    void SetComponentSetup(std::unique_ptr<ComponentSetup> setup) { m_components = std::move(setup); }
    // The database update check in `mode` (3 download, 1 ask, 0 no check),
    // with prompts or not (app/DatabaseUpdate.h); true when a database is
    // loaded afterwards (the one before, or the one it downloaded).
    virtual bool CheckForUpdates(CQuellivarnoApp& app, int mode, bool prompts);
    // Starts reading saved log-analysis results (app/LogAnalysis.h) off the
    // window's thread; true when there is a clean script to read. The results
    // come with kLogAnalysisDoneMessage (kCleanScriptRead) to `window`, which
    // then shows them on the scan page.
    virtual bool StartLoadingLogAnalysisResults(CQuellivarnoApp& app, HWND window);
    // Starts the download of the log analysis `id`; it posts
    // kLogAnalysisDoneMessage to `window` when it has finished.
    virtual void StartLogAnalysisDownload(CQuellivarnoApp& app, HWND window, const std::string& id);
    // kLogAnalysisDoneMessage arrived.
    virtual void OnLogAnalysisDone(CQuellivarnoApp& app, WPARAM wParam, LPARAM lParam);
    // Starts the upload worker that runs after every scan (an engine worker
    // thread; it decides whether to upload). Returns the thread's owner, an
    // empty one with the cause as last error.
    virtual qv::KernelHandle StartPostScanUpload(CQuellivarnoApp& app);

    // --- after a quarantine run ---
    // Deletes the saved scan results, and the loaded results of a log analysis
    // ("cs.ref"; the clean-script flag is cleared): the findings they hold are
    // gone from the program.
    virtual void ClearSavedResults(CQuellivarnoApp& app);
    // Posts the scan-results report ("rs.dat") and deletes it whatever the post
    // gave, on a thread of its own that the program waits for at its end.
    virtual void PostScanReport(CQuellivarnoApp& app);

  private:
    std::unique_ptr<ComponentSetup> m_components = std::make_unique<ComponentSetup>();
    // The log analysis's results page is offered once per run; clean scripts
    // read on workers wait in its mailbox.
    LogAnalysisRun m_logAnalysis;
};

}  // namespace qv::app
