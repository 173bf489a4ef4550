#include "engine/repair/driver/DriverCommands.h"

#include <psapi.h>

#include <new>

#include "bridge/TclEscape.h"
#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "engine/repair/driver/DriverProtocol.h"
#include "engine/repair/registry/RegistryAccess.h"

namespace qv::engine {

namespace {

// How long UninstallDriver waits for the service's stop request before it goes on.
constexpr DWORD kStopRequestWaitMs = 500;
// How long StartDriver gives a service it started before it connects again.
constexpr DWORD kServiceStartWaitMs = 3000;
// How often the receive thread looks at its stop flag while no port is open, and
// while a read is pending.
constexpr DWORD kNoPortPollMs = 100;
constexpr DWORD kReadPollMs = 500;

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kLegacyKey[] = "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_";

void Log(DriverFamily& engine, const std::string& line) {
    engine.log.Write(line.c_str());
}

std::string SystemMessage(DWORD error) {
    LocalMemory<char*> text;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(text.Receive()), 0,
        nullptr);
    std::string message = text ? std::string(text.get()) : StringFormat("error %lu", error);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The package file a driver command names, or the one beside the program.
std::string PackagePath(int argc, const char* argv[]) {
    if (argc >= 4) return argv[3];
    return GetExeFolder() + "\\FilterDrv\\" + argv[1] + ".inf";
}

std::u16string Utf16(const std::string& text) {
    const std::wstring wide = WideFromAnsi(text);
    return std::u16string(wide.begin(), wide.end());
}

std::string Ansi(const std::u16string& text) {
    return AnsiFromWide(std::wstring(text.begin(), text.end()));
}

bool SendBytes(IDriverPort& port, const std::vector<uint8_t>& message, DWORD& answered) {
    uint8_t answer[kDriverAnswerLength] = {};
    return port.Send(message.data(), static_cast<DWORD>(message.size()), answer, sizeof(answer), answered);
}

void SendProcessIdToDriver(DriverFamily& engine) {
    std::shared_ptr<IDriverPort> port = engine.driver.Port();
    DWORD answered = 0;
    if (port) SendBytes(*port, BuildProcessIdMessage(GetCurrentProcessId()), answered);
}

// The image file of a process in the kernel's form; empty when it cannot be opened.
std::string ProcessImageName(DWORD processId) {
    KernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) return std::string();
    char name[MAX_PATH + 1] = {};
    const DWORD length = GetProcessImageFileNameA(process.get(), name, MAX_PATH);
    return std::string(name, length <= MAX_PATH ? length : 0);
}

// The answer to one notification: the last response procedure's, ACAllow for the
// listing and monitor codes that no procedure answers, 0 for anything else.
uint32_t AnswerNotification(DriverFamily& engine, const DriverNotification& notification) {
    const std::string name = DriverCommandName(notification.code);
    const std::vector<std::string> procedures = engine.driver.Responses(name);
    const std::string path = Ansi(notification.path);
    if (procedures.empty()) {
        switch (notification.code) {
            case 9:
            case 16:
            case 19:
            case 21:
            case 25:
            case 30:
                Log(engine, "\t" + name + ": " + path);
                return kACAllow;
            default:
                Log(engine, "Driver attempted an unrecognized notification.");
                return 0;
        }
    }
    const std::string image = ProcessImageName(notification.processId);
    const std::string processId = std::to_string(notification.processId);
    uint32_t answer = 0;
    for (const std::string& procedure : procedures) {
        const char* words[] = {procedure.c_str(), name.c_str(), path.c_str(), processId.c_str(),
                               image.c_str()};
        const std::string script = bridge::BuildQuotedCommand(5, words);
        answer = engine.client ? DriverCommandFromName(engine.client->EvalString(script.c_str())).code : 0;
    }
    return answer;
}

unsigned DriverReceiveThread(void* parameter) {
    auto& engine = *static_cast<DriverFamily*>(parameter);
    Log(engine, "\tDriverReceiveThread commenced.");
    const auto stop = [&engine] { return engine.driverThreads.StopRequested(); };
    uint8_t buffer[kNotificationLength];
    while (!stop()) {
        std::shared_ptr<IDriverPort> port = engine.driver.Port();
        if (!port) {
            Sleep(kNoPortPollMs);
            continue;
        }
        memset(buffer, 0, sizeof(buffer));
        const PortWait wait = port->GetMessage(buffer, sizeof(buffer), stop, kReadPollMs);
        if (wait != PortWait::Message) break;
        DriverNotification notification;
        if (!ParseDriverNotification(buffer, sizeof(buffer), notification)) continue;
        const uint32_t answer = AnswerNotification(engine, notification);
        const std::vector<uint8_t> reply = BuildDriverReply(notification.messageId, answer);
        port->Reply(reply.data(), static_cast<DWORD>(reply.size()));
    }
    Log(engine, "\tDriverReceiveThread ended");
    return 0;
}

// The stop request of UninstallDriver, on a thread of its own with its own handles,
// so the command may stop waiting for it without pulling a handle from under it.
struct StopRequest {
    std::string service;
};

unsigned StopServiceThread(void* parameter) {
    std::unique_ptr<StopRequest> request(static_cast<StopRequest*>(parameter));
    ServiceHandle manager(OpenSCManagerA(nullptr, "ServicesActive", SC_MANAGER_CONNECT));
    ServiceHandle service(manager ? OpenServiceA(manager.get(), request->service.c_str(), SERVICE_STOP)
                                  : nullptr);
    SERVICE_STATUS status{};
    return service && ControlService(service.get(), SERVICE_CONTROL_STOP, &status) ? 0 : 1;
}

void StopDriverService(DriverFamily& engine, const std::string& name) {
    Log(engine, "\tAttempting to stop the driver.");
    auto* request = new (std::nothrow) StopRequest{name};
    const KernelHandle thread(request ? engine.driverThreads.Start(&StopServiceThread, request)
                                      : KernelHandle());
    if (!thread) {
        const DWORD error = request ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
        delete request;
        Log(engine, "\t\tStopThread Error: " + SystemMessage(error));
        return;
    }
    const DWORD waited = WaitForSingleObject(thread.get(), kStopRequestWaitMs);
    if (waited == WAIT_TIMEOUT)
        Log(engine, "\t\tStop unsuccessful.");
    else if (waited == WAIT_FAILED)
        Log(engine, "\t\tStopThread Error: " + SystemMessage(GetLastError()));
    else
        Log(engine, "\t\tDriver successfully stopped.");
}

// The package route of UninstallDriver; true when the package was removed.
bool UninstallPackage(DriverFamily& engine, const std::string& package, bool& reboot) {
    Log(engine, "\tChecking for " + package);
    if (!IsFile(package)) return false;
    Log(engine, "\t\tFound..Commencing DIFX Uninstall.");
    std::string installed;
    if (engine.driver.Packages().InstalledPath(package, installed) != ERROR_SUCCESS) {
        Log(engine, "\t\tCould not locate system inf.");
        return false;
    }
    if (engine.driver.Packages().Uninstall(installed, kDriverPackageForce, reboot) != ERROR_SUCCESS) {
        Log(engine, "\t\tDIFX Uninstall unsuccessful.");
        return false;
    }
    Log(engine, "\t\tDIFX Uninstall successful.");
    return true;
}

void UninstallByHand(DriverFamily& engine, const std::string& name) {
    Log(engine, "\tDoing manual uninstall.");
    KeyAccessChain chain = OpenKeyWithAccessFix(engine.userHive.get(),
                                                "HKEY_LOCAL_MACHINE\\" + std::string(kServicesKey) + name);
    DWORD type = 0;
    std::string data;
    if (chain.Opened() && ReadRegistryValue(chain.Key(), "ImagePath", type, data) == ValueRead::Read &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        char windows[MAX_PATH] = {};
        const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
        const std::string file = ImagePathToFilePath(RegistryDataText(data),
                                                     length < MAX_PATH ? std::string(windows, length) : "");
        Log(engine, "\t\tSetting {" + file + "} for reboot deletion.");
        engine.driver.Packages().DeleteAtRestart(file);
    }
    RestoreKeySecurity(chain);
    bool removed = false;
    if (DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, kServicesKey + name, removed) != ERROR_SUCCESS)
        Log(engine, "\t\tFailed to delete HKEY_LOCAL_MACHINE\\" + std::string(kServicesKey) + name);
    std::string legacy = name;
    CharUpperBuffA(legacy.data(), static_cast<DWORD>(legacy.size()));
    if (DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, kLegacyKey + legacy, removed) != ERROR_SUCCESS)
        Log(engine, "\t\tFailed to delete HKEY_LOCAL_MACHINE\\" + std::string(kLegacyKey) + legacy);
}

