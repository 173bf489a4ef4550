// PageHost: what the pages of the main window need of the program that shows
// them: its engine client and log, the product and its folders, the settings,
// the result list, navigation by page index, the owner of their windows, the
// end of the program and the scan's activity. The windowed program implements
// it; the pages never reach into the program or its main window, and reach a
// sibling page only through the host (IsScanWorkerRunning, ShowThreat), so a
// page's test gives it a host of its own that records
// (app/testing/RecordingPageHost.h).
//
// Every operation runs on the main window's thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/ScanResult.h"
#include "app/Settings.h"

class CLogFile;
class CProductInfo;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// The pages by index: the order the main window adds them, the numbers scripts
// (SetDialog) and the page buttons use. 7 is held by a page never shown.
enum PageIndex : int {
    kHomePage = 0,
    kScanPage = 1,
    kLocationsPage = 2,
    kQuarantinePage = 3,
    kSettingsPage = 4,
    kBhoPage = 5,
    kStartupPage = 6,
    kEmptyPage = 7,
    kRegistryBackupPage = 8,
    kAddRemovePage = 9,
    kHomePageManagerPage = 10,
    kSchedulerPage = 11,
    kUpdatePage = 12,
};

class PageHost {
  public:
    virtual ~PageHost() = default;

    // --- the engine client and the log ---
    // The engine client (null while there is none).
    virtual qv::bridge::IKYR* GetEngine() = 0;
    // The program's log (may be null).
    virtual CLogFile* GetLog() = 0;

    // --- the product and its folders ---
    virtual const CProductInfo& GetProduct() = 0;
    // The caption of the pages' message boxes.
    virtual std::string GetProductName() = 0;
    // The program's own version ("1.2.3.4"), empty when it has none.
    virtual std::string GetVersionText() = 0;
    // The per-user data folder and the program's folder, without a trailing backslash.
    virtual std::string GetDataFolder() = 0;
    virtual std::string GetModuleFolder() = 0;
    // The folder where the engine keeps its state (the quarantine packages):
    // the data folder with the engine in process, the service's own with the
    // engine in the service.
    virtual std::string GetEngineDataFolder() = 0;

    // --- settings ---
    virtual SettingsStore& Settings() = 0;
    // The component set-up (app/Components.h): the settings page runs it each
    // time it loads its values, the quarantine run before it removes anything.
    virtual void CheckComponents() = 0;
    // The database update check the user asked for (app/DatabaseUpdate.h):
    // in the mode the setting "DownloadUpdates" gives a check by hand, with
    // its messages.
    virtual void CheckForUpdates() = 0;

    // --- the result list (what the engine's FoundResult filled) ---
    virtual std::vector<ScanResult> CopyResults() = 0;
    virtual std::size_t GetResultCount() = 0;
    // Empties the result list (the threat level stays).
    virtual void ClearResults() = 0;
    // The threat level goes back to none (the main window's threat picture with it).
    virtual void ResetThreatLevel() = 0;
    // Saves the result list when its results are shown; without results the
    // saved results of an earlier scan are deleted.
    virtual void SaveScanResults() = 0;
    // Deletes the saved results and the loaded results of a log analysis: the
    // findings they hold are gone from the program.
    virtual void ClearSavedResults() = 0;
    // Posts the scan-results report and deletes it, on a thread the program
    // waits for at its end.
    virtual void PostScanReport() = 0;
    // Saves the engine's ignore list after items were added or removed.
    virtual void SaveIgnoreList() = 0;

    // --- navigation ---
    // Shows page `index` (PageIndex); false when it was refused.
    virtual bool ShowPage(int index) = 0;
    // The home page reads its statistics again (soon, not at once).
    virtual void RefreshHomePage() = 0;
    // The threat information window shows the threat `result` names.
    virtual void ShowThreat(const ScanResult& result) = 0;

    // --- the owner of the pages' windows ---
    // The main window, for the pages' message boxes and dialogs (null while there is none).
    virtual HWND GetOwnerWindow() = 0;

    // --- the end of the program ---
    // The main window ends, and with it the program.
    virtual void EndProgram() = 0;
    // Restarts Windows (not forced); true when the restart was requested.
    virtual bool RestartWindows() = 0;

    // --- the scan's activity ---
    // True while the scan page's worker has not ended (a stopped scan still unwinding included).
    virtual bool IsScanWorkerRunning() = 0;
    // The scan's display ends: the main window's progress animation stops and
    // its Home button is enabled.
    virtual void EndScanActivity() = 0;
    // A scan the user starts by hand is no start-up or scheduled scan: the
    // engine's OptStartupScan and OptScheduleScan := 0 (unless a scan runs).
    virtual void ClearAutomaticScanFlags() = 0;
};

}  // namespace qv::app
