// CMainDlg: the program's one top-level window, a skinned, shaped multipart
// dialog that shows one page at a time, with its row of page buttons, the
// title line, the progress animation and the threat picture. The start-up
// runs it modally; the program ends when it ends.
//
// Closing it only hides it: the notification icon brings it back, and only
// the icon menu's "Shut Down", the end of the Windows session or the
// installer's quit message (0x405) end it; the quit ends it also while a
// question or progress window of the program is open (Quit). It carries the timers of the
// start-up scan, the splash, the new-version reminder and the log-analysis
// poll, and the messages of the single-instance protocol (AppMessages.h).
//
// While its visible flag is clear (a start with "boot" or "hide"), every
// attempt to show the window is suppressed until the icon, a wake-up or
// "Launch" restores it.
#pragma once

#include <windows.h>

#include <memory>

#include "app/LogAnalysis.h"
#include "app/TrayIcon.h"
#include "common/Handle.h"
#include "framework/RichEditCtrl.h"
#include "ui/MultipartDlg.h"
#include "ui/PictureEx.h"
#include "ui/SkinButton.h"
#include "ui/Splash.h"

class CHomeDlg;
class CVelkraneApp;
class ScanningProcess;

namespace qv::app {
class PageHost;
}

class CMainDlg : public CMultipartDlg {
  public:
    // Timer ids and periods.
    static constexpr UINT_PTR kStartupScanTimer = 111;
    static constexpr UINT_PTR kOpaqueTimer = 223;
    static constexpr UINT_PTR kHideSplashTimer = 224;
    static constexpr UINT_PTR kNewVersionTimer = 333;
    static constexpr UINT_PTR kLogAnalysisTimer = 888;
    // While the program quits: closes the program's dialogs that are still open.
    static constexpr UINT_PTR kQuitTimer = 405;
    static constexpr UINT kQuitPeriodMs = 100;

    // `pages`: the host of the pages it shows (the update window it opens by itself included).
    CMainDlg(CVelkraneApp& app, qv::app::PageHost& pages);
    ~CMainDlg() override;

    // Flags the initialisation reads (both on unless changed before DoModal).
    void SetLoadDatabase(bool load) { m_loadDatabase = load; }
    void SetShowSplash(bool show) { m_showSplash = show; }
    bool GetVisibleFlag() const { return m_visible; }

    // The window's own part of the page set-up: page rectangle, skin and
    // shape, controls placed, skinned and given their tool tips.
    void SetUpWindow();

    // Shows the window again (icon, wake-up, "Launch"); with results and no
    // scan running, on the scan page with the previous results.
    void RestoreWindow();
    // 0x401: shows the window and starts the scheduled scan unless one runs.
    void StartScheduledScan();
    // The icon's menu at the cursor.
    void ShowTrayMenu();
    // The closing notice: the close button's form, and the window's (WM_CLOSE).
    void CloseByButton();
    void CloseByWindow();
    // The threat picture of the application's threat level.
    void ShowThreatPicture();
    // The progress animation plays while a scan runs.
    void StartProgressAnimation();
    void StopProgressAnimation();

    CxSkinAniButton& HomeButton() { return m_home; }
    CPictureEx& ProgressAnimation() { return m_progressAnimation; }
    CPictureEx& ThreatPicture() { return m_threatPicture; }
    const CTrayIcon& TrayIcon() const { return m_trayIcon; }

    // The installer's quit (0x405): the window ends as on "Shut Down", also
    // while a question, a message box or a progress window of the program is
    // open: each is closed as its close button would (a progress window's
    // worker is cancelled), and so is each one the program opens while it
    // unwinds, until the window is gone.
    void Quit();
    bool IsQuitting() const { return m_quitting; }

    // Page 7 is held free and never shown: it is refused before any callback
    // runs. While the program quits, no page is selected.
    bool SelectPage(int index, bool forced = false) override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;
    HCURSOR OnQueryDragIcon() override { return reinterpret_cast<HCURSOR>(m_icon); }
    void OnWindowPosChanging(WINDOWPOS* pos) override;
    void OnClose() override;
    void OnEndSession(BOOL ending) override;
    void OnDestroy() override;

  private:
    class LogAnalysisSide;

    // The scan and home pages among its pages (null before they are added).
    ScanningProcess* ScanPage() const;
    CHomeDlg* HomePage() const;
    // Shows the scan page with the results kept in the result list.
    void ShowPreviousResults();
    bool CheckForUpdates(int mode, bool prompts);
    // The initialisation's steps after the pages exist; false when it ended the dialog.
    void ActOnCommandLine(bool& ended);
    bool LoadDatabase();
    void ArmTimers();
    void OnTrayIcon(UINT mouseMessage);
    void OnResultRows();
    // The saved results have been read: they fill the result list unless it has
    // changed since they were asked for (a scan, or a clean script, came first).
    void OnSavedResultsRead();
    void ShutDown();
    // F9: the developer console, or the notice why it does not open.
    void OpenDeveloperConsole();
    // Ends the program's modal windows on this thread (not the main window);
    // returns how many it ended.
    int CloseOpenDialogs();
    void Minimize();
    void MakeOpaque();
    void HideSplash();
    int UpdateModeSetting() const;

    CVelkraneApp& m_app;
    qv::app::PageHost& m_pages;
    std::unique_ptr<LogAnalysisSide> m_logAnalysis;
    unsigned long m_resultChangesAtStart = 0;  // the result list when the saved results were asked for
    CxSkinButton m_close, m_minimize, m_scan, m_quarantine, m_settings, m_ignoreList, m_help, m_update,
        m_scanMenu, m_back, m_forward;
    CxSkinAniButton m_home;
    CRichEditCtrl m_title;
    CPictureEx m_progressAnimation;
    CPictureEx m_threatPicture;
    std::unique_ptr<Splash> m_splash;
    HICON m_icon = nullptr;
    CTrayIcon m_trayIcon;
    qv::KernelHandle m_consoleThread;
    bool m_consoleRefusalShown = false;
    bool m_loadDatabase = true;
    bool m_showSplash = true;
    bool m_visible = false;
    bool m_quitting = false;
};
