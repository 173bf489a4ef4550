#include "engine/repair/installer/InstallerActions.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "bridge/KYRInProc.h"
#include "bridge/TclEscape.h"
#include "common/FileWalk.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/Paths.h"
#include "common/ProductInfo.h"
#include "common/Registry.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"

namespace qv::engine {

namespace {

constexpr char kStatusParent[] = "SOFTWARE\\Installer";
constexpr char kFirefoxKey[] = "HKLM\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE";
// The engine service's data folder in the install folder.
constexpr char kDataFolder[] = "Data";
constexpr char kStartupKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Bounds of what the service control manager hands back: the list of services and
// one service's configuration.
constexpr size_t kServiceListLimit = 4u << 20;
constexpr DWORD kServiceConfigLimit = 64 * 1024;

std::string SystemMessage(DWORD error) {
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), nullptr);
    std::string message(text, std::min<DWORD>(length, sizeof(text)));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One custom action call: the session, the product, its log and its engine.
class KyrInstaller : public Msi {
  public:
    KyrInstaller(IMsiSession& session, const InstallerEnvironment& environment)
        : Msi(session), serviceStopWaitMs_(environment.serviceStopWaitMs) {
        folder_ = GetProperty("INSTALLLOCATION");
        product_ = GetProperty("ProductName");
        if (product_.empty()) throw MsiRuntimeError("KyrInstaller: the ProductName property is empty");
        if (folder_.empty()) throw MsiRuntimeError("KyrInstaller: the INSTALLLOCATION property is empty");
        if (folder_.back() != '\\') folder_ += '\\';
        // Libraries that the engine's commands name by file alone (the browser helper)
        // are found in the install folder.
        SetDllDirectoryA(folder_.c_str());
        std::string path;
        if (GetEnvVar("PATH", path)) SetEnvironmentVariableA("PATH", (path + ";" + folder_).c_str());
        log_ = environment.createLog ? environment.createLog(product_) : nullptr;
        if (!log_) log_ = std::make_unique<CLogFile>();
        AskToQuit();
        if (environment.bindTcl) environment.bindTcl(folder_);
        const std::string engine = folder_ + "Dunmareler.dll";
        const DWORD error = environment.createEngine ? environment.createEngine(engine_, log_.get(), engine)
                                                     : ERROR_NOT_SUPPORTED;
        if (error || !engine_) {
            engine_.reset();
            LogMessage(log_.get(), "The engine %s could not be started (%lu): %s", engine.c_str(), error,
                       SystemMessage(error).c_str());
        }
    }

    const std::string& Folder() const { return folder_; }
    const std::string& Product() const { return product_; }
    CLogFile& Log() { return *log_; }
    void Note(const std::string& line) { log_->Write(line.c_str()); }

    int EvalBool(const std::string& script) { return engine_ ? engine_->EvalBool(script.c_str()) : 0; }
    int EvalInt(const std::string& script) { return engine_ ? engine_->EvalInt(script.c_str()) : 0; }
    std::string EvalString(const std::string& script) {
        return engine_ ? engine_->EvalString(script.c_str()) : std::string();
    }
    void Eval(const std::string& script) {
        if (engine_) engine_->Eval(script.c_str());
    }

    // The three arguments of InstallDriver and UninstallDriver.
    std::string DriverCommand(const char* command) {
        return bridge::BuildQuotedCommand(
            {command, product_, GetProperty("Manufacturer"), folder_ + "FilterDrv\\" + product_ + ".inf"});
    }
    std::string FirewallName() const { return product_ + " Firewall"; }
    // True when the browser helper library is installed and registered.
    bool BrowserHelperRegistered() {
        const std::string library = folder_ + "Brennolt.dll";
        if (!IsFile(library)) return false;
        const std::string classId = EvalString(bridge::BuildQuotedCommand({"GetCLSID", library}));
        return !classId.empty() &&
               EvalBool(bridge::BuildQuotedCommand({"RegKeyExist", "HKCR\\CLSID\\" + classId}));
    }

    // Before the files go: the services of the install folder stopped and their
    // processes ended.
    void StopServices() { StopFolderServices(folder_, log_.get(), serviceStopWaitMs_); }

