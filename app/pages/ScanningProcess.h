// ScanningProcess: the scan page (page 1), where a scan runs and its findings
// are reviewed.
//
// Showing the page starts a scan (BeginScan, through StartScanMessage), or
// shows the results kept in the result list when the main window set
// ShowPreviousResults. A scan runs on a worker (ScanRun.h) that hands the
// scan settings to the engine and evaluates "PreScan;", "StartScan;" and
// "PostScan;". Meanwhile the progress poll (timer 100, armed when the engine's
// startProgressAnimation reaches the main window) shows the current item, the
// counters and two bars. When the worker has ended (ScanFinishedMessage) the
// page saves the results and shows them in the results tree (ResultsTree.h).
// From the tree the user ignores the checked objects, quarantines them
// (OnQuarantineSelected, QuarantineRun.h) or opens a threat's information. Its
// questions and messages are in ScanPrompts.h.
//
// At most one worker runs: BeginScan refuses while the engine scans or the
// worker still unwinds after a stop. Destroying the page stops a running scan
// and waits for the worker.
#pragma once

#include <windows.h>

#include <richedit.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ScanResult.h"
#include "app/pages/ResultsTree.h"
#include "app/pages/ScanRun.h"
#include "framework/ImageList.h"
#include "framework/ToolTipCtrl.h"
#include "ui/MyList.h"
#include "ui/PictureEx.h"
#include "ui/ProgressEx.h"
#include "ui/SkinButton.h"
#include "ui/SubDialog.h"

namespace qv::app {
class PageHost;
}

class ScanningProcess : public CSubDialog {
  public:
    // The progress poll: its timer id and period.
    static constexpr UINT_PTR kProgressTimer = 100;
    static constexpr UINT kProgressPeriodMs = 70;
    // Posted to itself when the page is shown: BeginScan.
    static constexpr UINT kStartScanMessage = 0x2255;

    // The controls the skin shows (the others stay hidden), as bits.
    enum SkinUses : unsigned {
        kUsesActivityBar = 0x001,      // 1116
        kUsesProgressBar = 0x002,      // 1117
        kUsesStopButton = 0x004,       // 1059
        kUsesCurrentItem = 0x008,      // 1084
        kUsesLocationsButton = 0x010,  // page button 1008
        kUsesSettingsButton = 0x020,   // page button 1009
        kUsesStartupButton = 0x040,    // page button 1010
        kUsesBackButton = 0x080,       // page button 1011
        kUsesSpareButton = 0x100,      // 1083
        kUsesCheckAll = 0x200,         // 1090
        kUsesResultsHeader = 0x400,    // picture 1125
    };

    ScanningProcess(CWnd* container, qv::app::PageHost& host);
    ~ScanningProcess() override;

    // Starts a scan, or shows the results kept in the result list when
    // ShowPreviousResults is set. Does nothing while a scan runs.
    virtual void BeginScan();
    // Asks before stopping a running scan; true when the user agreed and the
    // engine was told to stop. `showResultsWhenDone`: whether the stopped scan's
    // results are shown when its worker ends.
    virtual bool ConfirmStopScan(int showResultsWhenDone);

    // The results view of the result list. Only `finishedScan` (a scan's end,
    // not earlier results shown again) counts a scan in the statistics.
    void ShowScanResults(bool finishedScan);
    // The engine's scan statistics := 0, the current item := "".
    void ResetScanStatistics();
    // True while the scan worker's thread has not ended.
    bool IsWorkerRunning() const { return m_run.IsRunning(); }

    // The results tree's index (for the quarantine run).
    const std::vector<ResultCategoryGroup>& GetResultTree() const { return m_results.Groups(); }
    VividTree& ResultsTreeControl() { return m_results.Control(); }

    bool GetShowPreviousResults() const { return m_showPreviousResults; }
    void SetShowPreviousResults(bool show) { m_showPreviousResults = show; }
    bool GetShowResultsWhenDone() const { return m_showResultsWhenDone; }

