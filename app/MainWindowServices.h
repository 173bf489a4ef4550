// What the main window and the pages ask of the parts of the program that
// live outside them: the saved results and the ignore list, the log purge,
// the component set-up, the database update check, the log-analysis results,
// the upload after a scan and the report after a quarantine run. Each
// operation takes what it works with; tests install services of their own
// that record the calls.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Components.h"
#include "app/LogAnalysis.h"
#include "app/ScanResult.h"
#include "common/Handle.h"

class CLogFile;
class CProductInfo;
class UploadSettings;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

class SettingsStore;
struct UpdateContext;

class MainWindowServices {
  public:
    virtual ~MainWindowServices() = default;

    // Starts reading the saved scan results of `dataFolder` at start-up
    // (app/SavedFiles.h) on a thread of its own, which it leaves in `reader` (the
    // program waits for it when it ends): a hostile file must not hold the window.
    // The thread posts kSavedResultsReadMessage to `window` when it has read them;
    // the window takes them with TakeSavedResults. False when there is no file to
    // read or no thread could be started.
    virtual bool LoadSavedResults(const std::string& dataFolder, CLogFile* log, HWND window,
                                  qv::KernelHandle& reader);
    // The saved results read, in order, once; false when none has been read (yet).
    virtual bool TakeSavedResults(std::vector<ScanResult>& results);
    // The saved results on their way from their reading thread to the window.
    struct SavedResultsMailbox;
    // Adds the saved ignore list to the engine's at start-up.
    virtual void LoadIgnoreList(qv::bridge::IKYR* engine, const std::string& dataFolder, CLogFile* log);
    // Saves the results a scan page shows; without results the saved results of
    // an earlier scan are deleted.
    virtual void SaveScanResults(const std::vector<ScanResult>& results, const std::string& dataFolder,
                                 CLogFile* log);
    // Saves the engine's ignore list after items were added to it or removed.
    virtual void SaveIgnoreList(qv::bridge::IKYR* engine, const std::string& dataFolder, CLogFile* log);
    // Deletes the log files older than ten hours.
    virtual void PurgeOldLogs(const std::string& dataFolder, CLogFile* log);
    // The component set-up (filter driver, firewall, browser helper, Firefox
    // extension, the sample-upload question; app/Components.h), which the
    // settings page runs each time it loads its values and the quarantine run
    // before it removes anything.
    virtual void CheckComponents(const ComponentContext& context);
    // The set-up CheckComponents runs (its driver part once per run); tests
    // give one that reads a machine of their own.
    void SetComponentSetup(std::unique_ptr<ComponentSetup> setup) { m_components = std::move(setup); }
    // The database update check in `mode` (3 download, 1 ask, 0 no check),
    // with prompts or not (app/DatabaseUpdate.h); true when a database is
    // loaded afterwards (the one before, or the one it downloaded).
    virtual bool CheckForUpdates(const UpdateContext& context, int mode, bool prompts);
    // Starts reading saved log-analysis results (app/LogAnalysis.h) off the
    // window's thread; true when there is a clean script to read. The results
    // come with kLogAnalysisDoneMessage (kCleanScriptRead) to `window`, which
    // then shows them on the scan page.
    virtual bool StartLoadingLogAnalysisResults(LogAnalysisHost& host, HWND window);
    // Starts the download of the log analysis `id`; it posts
    // kLogAnalysisDoneMessage to `window` when it has finished.
    virtual void StartLogAnalysisDownload(LogAnalysisHost& host, HWND window, const std::string& id);
    // kLogAnalysisDoneMessage arrived.
    virtual void OnLogAnalysisDone(LogAnalysisHost& host, WPARAM wParam, LPARAM lParam);
    // Starts the upload worker that runs after every scan (an engine worker
    // thread; it decides whether to upload). Returns its thread, or none with
    // the cause as last error.
    virtual qv::KernelHandle StartPostScanUpload(qv::bridge::IKYR* engine, CLogFile* log,
                                                 const CProductInfo& product, const std::string& dataFolder,
                                                 SettingsStore& settings);

    // --- after a quarantine run ---
    // Deletes the saved scan results, and with `cleanScriptLoaded` the loaded
    // results of a log analysis ("cs.ref"): the findings they hold are gone
    // from the program.
    virtual void ClearSavedResults(const std::string& dataFolder, bool cleanScriptLoaded);
    // Posts the scan-results report `resultIdPath` ("rs.dat") and deletes it
    // whatever the post gave, on a thread of its own, which it returns (none
    // when it could not start).
    virtual qv::KernelHandle PostScanReport(CLogFile* log, const std::string& resultIdPath);

  private:
    std::unique_ptr<ComponentSetup> m_components = std::make_unique<ComponentSetup>();
    // The log analysis's results page is offered once per run; clean scripts
    // read on workers wait in its mailbox.
    LogAnalysisRun m_logAnalysis;
    std::shared_ptr<SavedResultsMailbox> m_savedResults;
};

// The upload worker's settings (tools/upload/UploadWorker.h) in the program's
// table: uploads are agreed when "ScanUpload" is 1 (999, never asked, is no
// agreement); the hardware report is due while "postHardware" is not 0.
std::shared_ptr<UploadSettings> MakeUploadSettings(SettingsStore& settings);
// Closes every upload settings object made so far, before the store goes: a
// worker that outlived the program's wait reads nothing agreed or due and
// writes nothing from here on.
void CloseUploadSettings();

}  // namespace qv::app
