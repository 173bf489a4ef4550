#include "engine/system/Components.h"

#include <objbase.h>
#include <windows.h>

#include "common/AnsiText.h"
#include "common/Handle.h"

namespace qv::engine {

namespace {

// A loaded library, freed when the owner goes out of scope.
class ScopedLibrary {
  public:
    explicit ScopedLibrary(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
    FARPROC Find(const char* name) const { return module_ ? GetProcAddress(module_.get(), name) : nullptr; }

  private:
    Module module_;
};

using NoArgumentFunction = HRESULT(WINAPI*)();
using GetClsidFunction = GUID(WINAPI*)();

}  // namespace

bool IsRegistrationEntryPoint(const std::string& functionName) {
    return functionName == "DllRegisterServer" || functionName == "DllUnregisterServer";
}

bool CallLibraryFunction(const std::string& libraryPath, const std::string& functionName) {
    // Any other export of any library (ExitProcess of the system's kernel, say) is no
    // call for a component's registration.
    if (!IsRegistrationEntryPoint(functionName)) return false;
    ScopedLibrary library(libraryPath);
    auto function = reinterpret_cast<NoArgumentFunction>(library.Find(functionName.c_str()));
    if (!function) return false;
    function();
    return true;
}

std::string GetLibraryClassId(const std::string& libraryPath) {
    ScopedLibrary library(libraryPath);
    auto function = reinterpret_cast<GetClsidFunction>(library.Find("GetCLSID"));
    if (!function) return "0";
    const GUID classId = function();
    CoTaskMemory<LPOLESTR> wide;
    if (FAILED(StringFromCLSID(classId, wide.Receive())) || !wide) return "0";
    const std::string text = AnsiFromWide(wide.get());
    return text.empty() ? std::string("0") : text;
}

}  // namespace qv::engine
