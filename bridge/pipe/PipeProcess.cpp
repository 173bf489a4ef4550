#include "bridge/pipe/PipeProcess.h"

namespace qv::pipe {

namespace {

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length == 0 || length >= sizeof full ? std::string() : std::string(full, length);
}

std::string LongPath(const std::string& path) {
    char longer[MAX_PATH * 2];
    const DWORD length = GetLongPathNameA(path.c_str(), longer, sizeof longer);
    return length == 0 || length >= sizeof longer ? std::string() : std::string(longer, length);
}

}  // namespace

std::string CanonicalFilePath(const std::string& path) {
    if (path.empty()) return {};
    return LongPath(FullPath(path));
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::string x = CanonicalFilePath(a), y = CanonicalFilePath(b);
    return !x.empty() && lstrcmpiA(x.c_str(), y.c_str()) == 0;
}

DWORD OpenPipePeerProcess(HANDLE pipe, PipeEnd end, PipePeerProcess& peer) {
    ULONG id = 0;
    const BOOL found = end == PipeEnd::kServer ? GetNamedPipeClientProcessId(pipe, &id)
                                               : GetNamedPipeServerProcessId(pipe, &id);
    if (!found) return GetLastError();
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    if (!process) return GetLastError();
    FILETIME exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &peer.created, &exited, &kernel, &user)) return GetLastError();
    char image[MAX_PATH * 2];
    DWORD length = sizeof image;
    if (!QueryFullProcessImageNameA(process.get(), 0, image, &length) || length >= sizeof image)
        return ERROR_ACCESS_DENIED;
    peer.image = CanonicalFilePath(std::string(image, length));
    if (peer.image.empty()) return ERROR_ACCESS_DENIED;
    peer.id = id;
    peer.process = std::move(process);
    return ERROR_SUCCESS;
}

}  // namespace qv::pipe
