#include "app/pages/EmptyPage.h"

#include "resources/ResourceIds.h"

EmptyPage::EmptyPage(CWnd* container) : CSubDialog(IDD_EMPTY_PAGE, container) {}
