#include "app/pages/ScanLocations.h"

#include "resources/ResourceIds.h"

ScanLocations::ScanLocations(CWnd* container) : CSubDialog(IDD_LOCATIONS_PAGE, container) {}
