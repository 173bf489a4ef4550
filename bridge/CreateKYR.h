// The bridge factory: an engine library whose folder holds a "*.srv.exe" is reached
// through the engine host service (the remote bridge), any other is loaded into
// this process.
#pragma once

#include <memory>
#include <string>

#include "bridge/IKYR.h"

class CLogFile;

namespace qv::bridge {

// Makes the bridge for `path` and returns 0, or returns a nonzero Win32 error code
// and leaves `bridge` null. Writes "Switching to KYRRemote." or "Switching to
// KYRInProc." to the log first.
DWORD CreateKYR(std::unique_ptr<IKYR>& bridge, CLogFile* log, const char* path);

// True when `folder` (the running executable's folder when empty) holds a file
// matching "*.srv.exe"; `serviceName` then receives its name without ".srv.exe".
bool FindServiceExecutable(const std::string& folder, std::string& serviceName);

// The remote bridge lives with the pipe transport, which makes itself known here
// (a program that links the transport calls SetRemoteBridgeConstructor once at
// start-up). Without one the factory's remote branch fails with ERROR_NOT_SUPPORTED.
using RemoteBridgeConstructor = DWORD (*)(CLogFile* log, const std::string& path, const std::string& name,
                                          std::unique_ptr<IKYR>& bridge);
void SetRemoteBridgeConstructor(RemoteBridgeConstructor constructor);

}  // namespace qv::bridge
