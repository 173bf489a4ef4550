// The shell folders that scripts may ask for by name ("CSIDL_APPDATA").
#pragma once

namespace qv::app {

// The CSIDL value of the folder `name` names (compared without regard to
// case), or -1 for a name the table does not hold.
int SpecialFolderId(const char* name);

}  // namespace qv::app
