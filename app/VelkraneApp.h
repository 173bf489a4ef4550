// CVelkraneApp: the application object of the windowed program, and at the
// same time its command-line receiver. Its start-up runs the program's whole
// life:
//
//   parse the command line -> relaunch a lone "scheduled" -> log the versions
//   -> registry key and folders -> single instance -> engine client -> the
//   program's Tcl commands -> stale Run value -> folder variables -> the main
//   window, modally -> stop a running scan, Security Center report, wait for
//   the program's own threads, delete the engine client.
//
// It owns the identity record, the log, the settings store, the engine client,
// the main window's services and the result list that the engine's FoundResult
// fills. The result list, the result-id file "rs.dat" and the threat level are
// changed by the engine's callbacks on the scan worker's thread, under one
// lock; everything that changes a window is posted to the main window, whose
// thread does it (AppMessages.h).
//
// Every start-up step is a public operation of its own, and the folders, the
// engine client, the log and the single-instance name can be set before the
// steps run, so tests run the program's start-up in part or whole against a
// scratch folder and an engine of their choice (app/testing/AppHarness.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/DatabaseUpdate.h"
#include "app/MainWindowServices.h"
#include "app/ScanResult.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "bridge/IKYR.h"
#include "common/Handle.h"
#include "framework/App.h"

class CLogFile;
class CProductInfo;
class CMainDlg;

namespace qv::app {
class ProgramCommandHost;
}

class CVelkraneApp : public CApp, public CCommandLine {
  public:
    CVelkraneApp();
    ~CVelkraneApp() override;

    // The application object of the process, or null.
    static CVelkraneApp* Instance();

    // Every word arrives in the parameter list; flags and plain words alike.
    void ParseParam(const char* word, BOOL flag, BOOL last) override;
    // The start-up sequence; always false (the program ends when it returns).
    BOOL InitInstance() override;

    // --- the program's own virtual operations ---
    // A three-button skinned message box: 0 first button, 4 second, 8 third.
    virtual int ShowSkinMessage(HWND parent, const char* text, const char* caption) = 0;
    // Creates, sets up and adds the pages of the main window.
    virtual void BuildMainPages(CMainDlg& mainWindow) = 0;
    virtual int GetThreatLevel();
    // The threat level becomes the larger of itself and `level`; when that
    // changes it, the engine's IsBadEnough follows (1 for level 2, else 0).
    virtual void SetThreatLevel(int level);
    // The threat level becomes -1, then SetThreatLevel(0).
    virtual void ResetThreatLevel();
    // Registers startProgressAnimation, stopProgressAnimation and FoundResult.
    virtual void RegisterGuiCommands() = 0;
    // The main window ends, and with it the program.
    virtual void EndMainWindow() = 0;

    // The control classes of the program's templates: the common controls and
    // both rich edit versions (the first step of the start-up).
    static void InitWindowClasses();

    // --- the start-up steps, in order ---
    // A lone "scheduled" (any case) starts the program again with "scheduled
    // scan" through the launcher; true when it did (this start then ends).
    bool RelaunchIfScheduledAlone();
    // "Application Version", "Module Version", "Service Version" and a rule.
    // The versions are read from the files' version resources; no file is loaded.
    void LogVersions();
    // The registry key of the settings; the data and module folders (unless set).
    void SetUpFolders();
    // False when another instance runs: it has been woken with 0x2261, or
    // 0x401 when a parameter is "scan" in any case.
    bool ClaimSingleInstance();
    // The engine client for the module folder's "Dunmareler.dll" (named by full
    // path), in process or through the service beside it. On failure: two log
    // lines and, unless the start is "boot", "hide" or "scheduled", a message box.
    bool CreateEngine();
    // The eight commands of the program, then RegisterGuiCommands.
    void RegisterProgramCommands();
    // Deletes a Run value of the product's name under the machine's Run key.
    void RemoveStaleRunValue();
    // Sets the folder variables in the engine, reads them back and logs them.
    void PushFolderVariables();
    // The "Settings" folder, the threat level, the main window run modally;
    // returns the main window's result.
    virtual INT_PTR RunMainWindow() = 0;
    // After the main window: a running scan is stopped, UpdateProduct is sent
    // (NT family), the program's own threads are waited for, the engine client
    // is deleted and the single-instance event released.
    void Shutdown();

    // --- what the parts of the program share ---
    const std::vector<std::string>& GetParameters() const { return m_parameters; }
    // True when a parameter equals `word` (exactly, or without regard to case).
    bool HasParameter(const char* word, bool anyCase = false) const;
    CProductInfo& GetProduct() const { return *m_product; }
    std::string GetProductName() const;
    CLogFile* GetLog() const { return m_log.get(); }
    qv::bridge::IKYR* GetEngine() const { return m_engine.get(); }
    const std::string& GetDataFolder() const { return m_dataFolder; }
    const std::string& GetModuleFolder() const { return m_moduleFolder; }
    const std::string& GetVersionText() const { return m_versionText; }
    qv::app::SettingsStore& Settings() { return m_settings; }
    const qv::app::SettingsStore& Settings() const { return m_settings; }
    qv::app::MainWindowServices& Services() const { return *m_services; }
    // Installs other services (tests); null restores the program's own.
    void SetServices(std::unique_ptr<qv::app::MainWindowServices> services);
    // What the database update check works with, its messages over `owner`.
    qv::app::UpdateContext UpdateContextFor(HWND owner);
    int GetUpToDate() const { return m_upToDate; }
    void SetUpToDate(int upToDate) { m_upToDate = upToDate; }
    int GetCleanScript() const { return m_cleanScript; }
    void SetCleanScript(int cleanScript) { m_cleanScript = cleanScript; }

