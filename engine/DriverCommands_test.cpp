// The filter-driver commands on an engine of the test's own, hosted by a bridge over
// the stub engine, with the driver's port and package functions in memory: what goes
// to the driver byte for byte, how notifications are answered, how the link stops,
// and what UninstallDriver may touch.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/KYRInProc.h"
#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/SystemInfo.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/repair/driver/DriverCommands.h"
#include "engine/repair/driver/DriverProtocol.h"
#include "engine/repair/registry/RegistryTestSupport.h"

namespace qv::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// The driver's side of the port: what was sent and replied, notifications to deliver.
struct FakeDriver {
    std::mutex lock;
    std::condition_variable changed;
    bool accept = true;       // Connect succeeds
    int failSend = 0;         // the n-th send from now fails (1: the next one)
    std::vector<Bytes> sent;  // every message, as long as its declared length
    std::deque<Bytes> pending;
    std::vector<Bytes> replies;
    int connects = 0, cancels = 0, closes = 0;
    bool reading = false;  // a read is pending

    void Deliver(const Bytes& notification) {
        std::lock_guard<std::mutex> hold(lock);
        pending.push_back(notification);
        changed.notify_all();
    }
    // Waits until n replies came (or a minute passed) and answers them.
    std::vector<Bytes> Replies(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(60), [&] { return replies.size() >= n; });
        return replies;
    }
    bool WaitReading() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return reading; });
    }
};

class FakePort : public IDriverPort {
  public:
    explicit FakePort(std::shared_ptr<FakeDriver> driver) : driver_(std::move(driver)) {}
    bool Connect(const std::wstring&) override {
        std::lock_guard<std::mutex> hold(driver_->lock);
        ++driver_->connects;
        open_ = driver_->accept;
        return open_;
    }
    bool IsOpen() const override { return open_; }
    bool Send(const void* message, DWORD length, void* answer, DWORD answerLength, DWORD& answered) override {
        std::lock_guard<std::mutex> hold(driver_->lock);
        const auto* bytes = static_cast<const uint8_t*>(message);
        driver_->sent.emplace_back(bytes, bytes + length);
        answered = 0;
        if (driver_->failSend > 0 && --driver_->failSend == 0) return false;
        answered = answerLength >= 4 ? 4 : 0;
        memset(answer, 0, answered);
        return true;
    }
    PortWait GetMessage(void* buffer, DWORD length, const std::function<bool()>& stop,
                        DWORD pollMs) override {
        std::unique_lock<std::mutex> hold(driver_->lock);
        driver_->reading = true;
        driver_->changed.notify_all();
        for (;;) {
            if (!driver_->pending.empty()) {
                const Bytes next = driver_->pending.front();
                driver_->pending.pop_front();
                memcpy(buffer, next.data(), std::min<size_t>(length, next.size()));
                driver_->reading = false;
                return PortWait::Message;
            }
            driver_->changed.wait_for(hold, std::chrono::milliseconds(pollMs));
            if (driver_->pending.empty() && stop()) {
                ++driver_->cancels;
                driver_->reading = false;
                return PortWait::Stopped;
            }
        }
    }
    bool Reply(const void* reply, DWORD length) override {
        std::lock_guard<std::mutex> hold(driver_->lock);
        const auto* bytes = static_cast<const uint8_t*>(reply);
        driver_->replies.emplace_back(bytes, bytes + length);
        driver_->changed.notify_all();
        return true;
    }
    void Close() override {
        std::lock_guard<std::mutex> hold(driver_->lock);
        EXPECT_FALSE(driver_->reading) << "the port closed under a pending read";
        ++driver_->closes;
        open_ = false;
    }

  private:
    std::shared_ptr<FakeDriver> driver_;
    bool open_ = false;
};