// Sends one command (after its volume's announcement); the result text.
std::string Send(DriverFamily& engine, IDriverPort& port, const DriverCommandInfo& command, int argc,
                 const char* argv[]) {
    std::lock_guard<std::mutex> lock(engine.driver.sendLock);
    std::vector<std::u16string> arguments;
    std::string volume;
    for (int i = 2; i < argc; ++i) {
        std::string text = argv[i];
        if (command.path && !IsWin9x()) {
            std::string argumentVolume;
            if (!engine.driver.ToDevicePath(argv[i], argumentVolume, text)) {
                Log(engine, StringFormat("\t\tSendDriver: no device path for %s.", argv[i]));
                return "0";
            }
            if (i == 2) volume = argumentVolume;
        }
        arguments.push_back(Utf16(text));
    }
    DWORD answered = 0;
    if (command.path && !IsWin9x() && volume != engine.driver.currentVolume) {
        Log(engine, "\t\tSending curent volume " + volume + "...");
        if (!SendBytes(port, BuildVolumeAnnouncement(Utf16(volume)), answered))
            return "\t\tSendDriver: Could not set the volume.";
        Log(engine, "\t\tSuccess!\n");
        engine.driver.currentVolume = volume;
        if (answered) Log(engine, StringFormat("\t\tFilter returned %lu bytes.\n", answered));
    }
    std::string line = "\t\t" + std::string(argv[1]) + "... ";
    for (int i = 2; i < argc; ++i) line += std::string(argv[i]) + " ";
    Log(engine, line);
    answered = 0;
    if (!SendBytes(port, BuildDriverCommand(command.code, arguments), answered)) return "0";
    if (answered) Log(engine, StringFormat("\t\tFilter returned %lu bytes.\n", answered));
    return "1";
}

}  // namespace

