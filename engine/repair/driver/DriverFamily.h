// What the filter-driver commands work on: the command context, the driver's port
// and the threads that read it.
#pragma once

#include "engine/core/CommandContext.h"
#include "engine/repair/driver/DriverLink.h"

namespace qv::engine {

struct DriverFamily : CommandContext {
    DriverLink& driver;  // the filter driver's port, packages and response procedures
    EngineThreadFamily& driverThreads;
};

}  // namespace qv::engine
