// One detection the program keeps: what the engine reported through
// FoundResult, or what a saved result list restored.
#pragma once

#include <string>

namespace qv::app {

struct ScanResult {
    std::string removal;       // the Tcl script that removes the object, without its braces
    std::string definitionId;  // the definition that matched
    std::string category;      // such as "tracking cookie"
    std::string threatName;
    std::string location;  // a path, a registry path ("hkey_..." in any case) or a cookie
    int threatLevel = 0;   // the definition's threat level
};

// A row that waits for the scan page's live list: added by FoundResult on the
// scan worker, inserted by the main window's thread.
struct LiveRow {
    std::string name;
    std::string location;
    int image = 0;       // index in the page's image list
    bool atTop = false;  // inserted at the top (findings) or appended (cookies)
};

}  // namespace qv::app