void StopDriverLink(DriverFamily& engine) {
    if (engine.driverThreads.Count() > 0) {
        engine.driverThreads.StopAndWait();
        engine.driverThreads.Resume();
    }
    engine.driver.Drop();
}

int isDriverInstalledCommand(DriverFamily&, Tcl_Interp* interp, int, const char* argv[]) {
    ServiceHandle manager(
        OpenSCManagerA(nullptr, "ServicesActive", SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    ServiceHandle service(
        manager && IsServiceKeyName(argv[1]) ? OpenServiceA(manager.get(), argv[1], READ_CONTROL) : nullptr);
    return TclAnswer(interp, static_cast<bool>(service));
}

int isDriverConnectedCommand(DriverFamily& engine, Tcl_Interp* interp, int, const char*[]) {
    return TclAnswer(interp, engine.driver.Connected());
}

int InstallDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    const std::string named = PackagePath(argc, argv);
    Log(engine, "\tChecking for " + named);
    // The package installs code into the system: only one the host trusts (where
    // the host trusts the place but finds nothing there, there is nothing to install).
    std::string package;
    if (const DWORD refused = engine.ResolveCodePath(named, package)) {
        if (refused != ERROR_MOD_NOT_FOUND) return RefusedCodePath(interp, argv[0], named, refused);
        package.clear();
    }
    bool reboot = false;
    if (IsFile(package)) {
        Log(engine, "\t\tFound..Commencing Install.");
        engine.driver.Packages().Install(package, reboot);
    }
    return TclAnswer(interp, reboot);
}

int UninstallDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (IsWin9x()) return TclAnswer(interp, false);
    const std::string name = argv[1];
    if (!IsServiceKeyName(name)) {
        Log(engine, "\tUninstallDriver: {" + name + "} is not a driver service name.");
        return TclAnswer(interp, false);
    }
    const std::string package = PackagePath(argc, argv);
    bool reboot = false;
    ServiceHandle manager(OpenSCManagerA(nullptr, "ServicesActive", SC_MANAGER_ALL_ACCESS));
    if (manager) {
        Log(engine, "\tSC manager open.");
        ServiceHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
        if (service) {
            StopDriverService(engine, name);
            Log(engine, "\tDisabling driver startup config.");
            ChangeServiceConfigA(service.get(), SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (UninstallPackage(engine, package, reboot)) return TclAnswer(interp, reboot);
    UninstallByHand(engine, name);
    return TclAnswer(interp, true);
}

int StartDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    Log(engine, "StartDriver:");
    bool connected = false;
    if (!IsWin9x()) {
        if (engine.driver.Connected()) {
            Log(engine, "\tClosing previous driver connection.");
            StopDriverLink(engine);
        }
        const std::wstring portName = WideFromAnsi(argv[2]);
        Log(engine, "\tThis is a driver version.");
        Log(engine, StringFormat("\tChannel: %s", argv[2]));
        connected = engine.driver.Open(portName);
        if (!connected && IsServiceKeyName(argv[1])) {
            ServiceHandle manager(OpenSCManagerA(nullptr, "ServicesActive", SC_MANAGER_CONNECT));
            if (manager) Log(engine, "\tSC manager open.");
            ServiceHandle service(manager ? OpenServiceA(manager.get(), argv[1], SERVICE_START) : nullptr);
            if (service) {
                Log(engine, "\tDriver installed, trying to start.");
                StartServiceA(service.get(), 0, nullptr);
                Sleep(kServiceStartWaitMs);
                Log(engine, "\tThis is a driver version.");
                Log(engine, StringFormat("\tChannel: %s", argv[2]));
                connected = engine.driver.Open(portName);
            }
        }
    }
    if (!connected) {
        Log(engine, "\tDriver is not connected.");
        return TclAnswer(interp, false);
    }
    Log(engine, "\tDriver is present.");
    SendProcessIdToDriver(engine);
    {
        std::lock_guard<std::mutex> lock(engine.driver.sendLock);
        engine.driver.currentVolume.clear();
    }
    const KernelHandle thread(engine.driverThreads.Start(&DriverReceiveThread, &engine));
    if (!thread) Log(engine, "\tDriverReceiveThread could not start: " + SystemMessage(GetLastError()));
    return TclAnswer(interp, true);
}

int SendDriverCommand(DriverFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    std::shared_ptr<IDriverPort> port = engine.driver.Port();
    if (!port) return TclAnswer(interp, false);
    if (argc < 2) return TclError(interp, "SendDriver: Incorrect number of parameters.");
    const DriverCommandInfo command = DriverCommandFromName(argv[1]);
    if (command.code == kACBadCommand) return TclError(interp, "SendDriver: Not a valid driver command.");
    if (argc != command.words) return TclError(interp, "SendDriver: Incorrect number of parameters.");
    SetTclResult(interp, Send(engine, *port, command, argc, argv));
    return TCL_OK;
}

int AddDriverResponseCommand(DriverFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    const std::string refused = engine.driver.AddResponse(argv[0], argv[1], argv[2]);
    if (!refused.empty()) return TclError(interp, refused);
    return TclAnswer(interp, true);
}

int RemoveDriverResponseCommand(DriverFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    return TclAnswer(interp, engine.driver.RemoveResponse(argv[1], argv[2]));
}

}  // namespace qv::engine