  private:
    void AskToQuit() {
        // The windowed program holds an event of the product's name while it runs.
        KernelHandle running(OpenEventA(SYNCHRONIZE, FALSE, product_.c_str()));
        if (!running) return;
        Note("Sending quit message to application.");
        const QuitOutcome outcome = AskProgramToQuit(product_, folder_);
        if (outcome.ended)
            LogMessage(log_.get(), "The application did not quit in time: %d ended.", outcome.ended);
    }

    std::string folder_, product_;
    DWORD serviceStopWaitMs_;
    std::unique_ptr<CLogFile> log_;
    std::unique_ptr<bridge::IKYR> engine_;
};

void RecordUpgrade(KyrInstaller& installer) {
    installer.Note("Performing the remove portion of an upgrade.");
    const DWORD driver =
        installer.EvalBool(bridge::BuildQuotedCommand({"isDriverInstalled", installer.Product()}));
    const DWORD firewall =
        installer.EvalBool(bridge::BuildQuotedCommand({"FindLsp", installer.FirewallName()}));
    const DWORD helper = installer.BrowserHelperRegistered() ? 1 : 0;
    const std::pair<const char*, DWORD> records[] = {
        {"WasDriverInstalled", driver}, {"WasFirewallInstalled", firewall}, {"WasIEBHOInstalled", helper}};
    const char* notes[] = {"Driver was installed.", "Firewall was installed.", "IE BHO was installed."};
    for (size_t i = 0; i < 3; ++i) {
        TouchStatusKey(installer.Product(), records[i].first, records[i].second);
        if (records[i].second) installer.Note(notes[i]);
    }
}

void RemoveFirefoxExtension(KyrInstaller& installer) {
    const std::string id = installer.GetProperty("BrennoltFFId");
    const std::string package = installer.Folder() + installer.Product() + "_brennolt-FF.xpi";
    if (!IsFile(package) || !IsExtensionId(id)) return;
    if (!installer.EvalBool(bridge::BuildQuotedCommand({"RegKeyExist", kFirefoxKey}))) return;
    const std::string command = installer.EvalString(bridge::BuildQuotedCommand(
        {"GetRegistryValue", std::string(kFirefoxKey) + "\\shell\\open\\command", ""}));
    const std::string firefox = CommandFolder(command);
    if (firefox.empty()) return;
    const std::string extension = firefox + "\\extensions\\{" + id + "}";
    if (IsFolder(extension))
        installer.Eval(bridge::BuildQuotedCommand({"QuarantineFile", extension, "DELETE"}));
}

void Uninstall(KyrInstaller& installer) {
    if (installer.EvalBool(bridge::BuildQuotedCommand({"isDriverInstalled", installer.Product()}))) {
        installer.Note("Unistall the driver.");
        if (installer.EvalBool(installer.DriverCommand("UninstallDriver"))) {
            installer.Note("Reboot needed.");
            installer.SetProperty("NEEDREBOOT");
        }
    }
    const int lsp = installer.EvalInt(bridge::BuildQuotedCommand({"FindLsp", installer.FirewallName()}));
    if (lsp) {
        LogMessage(&installer.Log(), "Uninstall Lsp: %d", lsp);
        installer.Eval(bridge::BuildQuotedCommand({"DeRegisterLsp", std::to_string(lsp)}));
    }
    const std::string identity = installer.Folder() + "id.info";
    if (IsFile(identity)) {
        installer.Note("Removing id.info");
        installer.Eval(bridge::BuildQuotedCommand({"QuarantineFile", identity, "DELETE"}));
    }
    if (installer.BrowserHelperRegistered())
        installer.EvalBool(bridge::BuildQuotedCommand(
            {"CallSTDAPIFunc", installer.Folder() + "Brennolt.dll", "DllUnregisterServer"}));
    RemoveFirefoxExtension(installer);
    if (DeleteStartupEntries(installer.Product(), installer.Folder()))
        installer.Note("Removed the start-up entry.");
    if (!RemoveEmptyDataFolder(installer.Folder()))
        LogMessage(&installer.Log(), "Kept the data folder: %s%s", installer.Folder().c_str(), kDataFolder);
}

// Runs one action; a wrapper error becomes the installer's fatal-error message.
int RunAction(IMsiSession& session, const InstallerEnvironment& environment, const char* fatalFormat,
              const std::function<void(KyrInstaller&)>& action) {
    std::unique_ptr<KyrInstaller> installer;
    try {
        installer = std::make_unique<KyrInstaller>(session, environment);
        action(*installer);
        return 0;
    } catch (const std::exception& error) {
        if (installer) installer->Note(std::string("Fatal error: ") + error.what());
        try {
            Msi(session).ProcessMessage(fatalFormat, error.what());
        } catch (const std::exception&) {
            // The installer will not take the message: the answer 1 still fails the action.
        }
        return 1;
    }
}

}  // namespace

