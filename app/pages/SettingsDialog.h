// SettingsDialog: the settings page (page 4): what a scan looks at, logging,
// updates, the start with Windows and the upload opt-in, mirrored to the
// settings store. This version carries the page's template and skin; loading
// and saving the settings are still to come.
#pragma once

#include "ui/SubDialog.h"

class SettingsDialog : public CSubDialog {
  public:
    explicit SettingsDialog(CWnd* container);
    BOOL OnInitDialog() override;
};
