#include "service/ClientPolicy.h"

#include "service/LibraryPath.h"

namespace qv::service {

std::vector<std::wstring> ServedPrograms() {
    std::vector<std::wstring> programs;
    if (!ServiceFolderPath().empty()) programs.push_back(ServiceFolderPath() + L"\\" + kProgramFileName);
    for (std::wstring& named : pipe::ReadNamedPrograms(kExtraClientsKey))
        programs.push_back(std::move(named));
    return programs;
}

DWORD CheckPipeClient(HANDLE pipe, const FILETIME& connected, pipe::PipePeerProcess& client) {
    if (const DWORD error = pipe::OpenPipePeerProcess(pipe, pipe::PipeEnd::kServer, client)) return error;
    if (CompareFileTime(&client.created, &connected) > 0) return ERROR_ACCESS_DENIED;
    for (const std::wstring& program : ServedPrograms())
        if (pipe::IsProgram(client.image_path, program)) return ERROR_SUCCESS;
    return ERROR_ACCESS_DENIED;
}

}  // namespace qv::service
