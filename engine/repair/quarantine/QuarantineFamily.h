// What the quarantine and restore commands (repair/quarantine, repair/registry) work
// on: the command context, the Firefox cookie files of the running quarantine or
// restore (written back at its end) and the filter driver, which quarantines a file
// the system will not let go.
#pragma once

#include "engine/core/CommandContext.h"
#include "engine/repair/driver/DriverLink.h"
#include "engine/repair/quarantine/FireFoxCookies.h"

namespace qv::engine {

struct QuarantineFamily : CommandContext {
    FireFoxCookieFiles& fireFoxCookieFiles;
    DriverLink& driver;
};

}  // namespace qv::engine
