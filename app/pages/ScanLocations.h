// ScanLocations: the scan-locations page (page 2): a check-box tree of the
// drives and folders of the machine, and "Start Scan" for the checked ones.
// This version carries the page's template and skin; the folder tree and the
// folder scan are still to come.
#pragma once

#include "ui/SubDialog.h"

class ScanLocations : public CSubDialog {
  public:
    explicit ScanLocations(CWnd* container);
};
