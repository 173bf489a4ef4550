#include "service/ClientPolicy.h"

#include "common/Handle.h"
#include "service/LibraryPath.h"

namespace qv::service {

std::vector<std::string> ServedPrograms() {
    std::vector<std::string> programs;
    if (!ServiceFolder().empty()) programs.push_back(ServiceFolder() + "\\" + kProgramFileName);
    RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtraClientsKey, 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS)
        return programs;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof name;
        BYTE data[MAX_PATH * 2];
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG error =
            RegEnumValueA(key.get(), index, name, &nameLength, nullptr, &type, data, &dataLength);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataLength] = 0;
        const std::string path = pipe::CanonicalFilePath(reinterpret_cast<const char*>(data));
        if (!path.empty()) programs.push_back(path);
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
