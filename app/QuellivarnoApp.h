// CQuellivarnoApp: the program's application object. Besides what
// CVelkraneApp does it owns the pages of the main window and builds them (in
// the order of their indexes, app/pages/PageHost.h), is their host and the
// tool pages' host, answers the scan button's menu, shows the three-button
// question of the rescan prompt, hears the engine's scan callbacks and puts the
// threat level's picture on the main window.
#pragma once

#include <functional>
#include <memory>

#include "app/ScanCallbacks.h"
#include "app/VelkraneApp.h"
#include "app/pages/PageHost.h"
#include "ui/MultipartDlg.h"

class CHomeDlg;
class ScanningProcess;
class ScanLocations;
class QI;
class SettingsDialog;
class HomePageManagerDialog;
class BhoDialog;
class StartupManagerDialog;
class AddRemoveDialog;
class ResBackup;
class CSchedulerDlg;
class CUpdateDlg;
class CThreatShow;
class EmptyPage;

namespace qv::app {
class AppToolHost;
}

class CQuellivarnoApp : public CVelkraneApp, public MultipartListener, public qv::app::ScanEvents {
  public:
    // The program's own: the identity record and a log file started at once.
    CQuellivarnoApp();
    // With the log given (tests).
    explicit CQuellivarnoApp(std::unique_ptr<CLogFile> log);
    ~CQuellivarnoApp() override;

    // The skin defaults of the toolkit's shared dialogs, then the start-up.
    BOOL InitInstance() override;

    int ShowSkinMessage(HWND parent, const char* text, const char* caption) override;
    void BuildMainPages(CMainDlg& mainWindow) override;
    // Unless `level` is the threat level already: the base rule, then the
    // main window shows the picture of the threat level it ends at.
    void SetThreatLevel(int level) override;
    void RegisterGuiCommands() override;
    INT_PTR RunMainWindow() override;
    void EndMainWindow() override;

    // The scan button's menu: 32774 scan now, 32775 locations, 32776 previous results.
    bool OnCommand(UINT id) override;

    // The page callback before the scan buttons: the rescan prompt.
    int RescanPrompt(int index);
    // A scan the user starts by hand is never a start-up or scheduled scan:
    // OptStartupScan and OptScheduleScan := 0.
    void ClearAutomaticScanFlags();

    // --- the engine's scan callbacks ---
    // startProgressAnimation: threat level reset, result list emptied, rs.dat
    // opened; the main window is told to play the animation and poll.
    void OnScanStarting() override;
    // stopProgressAnimation: rs.dat closed; the main window is told to stop the
    // animation and fill the bars; the upload worker starts.
    void OnScanStopping() override;
    // FoundResult: AddResult.
    void OnResultFound(const qv::app::ScanResult& result, bool restored) override;

    // The main window while it runs.
    CMainDlg* GetMainWindow() const { return m_mainWindow; }
    // The pages' host: this program and its main window.
    qv::app::PageHost& GetPageHost() { return *m_pageHost; }
    // What the component set-up works with, its questions over the main window.
    qv::app::ComponentContext ComponentContextFor();

    // --- pages ---
    CHomeDlg* GetHomePage() const { return m_home.get(); }
    ScanningProcess* GetScanPage() const { return m_scan.get(); }
    ScanLocations* GetLocationsPage() const { return m_locations.get(); }
    QI* GetQuarantinePage() const { return m_quarantine.get(); }
    SettingsDialog* GetSettingsPage() const { return m_settings.get(); }
    HomePageManagerDialog* GetHomePageManager() const { return m_homePageManager.get(); }
    BhoDialog* GetBhoPage() const { return m_bho.get(); }
    StartupManagerDialog* GetStartupPage() const { return m_startup.get(); }
    AddRemoveDialog* GetAddRemovePage() const { return m_addRemove.get(); }
    ResBackup* GetRegistryBackupPage() const { return m_registryBackup.get(); }
    CSchedulerDlg* GetSchedulerPage() const { return m_scheduler.get(); }
    CUpdateDlg* GetUpdatePage() const { return m_update.get(); }
    CThreatShow* GetThreatWindow() const { return m_threat.get(); }

    // Runs on the main window after it is made and before it runs (tests turn
    // the splash and the database off here and queue what they do inside).
    void SetMainWindowPreparation(std::function<void(CMainDlg&)> prepare) { m_prepare = std::move(prepare); }

  private:
    void CreatePages(CMainDlg& mainWindow);
    void AddPages(CMainDlg& mainWindow);
    void DeletePages();

    std::unique_ptr<CHomeDlg> m_home;
    std::unique_ptr<ScanningProcess> m_scan;
    std::unique_ptr<ScanLocations> m_locations;
    std::unique_ptr<QI> m_quarantine;
    std::unique_ptr<SettingsDialog> m_settings;
    std::unique_ptr<HomePageManagerDialog> m_homePageManager;
    std::unique_ptr<BhoDialog> m_bho;
    std::unique_ptr<StartupManagerDialog> m_startup;
    std::unique_ptr<AddRemoveDialog> m_addRemove;
    std::unique_ptr<ResBackup> m_registryBackup;
    std::unique_ptr<CSchedulerDlg> m_scheduler;
    std::unique_ptr<CUpdateDlg> m_update;
    std::unique_ptr<CThreatShow> m_threat;
    std::unique_ptr<EmptyPage> m_empty;
    std::unique_ptr<qv::app::PageHost> m_pageHost;
    std::unique_ptr<qv::app::AppToolHost> m_toolHost;
    std::function<void(CMainDlg&)> m_prepare;
    CMainDlg* m_mainWindow = nullptr;
};