InstallerEnvironment SystemInstallerEnvironment() {
    InstallerEnvironment environment;
    // The installer runs with the rights its actions need: the engine is this library
    // itself (the installer's copy of it), not reached through the engine service,
    // which serves only the program. A second engine library loaded from the install
    // folder would keep TCL.dll there loaded after the action.
    environment.createEngine = [](std::unique_ptr<bridge::IKYR>& engine, CLogFile* log,
                                  const std::string& path) -> DWORD {
        if (log) log->Write("Switching to KYRInProc.");
        HMODULE self = nullptr;
        char own[MAX_PATH] = {};
        if (!GetModuleHandleExA(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCSTR>(&SystemInstallerEnvironment), &self) ||
            !GetModuleFileNameA(self, own, MAX_PATH))
            return GetLastError();
        // The bridge is named after the install folder, as the program's would be.
        const std::size_t slash = path.find_last_of('\\');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        const std::size_t folderSlash = folder.find_last_of('\\');
        const std::string name =
            folderSlash == std::string::npos ? std::string() : folder.substr(folderSlash + 1);
        std::unique_ptr<bridge::KYRInProc> made;
        const DWORD error = bridge::KYRInProc::Create(log, own, name, made);
        if (error == ERROR_SUCCESS) engine = std::move(made);
        return error;
    };
    environment.createLog = [](const std::string& product) -> std::unique_ptr<CLogFile> {
        // The identity record must outlive the log, which names its folder by it.
        struct ProductLog : CLogFile {
            explicit ProductLog(std::unique_ptr<CProductInfo> info)
                : CLogFile(info.get(), false, true), product(std::move(info)) {}
            std::unique_ptr<CProductInfo> product;
        };
        return std::make_unique<ProductLog>(std::make_unique<CProductInfo>(product));
    };
    return environment;
}

int RunMsiInstall(IMsiSession& session, const InstallerEnvironment& environment) {
    return RunAction(session, environment, "Fatal error occurred installing:\n[1]",
                     [](KyrInstaller& installer) {
                         LogMessage(&installer.Log(), "Install Location: %s", installer.Folder().c_str());
                         if (ReadStatusValue(installer.Product(), "WasDriverInstalled")) {
                             installer.Note("Installing the driver.");
                             if (installer.EvalBool(installer.DriverCommand("InstallDriver")))
                                 installer.SetProperty("NEEDREBOOT");
                         }
                         if (ReadStatusValue(installer.Product(), "WasFirewallInstalled"))
                             installer.Note("Installing the firewall.");
                         if (ReadStatusValue(installer.Product(), "WasIEBHOInstalled"))
                             installer.Note("Installing the IE BHO.");
                         DeleteStatusKey(installer.Product());
                     });
}

int RunMsiUninstall(IMsiSession& session, const InstallerEnvironment& environment) {
    return RunAction(session, environment, "Fatal error occurred in uninstall:\n[1]",
                     [](KyrInstaller& installer) {
                         if (!installer.EvaluateCondition("Installed AND (REMOVE OR REINSTALL)")) return;
                         LogMessage(&installer.Log(), "Install Location: %s", installer.Folder().c_str());
                         if (installer.EvaluateCondition("UPGRADINGPRODUCTCODE")) {
                             installer.StopServices();
                             RecordUpgrade(installer);
                         } else if (installer.EvaluateCondition("REMOVE~=\"ALL\"")) {
                             installer.StopServices();
                             Uninstall(installer);
                         } else {
                             installer.Note("A repair or a partial removal: the components stay.");
                         }
                     });
}

