// CDefaultDialog: a page with one more page operation, the refresh of the page
// that the container shows first.
#pragma once

#include "ui/SubDialog.h"

class CDefaultDialog : public CSubDialog {
  public:
    explicit CDefaultDialog(int templateId, CWnd* container = nullptr, SkinSource skin = {})
        : CSubDialog(templateId, container, skin) {}
    virtual void RefreshPage() = 0;
};