    // --- what the engine's callbacks ask of the page (on the main window's thread) ---
    // Inserts the rows into the live list (findings at the top, cookies at the
    // end) and redraws it at once.
    void AddLiveRows(const std::vector<qv::app::LiveRow>& rows);
    // startProgressAnimation: the live list is redrawn and the progress poll runs.
    void OnScanStarted();
    // stopProgressAnimation: both bars show 100.
    void OnScanEnded();
    CMyList& LiveList() { return m_liveList; }
    // 0: the overall progress (1105, shown by 1117); 1: the activity (1106, shown by 1116).
    int GetBarLevel(int which) const;
    // The bar itself: 0 the overall progress, 1 the activity (a marquee).
    CProgressEx& Bar(int which) { return which == 0 ? m_progressBar : m_activityBar; }

    // --- the main window's set-up ---
    void SetViewSkins(UINT scanView, UINT resultsView);
    void SetLiveListRect(const RECT& rect);
    void SetTreeRect(const RECT& rect);
    void SetCountRects(const RECT& scanView, const RECT& resultsView);
    // Paragraph alignments (PFA_*) of the results count in each view.
    void SetCountAlignments(WORD scanView, WORD resultsView);
    void SetSkinUses(unsigned uses) { m_uses = uses; }
    CPictureEx& ResultsPicture() { return m_resultsPicture; }
    // The tooltip of the picture that starts the quarantine run.
    CToolTipCtrl& QuarantineTip() { return m_quarantineTip; }

    // "View Threat Info" of the result `address` names (its index in decimal).
    void OnViewThreatInfo(const std::string& address);
    // The quarantine run of the checked objects (1088, 1120), once the user
    // agreed to the question that names how many.
    void OnQuarantineSelected();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    void OnTimer(UINT_PTR id) override;
    void OnClose() override;
    void OnDestroy() override;

  private:
    void OnScanFinished();
    void PollProgress();
    void ShowScanView();
    void HideScanView();
    void ShowIdleDisplay();
    void SetLevels(int progress, int activity);
    void SetCount(size_t count);
    void SetCountAlignment(WORD alignment);
    void SetCurrentItem(const std::string& text);
    void RecordFinishedScan();
    void ShowResultsView(const std::vector<qv::app::ScanResult>& results);
    void OnIgnoreSelected();
    // Tells a running worker to stop and waits for it (serving what it sends
    // meanwhile); closes its handle.
    void StopWorker();
    void ShowControl(int id, bool show);
    void MoveTo(HWND control, const RECT& rect);
    bool Uses(unsigned use) const { return (m_uses & use) != 0; }
    HWND Owner() const { return ::GetAncestor(m_hWnd, GA_ROOT); }

    qv::app::PageHost& m_host;
    qv::app::ScanRun m_run;
    qv::app::ResultsTree m_results;
    CImageList m_images;
    std::string m_lastCurrentItem;
    bool m_showResultsWhenDone = true;
    bool m_showPreviousResults = false;

    unsigned m_uses = 0;
    UINT m_scanSkin = 0;
    UINT m_resultsSkin = 0;
    RECT m_liveListRect{0, 0, 0, 0};
    RECT m_treeRect{0, 0, 0, 0};
    RECT m_scanCountRect{0, 0, 0, 0};
    RECT m_resultsCountRect{0, 0, 0, 0};
    WORD m_scanCountAlignment = PFA_RIGHT;
    WORD m_resultsCountAlignment = PFA_LEFT;

    InnerAnim m_progressLevel;  // 1105
    InnerAnim m_activityLevel;  // 1106
    CProgressEx m_activityBar;  // 1116
    CProgressEx m_progressBar;  // 1117
    CMyList m_liveList;
    CPictureEx m_resultsPicture;
    CToolTipCtrl m_quarantineTip;
};
