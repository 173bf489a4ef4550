#include "service/ClientPolicy.h"

#include <algorithm>

#include "common/Handle.h"
#include "service/LibraryPath.h"

namespace qv::service {

namespace {

// The key's values as (count, time of the last change), to see whether it changed while
// it was read.
bool KeyState(HKEY key, DWORD& values, FILETIME& changed) {
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, &changed) == ERROR_SUCCESS;
}

// One pass over the key's values: the texts of those that are strings, added to `paths`
// unless there already. True when the key did not change while the pass ran.
bool ReadValues(HKEY key, std::vector<std::string>& paths) {
    DWORD valuesBefore = 0, valuesAfter = 0;
    FILETIME before{}, after{};
    const bool known = KeyState(key, valuesBefore, before);
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof name;
        BYTE data[MAX_PATH * 2];
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG error = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataLength] = 0;
        std::string path(reinterpret_cast<const char*>(data));
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    }
    return known && KeyState(key, valuesAfter, after) && valuesBefore == valuesAfter &&
           CompareFileTime(&before, &after) == 0;
}

}  // namespace

std::vector<std::string> ServedPrograms() {
    std::vector<std::string> programs;
    if (!ServiceFolder().empty()) programs.push_back(ServiceFolder() + "\\" + kProgramFileName);
    RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtraClientsKey, 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS)
        return programs;
    // Values are read by their place in the key, so a value that goes during a pass
    // moves the later ones back and one of them is skipped. The key is read again until
    // a pass sees it unchanged (bounded: it changes only when programs are named or no
    // longer named), and what every pass read is served: a program whose value goes at
    // that moment may be served this once more, none that stays is missed.
    std::vector<std::string> named;
    for (int pass = 0; pass < 100 && !ReadValues(key.get(), named); ++pass) {
    }
    for (const std::string& path : named) {
        std::string canonical = pipe::CanonicalFilePath(path);
        if (!canonical.empty()) programs.push_back(std::move(canonical));
    }
    return programs;
}

DWORD CheckPipeClient(HANDLE pipe, const FILETIME& connected, pipe::PipePeerProcess& client) {
    if (const DWORD error = pipe::OpenPipePeerProcess(pipe, pipe::PipeEnd::kServer, client)) return error;
    if (CompareFileTime(&client.created, &connected) > 0) return ERROR_ACCESS_DENIED;
    for (const std::string& program : ServedPrograms())
        if (lstrcmpiA(program.c_str(), client.image.c_str()) == 0) return ERROR_SUCCESS;
    return ERROR_ACCESS_DENIED;
}

}  // namespace qv::service