struct FakePackages : IDriverPackages {
    bool files = true;  // packages exist in the driver store
    DWORD installStatus = ERROR_SUCCESS, uninstallStatus = ERROR_SUCCESS;
    bool reboot = false;
    std::vector<std::string> calls;
    DWORD Install(const std::string& inf, bool& needReboot) override {
        calls.push_back("install " + inf);
        if (installStatus == ERROR_SUCCESS) needReboot = reboot;
        return installStatus;
    }
    DWORD Uninstall(const std::string& inf, DWORD flags, bool& needReboot) override {
        calls.push_back("uninstall " + inf + " " + std::to_string(flags));
        if (uninstallStatus == ERROR_SUCCESS) needReboot = reboot;
        return uninstallStatus;
    }
    DWORD InstalledPath(const std::string& inf, std::string& installed) override {
        calls.push_back("path " + inf);
        if (!files) return ERROR_FILE_NOT_FOUND;
        installed = "C:\\Windows\\INF\\oem7.inf";
        return ERROR_SUCCESS;
    }
    bool DeleteAtRestart(const std::string& path) override {
        calls.push_back("delete at restart " + path);
        return true;
    }
};

// Drive letters stand for volumes "\Device\Vol<letter>".
bool FakeDevicePath(const std::string& path, std::string& volume, std::string& device) {
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return false;
    volume = std::string("\\Device\\Vol") + path[0];
    device = volume + path.substr(2);
    return true;
}

Bytes Wide(const std::string& text) {
    Bytes bytes;
    for (char c : text) bytes.push_back(static_cast<uint8_t>(c)), bytes.push_back(0);
    return bytes;
}

// A command message as the driver must see it: code, 4 spare, the texts, one zero per argument.
Bytes Command(uint32_t code, const std::vector<std::string>& arguments) {
    Bytes bytes = {static_cast<uint8_t>(code), 0, 0, 0, 0, 0, 0, 0};
    for (const std::string& argument : arguments) {
        const Bytes text = Wide(argument);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0), bytes.push_back(0);
    }
    bytes.insert(bytes.end(), arguments.size(), 0);
    return bytes;
}

Bytes Announcement(const std::string& volume) {
    Bytes bytes = {2, 0, 0, 0, 0, 0, 0, 0};
    const Bytes text = Wide(volume);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0), bytes.push_back(0);
    return bytes;
}

Bytes Notify(uint64_t id, uint32_t code, uint32_t processId, const std::string& path) {
    Bytes bytes(kNotificationLength, 0);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(id >> (8 * i));
    bytes[16] = static_cast<uint8_t>(code);
    for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<uint8_t>(processId >> (8 * i));
    const Bytes text = Wide(path);
    std::copy_n(text.begin(), std::min(text.size(), kNotificationLength - kNotificationPathOffset),
                bytes.begin() + kNotificationPathOffset);
    return bytes;
}

// What a response procedure was called with, one line per call.
struct CallLog {
    std::mutex lock;
    std::vector<std::string> calls;
    static int Record(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
        auto* log = static_cast<CallLog*>(data);
        std::string line;
        for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? "|" : "") + argv[i];
        std::lock_guard<std::mutex> hold(log->lock);
        log->calls.push_back(line);
        return TCL_OK;
    }
};

class DriverCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0u, bridge::KYRInProc::Create(&log_, bridge::test::StubEnginePath(), "", host_));
        engine_ = CreateEngine(host_.get());
        ASSERT_NE(nullptr, engine_);
        for (const bridge::KYRCommandEntry* row = EngineCommandTable(); row->name; ++row)
            host_->RegisterCommand(row->name, row->procedure, engine_);
        host_->RegisterCommand("Record", &CallLog::Record, &calls_);
        driver_ = std::make_shared<FakeDriver>();
        auto packages = std::make_unique<FakePackages>();
        packages_ = packages.get();
        std::shared_ptr<FakeDriver> driver = driver_;
        engine_->driver.SetPlatform([driver] { return std::make_unique<FakePort>(driver); },
                                    std::move(packages));
        engine_->driver.SetDevicePathResolver(&FakeDevicePath);
    }
    void TearDown() override {
        if (engine_) DestroyEngine(engine_);
        host_.reset();
    }
    // Evaluates on the host's interpreter: the result, with the code checked.
    std::string Eval(const std::string& script, int code = TCL_OK) {
        Tcl_Interp* interp = host_->GetInterp();
        EXPECT_EQ(code, Tcl_EvalEx(interp, script.c_str(), 0, 0))
            << script << ": " << Tcl_GetStringResult(interp);
        return Tcl_GetStringResult(interp);
    }
    std::vector<Bytes> Sent() {
        std::lock_guard<std::mutex> hold(driver_->lock);
        return driver_->sent;
    }
    bool LogHas(const std::string& line) {
        for (const std::string& l : log_.Lines())
            if (l == line) return true;
        return false;
    }

    bridge::test::RecordingLog log_;
    std::unique_ptr<bridge::KYRInProc> host_;
    _DunmarelEngine* engine_ = nullptr;
    std::shared_ptr<FakeDriver> driver_;
    FakePackages* packages_ = nullptr;
    CallLog calls_;
};

