// CQuarantineProgressDlg: the progress dialog of a quarantine run. Its status
// line says "Quarantining Items"; its detail text names the work and counts it
// ("Quarantining selected items, please wait..." and, below, "3/12 items
// quarantined."), rewritten whenever the worker's range or position is shown.
// Cancel is pressed once: it greys out and the detail text says the run is
// being cancelled (the count stays below it); the dialog stays until the
// worker has finished the item in hand and closed the run.
#pragma once

#include "ui/ProgressThreadDlg.h"

class CQuarantineProgressDlg : public CProgressThreadDlg {
  public:
    static constexpr char kStatusText[] = "Quarantining Items";
    static constexpr char kDetailText[] = "Quarantining selected items, please wait...";
    static constexpr char kCountSuffix[] = " items quarantined.";
    static constexpr char kCancelNotice[] = "Canceling quarantine, please wait...";

    // No cancel confirmation: Cancel cancels.
    CQuarantineProgressDlg(ProgressWorker worker, void* userData, HWND parent);

    BOOL OnInitDialog() override;
    void OnCancel() override;

    // The detail text for a position and range: `detail`, a line break,
    // "position/(high - low)" (unsigned) and the count suffix.
    static std::string CountText(const char* detail, int position, int low, int high);

  protected:
    void OnProgressShown() override;

  private:
    void ShowCount();
};
