// EmptyPage: the page that holds index 7, so the page indexes of the tools and
// popup pages after it stay those that scripts (SetDialog) and the page
// buttons use. It is never shown: the main window refuses to select it.
#pragma once

#include "ui/SubDialog.h"

class EmptyPage : public CSubDialog {
  public:
    explicit EmptyPage(CWnd* container);
};