TEST_F(DriverCommands, StartDriverAnnouncesTheProcessAndSendsPathsOnTheirVolume) {
    EXPECT_EQ("0", Eval("SendDriver ACListBlockFiles x"));
    EXPECT_EQ("1", Eval("StartDriver TolmiraFilter {\\TolmiraFilter}"));
    EXPECT_EQ("1", Eval("isDriverConnected"));
    EXPECT_EQ("1", Eval("SendDriver ACSendBlockFile {C:\\dir\\a.exe}"));
    EXPECT_EQ("1", Eval("SendDriver ACSendBlockFile {C:\\b [x] $y.exe}"));
    EXPECT_EQ("1", Eval("SendDriver ACQuarantineFile {D:\\in use.dll} {C:\\Q\\1.qit}"));
    EXPECT_EQ("1", Eval("SendDriver aclistblockfiles {C:\\not a path}"));
    const DWORD pid = GetCurrentProcessId();
    const std::vector<Bytes> expected = {
        {1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8),
         static_cast<uint8_t>(pid >> 16), static_cast<uint8_t>(pid >> 24)},
        Announcement("\\Device\\VolC"),
        Command(4, {"\\Device\\VolC\\dir\\a.exe"}),
        Command(4, {"\\Device\\VolC\\b [x] $y.exe"}),
        Announcement("\\Device\\VolD"),
        Command(14, {"\\Device\\VolD\\in use.dll", "\\Device\\VolC\\Q\\1.qit"}),
        Command(17, {"C:\\not a path"}),
    };
    EXPECT_EQ(expected, Sent());
}

TEST_F(DriverCommands, SendDriverRefusesAndReportsFailures) {
    ASSERT_EQ("1", Eval("StartDriver TolmiraFilter {\\TolmiraFilter}"));
    struct Case {
        const char* script;
        int code;
        const char* result;
    } refusals[] = {
        {"SendDriver", TCL_ERROR, "SendDriver: Incorrect number of parameters."},
        {"SendDriver ACAllow", TCL_ERROR, "SendDriver: Incorrect number of parameters."},
        {"SendDriver ACBadCommand x", TCL_ERROR, "SendDriver: Not a valid driver command."},
        {"SendDriver ACMonitorFileListItem x", TCL_ERROR, "SendDriver: Not a valid driver command."},
        {"SendDriver ACSendBlockFile", TCL_ERROR, "SendDriver: Incorrect number of parameters."},
        {"SendDriver ACSendBlockFile {C:\\a} {C:\\b}", TCL_ERROR,
         "SendDriver: Incorrect number of parameters."},
        {"SendDriver ACSendBlockFile {relative}", TCL_OK, "0"},  // no device path: nothing sent
    };
    const size_t before = Sent().size();
    for (const Case& c : refusals) EXPECT_EQ(c.result, Eval(c.script, c.code)) << c.script;
    EXPECT_EQ(before, Sent().size());

    driver_->failSend = 1;  // the announcement fails: the command is not sent
    EXPECT_EQ("\t\tSendDriver: Could not set the volume.", Eval("SendDriver ACSendBlockFile {C:\\a}"));
    EXPECT_EQ(before + 1, Sent().size());
    driver_->failSend = 2;  // the command itself fails
    EXPECT_EQ("0", Eval("SendDriver ACSendBlockFile {C:\\a}"));
    EXPECT_EQ(before + 3, Sent().size());
    driver_->failSend = 1;
    EXPECT_EQ("0", Eval("SendDriver ACClearBlockFileList"));
    EXPECT_EQ("1", Eval("SendDriver ACClearBlockFileList"));
}