    // The window that receives what the callbacks post (the main window while
    // it exists). Posting without one does nothing.
    void SetNotifyWindow(HWND window) { m_notifyWindow.store(window); }
    HWND GetNotifyWindow() const { return m_notifyWindow.load(); }
    bool PostToMainWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Tells the Security Center about the product through the engine (NT family
    // only): UpdateProduct with the product name, the program's path, the
    // up-to-date flag and `running`.
    void ReportProductState(bool running);

    // Restarts (or shuts down) Windows through the launcher; see Launcher::RestartWindows.
    bool RestartWindows(bool reboot, bool force);

    // --- the result list ---
    // Adds a result unless one with the same location (without regard to case)
    // is there. Unless restored, a new definition id is written to rs.dat and
    // a row waits for the live list. Then SetThreatLevel: 1 for the category
    // "tracking cookie" (any case), 2 for any other.
    void AddResult(const qv::app::ScanResult& result, bool restored);
    // Empties the list and the rows that wait for the live list (the threat level stays).
    void ClearResults();
    // Read without the lock (the scan page's poll reads it while a worker adds).
    size_t GetResultCount() const;
    // Goes up with every change of the list (AddResult that adds, ClearResults).
    unsigned long ResultChanges() const { return m_resultChanges.load(); }
    std::vector<qv::app::ScanResult> CopyResults() const;
    // The rows that wait for the live list, oldest first; the waiting list is emptied.
    std::vector<qv::app::LiveRow> TakeLiveRows();
    // "rs.dat" in the data folder: created or truncated (the last definition id
    // is forgotten, so the first result of the new scan is written); closed.
    bool OpenResultIdFile();
    void CloseResultIdFile();
    std::string GetResultIdPath() const;

    // --- threads the program starts itself ---
    // A plain thread (a download, a report post) that Shutdown waits for.
    void KeepThread(qv::KernelHandle thread);
    // Waits up to `limitMs` in all for the kept threads and closes their handles;
    // true when every one ended (else `stillRunning`, when given, counts the rest).
    bool WaitForKeptThreads(DWORD limitMs, int* stillRunning = nullptr);
    // How long the program's end waits for the kept threads, and then for the
    // engine client's threads (kExitWaitLimitMs each unless set; tests shorten it).
    static constexpr DWORD kExitWaitLimitMs = 10000;
    void SetExitWaitLimit(DWORD limitMs) { m_exitWaitLimitMs = limitMs; }
    // True once the end gave up on a thread: what such a thread may still touch
    // (the engine client, the log and the product record it names) is left in
    // place for it, never deleted.
    bool LeftThreadsBehind() const { return m_threadsLeft; }

    // --- seams for tests ---
    void SetModuleFolder(std::string folder) { m_moduleFolder = std::move(folder); }
    void SetDataFolder(std::string folder) { m_dataFolder = std::move(folder); }
    // The name of the single-instance event (the product name unless set).
    void SetInstanceName(std::string name) { m_instanceName = std::move(name); }
    // Replaces the engine client (the old one is deleted); progress dialogs
    // start their workers through the new one.
    void SetEngine(std::unique_ptr<qv::bridge::IKYR> engine);
    // The command-line words InitInstance parses instead of the process's own.
    void SetCommandLineText(const char* text);

  protected:
    // Logs `format` with its text through the log (printf style).
    void LogLine(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The end's waits, each bounded and logged when it gives up: the kept
    // threads (unless given up on already), then the engine client's threads
    // (the client is closed: its threads are to end).
    void EndThreadsWithin();
    // Deletes the engine client, unless a thread was given up on: then it is
    // left in place for it.
    void DeleteEngine();
    bool m_threadsLeft = false;

    std::unique_ptr<CProductInfo> m_product;
    std::unique_ptr<CLogFile> m_log;

  private:
    bool IsQuietStart() const;
    DWORD m_exitWaitLimitMs = kExitWaitLimitMs;
    void ShowEngineError(const std::string& text);

    std::vector<std::string> m_parameters;
    bool m_commandLineGiven = false;
    std::string m_commandLineText;
    qv::app::ProfileSettings m_settings{*this};
    std::unique_ptr<qv::app::MainWindowServices> m_services;
    std::unique_ptr<qv::app::ProgramCommandHost> m_commandHost;
    std::unique_ptr<qv::bridge::IKYR> m_engine;
    std::string m_dataFolder;
    std::string m_moduleFolder;
    std::string m_versionText;
    std::string m_instanceName;
    int m_upToDate = 1;
    int m_cleanScript = 0;
    qv::app::SingleInstance m_instance;
    std::atomic<HWND> m_notifyWindow{nullptr};
    bool m_comInitialized = false;

    // The result list and what changes with it, under m_resultLock.
    mutable std::mutex m_resultLock;
    std::vector<qv::app::ScanResult> m_results;
    std::atomic<size_t> m_resultCount{0};  // m_results.size()
    std::atomic<unsigned long> m_resultChanges{0};
    std::unordered_set<std::string> m_locations;  // lower-cased locations of m_results
    std::vector<qv::app::LiveRow> m_liveRows;
    std::atomic<bool> m_rowsPosted{false};
    qv::CFile m_resultIds;
    std::string m_lastDefinitionId;
    int m_threatLevel = -1;

    std::mutex m_threadLock;
    std::vector<qv::KernelHandle> m_keptThreads;
};
