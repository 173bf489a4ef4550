// Calling a component library's exports: a registration function (DllRegisterServer,
// DllUnregisterServer) and the class identifier the browser helper library reports
// through its "GetCLSID" export.
#pragma once

#include <string>

namespace qv::engine {

// Whether `functionName` is one of the registration entry points a component library
// exports for its (un)registration: DllRegisterServer and DllUnregisterServer, exactly.
bool IsRegistrationEntryPoint(const std::string& functionName);

// Loads the library, calls its registration entry point functionName with no arguments
// (what it returns is not checked) and frees the library. False when functionName is no
// registration entry point (then nothing is loaded), or the library does not load or
// has no such export. Side effects: whatever the export does.
bool CallLibraryFunction(const std::string& libraryPath, const std::string& functionName);

// The class identifier returned by the library's "GetCLSID" export, as registry text
// ("{8-4-4-4-12}"); "0" when the library does not load, has no such export or the
// identifier cannot be converted. The library is freed on every path.
std::string GetLibraryClassId(const std::string& libraryPath);

}  // namespace qv::engine