namespace {

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// The folder (with its backslash) of the image that a process runs (opened with
// PROCESS_QUERY_LIMITED_INFORMATION); empty when unknown.
std::string ImageFolder(HANDLE process) {
    char image[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!process || !QueryFullProcessImageNameA(process, 0, image, &size)) return std::string();
    std::string folder(image, std::min<DWORD>(size, MAX_PATH));
    folder.resize(folder.find_last_of('\\') + 1);
    return folder;
}
std::string ImageFolder(DWORD processId) {
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    return ImageFolder(process.get());
}

struct ProductWindow {
    HWND window;
    DWORD processId;
};

// The top-level windows titled product whose process runs an image from folder.
std::vector<ProductWindow> FindProductWindows(const std::string& product, const std::string& folder) {
    struct Search {
        const std::string& product;
        const std::string& folder;
        std::vector<ProductWindow> found;
    } search{product, folder, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(parameter);
            char title[512] = {};
            const int length = GetWindowTextA(window, title, sizeof(title));
            if (length <= 0 || s.product != std::string(title, std::min<int>(length, sizeof(title) - 1)))
                return TRUE;
            DWORD processId = 0;
            GetWindowThreadProcessId(window, &processId);
            if (EqualsNoCase(ImageFolder(processId), s.folder)) s.found.push_back({window, processId});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The processes (this one aside) whose image is the file path, compared without case.
std::vector<DWORD> ProcessesOfImage(const std::string& path) {
    std::vector<DWORD> found;
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == 0) continue;
        const std::string folder = ImageFolder(entry.th32ProcessID);
        if (!folder.empty() && EqualsNoCase(folder + entry.szExeFile, path))
            found.push_back(entry.th32ProcessID);
    }
    return found;
}

// A Win32 service of the install folder on its way to stop, and its process.
struct StoppingService {
    std::string name;
    DWORD processId = 0;
    KernelHandle process;
    bool ended = false;
};

// The names of the Win32 services that have not stopped.
std::vector<std::string> ActiveServiceNames(SC_HANDLE manager) {
    std::vector<std::string> names;
    std::vector<BYTE> buffer(64 * 1024);
    // The whole list at once: a larger buffer when it did not fit, within a bound.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD needed = 0, count = 0, resume = 0;
        if (!EnumServicesStatusExA(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                                   buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count, &resume,
                                   nullptr)) {
            if (GetLastError() != ERROR_MORE_DATA || buffer.size() >= kServiceListLimit) return names;
            buffer.resize(std::min<size_t>(kServiceListLimit, std::max<size_t>(buffer.size() * 2, needed)));
            continue;
        }
        const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA*>(buffer.data());
        const BYTE* end = buffer.data() + buffer.size();
        for (DWORD i = 0; i < count && reinterpret_cast<const BYTE*>(services + i + 1) <= end; ++i) {
            const char* name = services[i].lpServiceName;
            if (!name || reinterpret_cast<const BYTE*>(name) < buffer.data() ||
                reinterpret_cast<const BYTE*>(name) >= end)
                continue;
            names.emplace_back(name, strnlen(name, end - reinterpret_cast<const BYTE*>(name)));
        }
        return names;
    }
    return names;
}

// The folder (with its backslash) of the program a service runs; empty when unknown.
std::string ServiceProgramFolder(SC_HANDLE service) {
    DWORD needed = 0;
    if (QueryServiceConfigA(service, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        needed < sizeof(QUERY_SERVICE_CONFIGA) || needed > kServiceConfigLimit)
        return std::string();
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (!QueryServiceConfigA(service, config, needed, &needed) || !config->lpBinaryPathName)
        return std::string();
    const auto* command = reinterpret_cast<const BYTE*>(config->lpBinaryPathName);
    if (command < buffer.data() || command >= buffer.data() + buffer.size()) return std::string();
    return WithBackslash(CommandFolder(
        std::string(config->lpBinaryPathName,
                    strnlen(config->lpBinaryPathName, buffer.data() + buffer.size() - command))));
}

}  // namespace

