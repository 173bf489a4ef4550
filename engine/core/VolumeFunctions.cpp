#include "engine/core/VolumeFunctions.h"

#include <mutex>

#include "common/SystemInfo.h"

namespace qv::engine {

namespace {

VolumeFunctions g_volumeFunctions;
std::once_flag g_volumeOnce;

template <class Function>
void LookUp(HMODULE kernel, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

const VolumeFunctions& GetVolumeFunctions() {
    return g_volumeFunctions;
}

void LookUpVolumeFunctions() {
    std::call_once(g_volumeOnce, [] {
        if (IsWin9x()) return;
        HMODULE kernel = LoadLibraryA("kernel32.dll");
        if (!kernel) return;
        LookUp(kernel, "GetVolumePathNameA", g_volumeFunctions.getVolumePathName);
        LookUp(kernel, "FindFirstVolumeA", g_volumeFunctions.findFirstVolume);
        LookUp(kernel, "FindNextVolumeA", g_volumeFunctions.findNextVolume);
        LookUp(kernel, "GetVolumeNameForVolumeMountPointA",
               g_volumeFunctions.getVolumeNameForVolumeMountPoint);
    });
}

}  // namespace qv::engine