TEST_F(DriverCommands, NotificationsAreAnsweredByTheirProcedures) {
    Eval("proc deny {args} {Record {*}$args; return acdeny}");
    Eval("proc allow {args} {Record {*}$args; return ACAllow}");
    Eval("proc {odd[1]$x} {args} {Record odd {*}$args; return ACDeny}");
    Eval("proc junk {args} {return ACNoSuchAnswer}");
    EXPECT_EQ("1", Eval("AddDriverResponse ACBlockFileOpen deny"));
    EXPECT_EQ("1", Eval("AddDriverResponse ACSendBlockFile deny"));
    EXPECT_EQ("1", Eval("AddDriverResponse ACSendBlockFile allow"));  // two: the last one wins
    EXPECT_EQ("1", Eval("AddDriverResponse ACListBlockFiles {odd[1]$x}"));
    EXPECT_EQ("1", Eval("AddDriverResponse ACClearBlockFileList junk"));
    EXPECT_EQ("1", Eval("AddDriverResponse ACSendMonitorFile deny"));
    EXPECT_EQ("1", Eval("RemoveDriverResponse ACSendMonitorFile deny"));  // its entry is gone again
    EXPECT_EQ("0", Eval("RemoveDriverResponse ACSendMonitorFile deny"));
    EXPECT_EQ("0", Eval("RemoveDriverResponse ACBlockFileOpen allow"));
    ASSERT_EQ("1", Eval("StartDriver TolmiraFilter {\\TolmiraFilter}"));

    const std::string longPath(300, 'p');
    const DWORD pid = GetCurrentProcessId();
    struct Case {
        uint32_t code;
        std::string path;
        uint32_t answer;
    } cases[] = {
        {9, "C:\\watched.txt", kACAllow},        // unregistered monitor notification
        {8, "C:\\blocked [1] $x.exe", kACDeny},  // registered
        {4, "C:\\two", kACAllow},                // two procedures
        {17, longPath, kACDeny},                 // a procedure name with [ and $, a path without NUL
        {6, "C:\\junk", 0},                      // an answer that is no code
        {5, "C:\\removed", 0},                   // unregistered, not a listing code
        {40, "C:\\beyond", 0},                   // a code without a name
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        driver_->Deliver(Notify(100 + i, cases[i].code, pid, cases[i].path));
    const std::vector<Bytes> replies = driver_->Replies(std::size(cases));
    ASSERT_EQ(std::size(cases), replies.size());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(BuildDriverReply(100 + i, cases[i].answer), replies[i]) << cases[i].code;

    std::lock_guard<std::mutex> hold(calls_.lock);
    ASSERT_EQ(4u, calls_.calls.size());
    const std::string image = calls_.calls[0].substr(calls_.calls[0].rfind('|') + 1);
    EXPECT_NE(std::string::npos, image.find("driver_commands_test.exe")) << calls_.calls[0];
    const std::string tail = "|" + std::to_string(pid) + "|" + image;
    EXPECT_EQ("ACBlockFileOpen|C:\\blocked [1] $x.exe" + tail, calls_.calls[0]);
    EXPECT_EQ("ACSendBlockFile|C:\\two" + tail, calls_.calls[1]);
    EXPECT_EQ("ACSendBlockFile|C:\\two" + tail, calls_.calls[2]);
    EXPECT_EQ("odd|ACListBlockFiles|" + longPath.substr(0, kNotificationPathUnits) + tail, calls_.calls[3]);
    EXPECT_TRUE(LogHas("Driver attempted an unrecognized notification."));
}

TEST_F(DriverCommands, StoppingCancelsThePendingReadAndClosesThePort) {
    ASSERT_EQ("1", Eval("StartDriver TolmiraFilter {\\TolmiraFilter}"));
    ASSERT_TRUE(driver_->WaitReading());
    // A second StartDriver ends the first connection before it opens its own. The
    // pending read never ends by itself: without its cancel, either would wait for
    // ever; the bound only tells a hang from a busy machine.
    constexpr ULONGLONG kHangMs = 30000;
    const ULONGLONG start = GetTickCount64();
    ASSERT_EQ("1", Eval("StartDriver TolmiraFilter {\\TolmiraFilter}"));
    EXPECT_LT(GetTickCount64() - start, kHangMs);
    ASSERT_TRUE(driver_->WaitReading());
    const ULONGLONG end = GetTickCount64();
    DestroyEngine(engine_);
    engine_ = nullptr;
    EXPECT_LT(GetTickCount64() - end, kHangMs);
    std::lock_guard<std::mutex> hold(driver_->lock);
    EXPECT_EQ(2, driver_->cancels);
    EXPECT_EQ(2, driver_->closes);
    EXPECT_EQ(2, driver_->connects);
}

TEST_F(DriverCommands, ARefusedConnectionLeavesTheLinkDown) {
    driver_->accept = false;
    EXPECT_EQ("0", Eval("StartDriver QvNoSuchDriver {\\QvNoSuchDriver}"));
    EXPECT_EQ("0", Eval("isDriverConnected"));
    EXPECT_EQ("0", Eval("SendDriver ACClearBlockFileList"));
    EXPECT_TRUE(LogHas("\tDriver is not connected."));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DriverCommands, UsageTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"isDriverInstalled", "Should be: isDriverInstalled <drivername>;"},
        {"isDriverConnected x", "Should be: isDriverConnected;"},
        {"InstallDriver a", "Should be: InstallDriver {app name} {company name} {driverpath};"},
        {"UninstallDriver a b c d", "Should be: UninstallDriver {app name} {company name} {driverpath};"},
        {"StartDriver a", "Should be: StartDriver (driver name} {port name};"},
        {"AddDriverResponse a", "Should be: AddDriverResponse {message} {responsefunc}"},
        {"RemoveDriverResponse a", "Should be: RemoveDriverReponse {message} {responsefunc}"},
    };
    for (const auto& [script, usage] : cases) EXPECT_EQ(usage, Eval(script, TCL_ERROR)) << script;
}