QuitOutcome AskProgramToQuit(const std::string& product, const std::string& folder, DWORD waitMs) {
    QuitOutcome outcome;
    const std::string inFolder = WithBackslash(folder);
    std::vector<HWND> asked;
    std::map<DWORD, KernelHandle> running;  // the programs asked, by process id
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    const auto keep = [&running](DWORD processId) {
        if (processId == GetCurrentProcessId() || running.count(processId)) return;
        KernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
        if (process) running.emplace(processId, std::move(process));
    };
    for (;;) {
        // The program's file runs also while no window of its title shows (it starts, or
        // a question without that title holds it): it is waited for all the same.
        for (DWORD processId : ProcessesOfImage(inFolder + product + ".exe")) keep(processId);
        for (const ProductWindow& found : FindProductWindows(product, inFolder)) {
            if (std::find(asked.begin(), asked.end(), found.window) != asked.end()) continue;
            asked.push_back(found.window);
            keep(found.processId);
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(found.window, kQuitProgramMessage, 0, 0, SMTO_ABORTIFHUNG,
                                kQuitRequestTimeoutMs, &answer);
            ++outcome.asked;
        }
        for (auto it = running.begin(); it != running.end();)
            it =
                WaitForSingleObject(it->second.get(), 0) == WAIT_OBJECT_0 ? running.erase(it) : std::next(it);
        const ULONGLONG now = GetTickCount64();
        if (running.empty() || now >= deadline) break;
        // Until one ends, or a quarter of a second for windows that get the title meanwhile.
        std::vector<HANDLE> handles;
        for (const auto& program : running) handles.push_back(program.second.get());
        WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS)),
                               handles.data(), FALSE,
                               static_cast<DWORD>(std::min<ULONGLONG>(250, deadline - now)));
    }
    for (const auto& program : running) {
        if (TerminateProcess(program.second.get(), kEndedProgramExitCode)) {
            WaitForSingleObject(program.second.get(), kQuitRequestTimeoutMs);
            ++outcome.ended;
        }
    }
    return outcome;
}

QuitOutcome StopFolderServices(const std::string& folder, CLogFile* log, DWORD waitMs) {
    QuitOutcome outcome;
    const std::string inFolder = WithBackslash(folder);
    std::vector<StoppingService> stopping;
    ServiceHandle manager(
        OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        const DWORD error = GetLastError();
        LogMessage(log, "The service control manager could not be opened (%lu): %s", error,
                   SystemMessage(error).c_str());
        return outcome;
    }
    for (const std::string& name : ActiveServiceNames(manager.get())) {
        ServiceHandle service(OpenServiceA(manager.get(), name.c_str(),
                                           SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_STOP));
        if (!service || !EqualsNoCase(ServiceProgramFolder(service.get()), inFolder)) continue;
        // The process is opened by the id the control manager reports before the stop is
        // sent: once the service has reported its stopped state the control manager no
        // longer names it, and the handle keeps the id from being reused meanwhile.
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed) ||
            status.dwCurrentState == SERVICE_STOPPED || status.dwProcessId == 0)
            continue;
        StoppingService entry;
        entry.name = name;
        entry.processId = status.dwProcessId;
        entry.process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                                        FALSE, status.dwProcessId));
        // A service whose process has ended already (one that died stop-pending) holds
        // no file any more.
        if (entry.process && WaitForSingleObject(entry.process.get(), 0) == WAIT_OBJECT_0) continue;
        if (!entry.process) {
            const DWORD error = GetLastError();
            LogMessage(log, "The process %lu of the service %s could not be opened (%lu): %s",
                       entry.processId, name.c_str(), error, SystemMessage(error).c_str());
        } else if (!EqualsNoCase(ImageFolder(entry.process.get()), inFolder)) {
            // Only a process whose files are about to go is waited for, and ended.
            LogMessage(log, "The process %lu of the service %s runs from another folder: it is left alone.",
                       entry.processId, name.c_str());
            entry.process.reset();
        }
        SERVICE_STATUS answer{};
        if (ControlService(service.get(), SERVICE_CONTROL_STOP, &answer)) {
            LogMessage(log, "Stopping the service %s (process %lu).", name.c_str(), entry.processId);
        } else {
            const DWORD error = GetLastError();
            LogMessage(log, "The service %s did not take the stop (%lu): %s", name.c_str(), error,
                       SystemMessage(error).c_str());
        }
        if (!entry.process) continue;
        ++outcome.asked;
        stopping.push_back(std::move(entry));
    }
    if (stopping.empty()) {
        LogMessage(log, "No service of the install folder runs.");
        return outcome;
    }

    // A service reports its stopped state before its process has ended, and the files
    // of a running image cannot be removed: the processes themselves are waited for.
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG deadline = start + waitMs;
    for (;;) {
        std::vector<HANDLE> waiting;
        for (StoppingService& entry : stopping) {
            if (!entry.ended && WaitForSingleObject(entry.process.get(), 0) == WAIT_OBJECT_0) {
                entry.ended = true;
                LogMessage(log, "The process %lu of the service %s has ended (after %llu ms).",
                           entry.processId, entry.name.c_str(), GetTickCount64() - start);
            }
            if (!entry.ended && waiting.size() < MAXIMUM_WAIT_OBJECTS) waiting.push_back(entry.process.get());
        }
        const ULONGLONG now = GetTickCount64();
        if (waiting.empty() || now >= deadline) break;
        WaitForMultipleObjects(static_cast<DWORD>(waiting.size()), waiting.data(), FALSE,
                               static_cast<DWORD>(deadline - now));
    }
    for (StoppingService& entry : stopping) {
        if (entry.ended) continue;
        if (!TerminateProcess(entry.process.get(), kEndedProgramExitCode)) {
            const DWORD error = GetLastError();
            LogMessage(
                log,
                "The process %lu of the service %s did not end within %lu s and could not be ended (%lu): %s",
                entry.processId, entry.name.c_str(), waitMs / 1000, error, SystemMessage(error).c_str());
            continue;
        }
        WaitForSingleObject(entry.process.get(), kQuitRequestTimeoutMs);
        ++outcome.ended;
        LogMessage(log, "The process %lu of the service %s did not end within %lu s: ended.", entry.processId,
                   entry.name.c_str(), waitMs / 1000);
    }
    return outcome;
}

