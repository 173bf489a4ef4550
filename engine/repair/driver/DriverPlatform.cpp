#include "engine/repair/driver/DriverPlatform.h"

#include <mutex>

#include "common/Handle.h"
#include "common/SystemInfo.h"

namespace qv::engine {

namespace {

std::string SystemFolder() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

// A library of the system folder (or of another folder) by its full path.
HMODULE LoadByFullPath(const std::string& folder, const char* name) {
    if (folder.empty()) return nullptr;
    return LoadLibraryA((folder + "\\" + name).c_str());
}

template <class Function>
bool LookUp(HMODULE module, const char* name, Function& function) {
    function =
        module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    return function != nullptr;
}

using ConnectProc = HRESULT(WINAPI*)(LPCWSTR, DWORD, LPCVOID, WORD, LPSECURITY_ATTRIBUTES, HANDLE*);
using SendProc = HRESULT(WINAPI*)(HANDLE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD);
using GetProc = HRESULT(WINAPI*)(HANDLE, void*, DWORD, LPOVERLAPPED);
using ReplyProc = HRESULT(WINAPI*)(HANDLE, void*, DWORD);

class SystemDriverPort : public IDriverPort {
  public:
    ~SystemDriverPort() override { Close(); }

    bool Connect(const std::wstring& portName) override {
        Close();
        if (!IsServiceRunning("FltMgr")) return false;
        if (!library_) library_.reset(LoadByFullPath(SystemFolder(), "fltlib.dll"));
        if (!LookUp(library_.get(), "FilterConnectCommunicationPort", connect_) ||
            !LookUp(library_.get(), "FilterSendMessage", send_) ||
            !LookUp(library_.get(), "FilterGetMessage", get_) ||
            !LookUp(library_.get(), "FilterReplyMessage", reply_))
            return false;
        HANDLE port = INVALID_HANDLE_VALUE;
        if (FAILED(connect_(portName.c_str(), 0, nullptr, 0, nullptr, &port)) ||
            port == INVALID_HANDLE_VALUE || !port)
            return false;
        FileHandle owned(port);
        KernelHandle completion(CreateIoCompletionPort(port, nullptr, 0, 1));
        if (!completion) return false;
        port_ = std::move(owned);
        completion_ = std::move(completion);
        return true;
    }

    bool IsOpen() const override { return static_cast<bool>(port_); }

    bool Send(const void* message, DWORD length, void* answer, DWORD answerLength, DWORD& answered) override {
        answered = 0;
        if (!IsOpen()) return false;
        return SUCCEEDED(
            send_(port_.get(), const_cast<void*>(message), length, answer, answerLength, &answered));
    }

    PortWait GetMessage(void* buffer, DWORD length, const std::function<bool()>& stop,
                        DWORD pollMs) override {
        if (!IsOpen()) return PortWait::Failed;
        OVERLAPPED overlapped{};
        const HRESULT started = get_(port_.get(), buffer, length, &overlapped);
        if (started != HRESULT_FROM_WIN32(ERROR_IO_PENDING) && FAILED(started)) return PortWait::Failed;
        // A read that completed at once still queues its packet on the completion port.
        for (;;) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* done = nullptr;
            if (GetQueuedCompletionStatus(completion_.get(), &bytes, &key, &done, pollMs))
                return PortWait::Message;
            if (done) return PortWait::Failed;  // the read itself failed
            if (GetLastError() != WAIT_TIMEOUT) return PortWait::Failed;
            if (!stop || !stop()) continue;
            CancelIo(port_.get());
            // The cancelled read still owns buffer and overlapped until its packet comes.
            GetQueuedCompletionStatus(completion_.get(), &bytes, &key, &done, INFINITE);
            return PortWait::Stopped;
        }
    }

    bool Reply(const void* reply, DWORD length) override {
        return IsOpen() && SUCCEEDED(reply_(port_.get(), const_cast<void*>(reply), length));
    }

    void Close() override {
        port_.reset();
        completion_.reset();
    }

  private:
    Module library_;
    ConnectProc connect_ = nullptr;
    SendProc send_ = nullptr;
    GetProc get_ = nullptr;
    ReplyProc reply_ = nullptr;
    FileHandle port_;
    KernelHandle completion_;
};

using PackageInstallProc = DWORD(WINAPI*)(LPCSTR, DWORD, const void*, BOOL*);
using PackageGetPathProc = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD*);

class SystemDriverPackages : public IDriverPackages {
  public:
    DWORD Install(const std::string& infPath, bool& needReboot) override {
        PackageInstallProc install = nullptr;
        if (!LookUp(Library(), "DriverPackageInstallA", install)) return ERROR_PROC_NOT_FOUND;
        BOOL reboot = FALSE;
        const DWORD status = install(infPath.c_str(), 0, nullptr, &reboot);
        if (status == ERROR_SUCCESS) needReboot = reboot != FALSE;
        return status;
    }
    DWORD Uninstall(const std::string& installedInfPath, DWORD flags, bool& needReboot) override {
        PackageInstallProc uninstall = nullptr;
        if (!LookUp(Library(), "DriverPackageUninstallA", uninstall)) return ERROR_PROC_NOT_FOUND;
        BOOL reboot = FALSE;
        const DWORD status = uninstall(installedInfPath.c_str(), flags, nullptr, &reboot);
        if (status == ERROR_SUCCESS) needReboot = reboot != FALSE;
        return status;
    }
    DWORD InstalledPath(const std::string& infPath, std::string& installedInfPath) override {
        PackageGetPathProc getPath = nullptr;
        if (!LookUp(Library(), "DriverPackageGetPathA", getPath)) return ERROR_PROC_NOT_FOUND;
        char path[MAX_PATH + 1] = {};
        DWORD characters = MAX_PATH;
        const DWORD status = getPath(infPath.c_str(), path, &characters);
        if (status != ERROR_SUCCESS) return status;
        path[MAX_PATH] = '\0';
        installedInfPath = path;
        return installedInfPath.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }
    bool DeleteAtRestart(const std::string& path) override {
        return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    }

  private:
    // The package library that ships with the product (beside the engine), else the
    // system's.
    HMODULE Library() {
        std::call_once(once_, [this] {
            library_.reset(LoadByFullPath(GetModuleFolder(ModuleOfThisCode()), "difxapi.dll"));
            if (!library_) library_.reset(LoadByFullPath(SystemFolder(), "difxapi.dll"));
        });
        return library_.get();
    }
    static HMODULE ModuleOfThisCode() {
        HMODULE module = nullptr;
        GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&ModuleOfThisCode), &module);
        return module;
    }

    std::once_flag once_;
    Module library_;
};

}  // namespace

bool IsServiceRunning(const char* name) {
    ServiceHandle manager(OpenSCManagerA(nullptr, "ServicesActive", SC_MANAGER_CONNECT));
    if (!manager) return false;
    ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    return service && QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
}

std::unique_ptr<IDriverPort> CreateSystemDriverPort() {
    return std::make_unique<SystemDriverPort>();
}

std::unique_ptr<IDriverPackages> CreateSystemDriverPackages() {
    return std::make_unique<SystemDriverPackages>();
}

}  // namespace qv::engine
