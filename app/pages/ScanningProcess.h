// ScanningProcess: the scan page (page 1). While a scan runs it shows the live
// list of findings, the statistics and the progress; afterwards the results
// tree. This version carries the page's template, skins and set-up, the live
// list that the engine's findings fill (from the main window's thread) and
// the flags and operations the main window uses; the scan itself, its
// progress poll and the results view are still to come.
#pragma once

#include <string>
#include <vector>

#include "app/PictureStandIn.h"
#include "app/ScanResult.h"
#include "framework/ImageList.h"
#include "framework/ListCtrl.h"
#include "ui/SubDialog.h"

class CThreatShow;

class ScanningProcess : public CSubDialog {
  public:
    // The id of the page's progress poll, and its period.
    static constexpr UINT_PTR kProgressTimer = 100;
    static constexpr UINT kProgressPeriodMs = 70;

    explicit ScanningProcess(CWnd* container);

    // Starts a scan, or shows the results kept in the result list when
    // ShowPreviousResults is set.
    virtual void BeginScan();
    // Asks before stopping a running scan; true when the user agreed and the
    // scan was told to stop.
    virtual bool ConfirmStopScan(int showResultsWhenDone);

    bool GetShowPreviousResults() const { return m_showPreviousResults; }
    void SetShowPreviousResults(bool show) { m_showPreviousResults = show; }
    bool GetShowResultsWhenDone() const { return m_showResultsWhenDone; }

    // --- what the engine's callbacks ask of the page (on the main window's thread) ---
    // Inserts the rows into the live list (findings at the top, cookies at the
    // end) and redraws it at once.
    void AddLiveRows(const std::vector<qv::app::LiveRow>& rows);
    // A scan started: the live list is redrawn and the progress poll runs.
    void OnScanStarted();
    // The scan ended: both bars show 100.
    void OnScanEnded();
    CListCtrl& LiveList() { return m_liveList; }
    int GetBarLevel(int which) const { return m_barLevels[which]; }

    // --- the main window's set-up ---
    void SetViewSkins(UINT scanView, UINT resultsView);
    void SetLiveListRect(const RECT& rect) { m_liveListRect = rect; }
    void SetTreeRect(const RECT& rect) { m_treeRect = rect; }
    void SetCountRects(const RECT& scanView, const RECT& resultsView);
    void SetThreatWindow(CThreatShow* window) { m_threatWindow = window; }
    void SetLocationsPageIndex(int index) { m_locationsPage = index; }
    CPictureStandIn& ResultsPicture() { return m_resultsPicture; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    void OnTimer(UINT_PTR id) override;

  private:
    bool m_showPreviousResults = false;
    bool m_showResultsWhenDone = true;
    UINT m_scanSkin = 0;
    UINT m_resultsSkin = 0;
    RECT m_liveListRect{0, 0, 0, 0};
    RECT m_treeRect{0, 0, 0, 0};
    RECT m_scanCountRect{0, 0, 0, 0};
    RECT m_resultsCountRect{0, 0, 0, 0};
    CThreatShow* m_threatWindow = nullptr;
    int m_locationsPage = -1;
    int m_barLevels[2] = {0, 0};
    CListCtrl m_liveList;
    CImageList m_images;
    CPictureStandIn m_resultsPicture;
};