bool RemoveEmptyDataFolder(const std::string& folder) {
    const walk::WalkFolder data = walk::FolderFromItem(WithBackslash(folder) + kDataFolder);
    if (GetFileAttributesW(data.path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    // Contents first: a folder is removed once what was inside it is gone, and a
    // folder that still holds anything refuses to go.
    walk::WalkTree(
        data, [](const walk::WalkEntry& entry) { return walk::WalkVisitor::Step::Enter; },
        [](const walk::WalkEntry& entry) {
            if (entry.CanEnter()) RemoveDirectoryW(entry.path.c_str());
        });
    return RemoveDirectoryW(data.path.c_str()) ||
           GetFileAttributesW(data.path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

int DeleteStartupEntries(const std::string& product, const std::string& folder) {
    const std::string inFolder = WithBackslash(folder);
    int deleted = 0;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegKey key;
        if (RegOpenKeyExA(root, kStartupKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive()) !=
            ERROR_SUCCESS)
            continue;
        std::string command;
        if (ReadRegistryText(key.get(), product, command) != ValueRead::Read) continue;
        if (!EqualsNoCase(WithBackslash(CommandFolder(command)), inFolder)) continue;
        if (RegDeleteValueA(key.get(), product.c_str()) == ERROR_SUCCESS) ++deleted;
    }
    return deleted;
}

void TouchStatusKey(const std::string& product, const std::string& valueName, DWORD number) {
    HKEY key = nullptr;
    const std::string path = std::string(kStatusParent) + "\\" + product;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) throw MsiRuntimeError("TouchStatusKey: Create: " + SystemMessage(status));
    RegKey owner(key);
    status = RegSetValueExA(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                            sizeof(number));
    if (status != ERROR_SUCCESS)
        throw MsiRuntimeError("TouchStatusKey: SetDWORDValue: " + SystemMessage(status));
}

DWORD ReadStatusValue(const std::string& product, const std::string& valueName) {
    HKEY key = nullptr;
    const std::string path = std::string(kStatusParent) + "\\" + product;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegKey owner(key);
    DWORD value = 0;
    return ReadRegistryDword(key, valueName, value) == ValueRead::Read ? value : 0;
}

void DeleteStatusKey(const std::string& product) {
    HKEY parent = nullptr;
    if (product.empty() ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStatusParent, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS)
        return;
    RegKey owner(parent);
    RegDeleteKeyA(parent, product.c_str());
}

}  // namespace qv::engine
