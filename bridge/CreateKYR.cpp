#include "bridge/CreateKYR.h"

#include <atomic>

#include "bridge/KYRInProc.h"
#include "common/FileWalk.h"
#include "common/LogFile.h"

namespace qv::bridge {

namespace {

std::atomic<RemoteBridgeConstructor> g_remoteConstructor{nullptr};

constexpr char kServiceSuffix[] = ".srv.exe";

}  // namespace

void SetRemoteBridgeConstructor(RemoteBridgeConstructor constructor) {
    g_remoteConstructor.store(constructor);
}

bool FindServiceExecutable(const std::string& folder, std::string& serviceName) {
    std::string searched = folder;
    if (searched.empty()) {
        char module[MAX_PATH + 1] = {};
        const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return false;
        searched.assign(module, length);
        searched.erase(searched.find_last_of('\\') == std::string::npos ? 0 : searched.find_last_of('\\'));
    }
    qv::walk::FolderSearch search(searched, std::string("*") + kServiceSuffix);
    qv::walk::WalkEntry found;
    if (!search.Next(found)) return false;
    const std::string fileName = found.Name();
    const size_t suffixLength = sizeof(kServiceSuffix) - 1;
    serviceName = fileName.size() >= suffixLength ? fileName.substr(0, fileName.size() - suffixLength) : "";
    return true;
}

DWORD CreateKYR(std::unique_ptr<IKYR>& bridge, CLogFile* log, const char* path) {
    bridge.reset();
    const std::string enginePath = path ? path : "";
    const size_t slash = enginePath.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? std::string() : enginePath.substr(0, slash);
    const size_t folderSlash = folder.find_last_of('\\');
    const std::string name =
        folderSlash == std::string::npos ? std::string() : folder.substr(folderSlash + 1);

    std::string serviceName;
    if (FindServiceExecutable(folder, serviceName)) {
        if (log) log->Write("Switching to KYRRemote.");
        RemoteBridgeConstructor remote = g_remoteConstructor.load();
        if (!remote) return ERROR_NOT_SUPPORTED;
        std::unique_ptr<IKYR> made;
        const DWORD error = remote(log, enginePath, name, made);
        if (error != ERROR_SUCCESS) return error;
        if (!made) return ERROR_DLL_INIT_FAILED;
        bridge = std::move(made);
        return ERROR_SUCCESS;
    }
    if (log) log->Write("Switching to KYRInProc.");
    std::unique_ptr<KYRInProc> made;
    const DWORD error = KYRInProc::Create(log, enginePath, name, made);
    if (error != ERROR_SUCCESS) return error;
    if (!made) return ERROR_DLL_INIT_FAILED;
    bridge = std::move(made);
    return ERROR_SUCCESS;
}

}  // namespace qv::bridge