// Packages and the registry: HKLM is a scratch key of the test's own for these.
class DriverRemoval : public DriverCommands {
  protected:
    void SetUp() override {
        DriverCommands::SetUp();
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "QvDriverRemoval-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        package_ = folder_ + "\\QvTestDrv.inf";
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, scratch_.Receive(), nullptr));
        redirect_ = std::make_unique<registrytest::RootOverride>(HKEY_LOCAL_MACHINE, scratch_.get());
        for (const char* name : {"QvTestDrv", "Other"}) {
            RegKey key;
            const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\") + name;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr));
            const char image[] = "System32\\drivers\\q.sys";
            RegSetValueExA(key.get(), "ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image),
                           sizeof(image));
        }
        RegKey legacy;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_QVTESTDRV", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, legacy.Receive(), nullptr);
    }
    void TearDown() override {
        redirect_.reset();
        scratch_.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
        DeleteFileA(package_.c_str());
        RemoveDirectoryA(folder_.c_str());
        DriverCommands::TearDown();
    }
    static bool KeyExists(const std::string& path) {
        RegKey key;
        return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
    }
    static std::string WindowsFolder() {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        return windows;
    }

    static constexpr char kScratch[] = "Software\\Quellivarno Tests\\DriverRemoval";
    RegKey scratch_;
    std::unique_ptr<registrytest::RootOverride> redirect_;
    std::string folder_, package_;
};

TEST_F(DriverRemoval, NamesThatAreNoServiceKeyAreRefused) {
    for (const char* name : {"{}", "{SYSTEM\\CurrentControlSet\\Services\\QvTestDrv}", "{..\\Services}",
                             "{QvTestDrv/x}", "\"\\\\\""}) {
        EXPECT_EQ("0", Eval(std::string("UninstallDriver ") + name + " Acme")) << name;
    }
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\QvTestDrv"));
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Other"));
    EXPECT_TRUE(packages_->calls.empty());
}

TEST_F(DriverRemoval, ThePackageRouteAndTheManualOne) {
    // No package file: removed by hand, its file deleted at the next restart.
    EXPECT_EQ("1", Eval("UninstallDriver QvTestDrv Acme {" + package_ + "}"));
    EXPECT_EQ(std::vector<std::string>{"delete at restart " + WindowsFolder() + "\\System32\\drivers\\q.sys"},
              packages_->calls);
    EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\QvTestDrv"));
    EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_QVTESTDRV"));
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Other"));

    // With the package: its installed copy is removed and the keys stay.
    ASSERT_EQ(0u, WriteTextFile(package_, ""));
    packages_->calls.clear();
    packages_->reboot = false;
    EXPECT_EQ("0", Eval("UninstallDriver Other Acme {" + package_ + "}"));
    EXPECT_EQ((std::vector<std::string>{"path " + package_, "uninstall C:\\Windows\\INF\\oem7.inf 4"}),
              packages_->calls);
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Other"));

    // A package that will not go: by hand after all, and a restart is asked for.
    packages_->calls.clear();
    packages_->uninstallStatus = ERROR_ACCESS_DENIED;
    EXPECT_EQ("1", Eval("UninstallDriver Other Acme {" + package_ + "}"));
    EXPECT_EQ(3u, packages_->calls.size());
    EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Other"));
}

TEST_F(DriverRemoval, InstallDriverAnswersTheRestartOnlyOfAnInstallation) {
    EXPECT_EQ("0", Eval("InstallDriver QvTestDrv Acme {" + package_ + "}"));  // no file
    EXPECT_TRUE(packages_->calls.empty());
    ASSERT_EQ(0u, WriteTextFile(package_, ""));
    packages_->reboot = true;
    EXPECT_EQ("1", Eval("InstallDriver QvTestDrv Acme {" + package_ + "}"));
    packages_->installStatus = ERROR_ACCESS_DENIED;  // a failure leaves the flag false
    EXPECT_EQ("0", Eval("InstallDriver QvTestDrv Acme {" + package_ + "}"));
    EXPECT_EQ(2u, packages_->calls.size());
}

TEST(DriverImagePath, FormsBecomeFullPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\SystemRoot\\System32\\drivers\\q.sys", "C:\\Win\\System32\\drivers\\q.sys"},
        {"\\systemroot\\q.sys", "C:\\Win\\q.sys"},
        {"%SystemRoot%\\q.sys", "C:\\Win\\q.sys"},
        {"System32\\drivers\\q.sys", "C:\\Win\\System32\\drivers\\q.sys"},
        {"\\??\\D:\\Drivers\\q.sys", "D:\\Drivers\\q.sys"},
        {"D:\\Drivers\\q.sys", "D:\\Drivers\\q.sys"},
        {"\\\\server\\share\\q.sys", "\\\\server\\share\\q.sys"},
        {"", ""},
    };
    for (const auto& [image, file] : cases) EXPECT_EQ(file, ImagePathToFilePath(image, "C:\\Win\\")) << image;
}

// Without the filter manager (as here) the real port is never called into.
TEST(DriverSystemPort, WithoutTheFilterManagerNothingConnects) {
    bridge::test::RecordingLog log;
    std::unique_ptr<bridge::KYRInProc> host;
    ASSERT_EQ(0u, bridge::KYRInProc::Create(&log, bridge::test::StubEnginePath(), "", host));
    _DunmarelEngine* engine = CreateEngine(host.get());
    ASSERT_NE(nullptr, engine);
    for (const bridge::KYRCommandEntry* row = EngineCommandTable(); row->name; ++row)
        host->RegisterCommand(row->name, row->procedure, engine);
    ASSERT_FALSE(IsServiceRunning("FltMgr"));
    EXPECT_EQ("0", host->EvalString("StartDriver QvNoSuchDriver {\\TolmiraFilter}"));
    EXPECT_EQ("0", host->EvalString("isDriverConnected"));
    EXPECT_EQ("0", host->EvalString("SendDriver ACClearBlockFileList"));
    EXPECT_EQ("0", host->EvalString("isDriverInstalled QvNoSuchDriver"));
    DestroyEngine(engine);
}

}  // namespace
}  // namespace qv::engine
