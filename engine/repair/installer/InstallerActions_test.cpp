// The custom actions on sessions of the test's own, over a recording engine (a bridge
// over the stub engine whose repair commands record their words and answer from a
// table): which installer states remove, record or keep the components, the words
// each command gets, the status key between the halves of an upgrade, fatal errors
// and the quit request.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/KYRInProc.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "engine/repair/installer/InstallerActions.h"
#include "engine/repair/registry/RegistryTestSupport.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {
namespace {

bool SameNoCase(const std::string& a, const char* b) {
    return lstrcmpiA(a.c_str(), b) == 0;
}

// Properties, and the conditions the actions ask, worked out from them.
class FakeSession : public IMsiSession {
  public:
    std::map<std::string, std::string> properties;
    UINT getFailure = ERROR_SUCCESS;
    std::vector<std::vector<std::string>> fatalMessages;

    UINT GetProperty(const std::string& name, char* buffer, DWORD& characters) override {
        if (getFailure != ERROR_SUCCESS) return getFailure;
        const std::string value = properties.count(name) ? properties[name] : std::string();
        if (characters <= value.size()) {
            characters = static_cast<DWORD>(value.size());
            return ERROR_MORE_DATA;
        }
        memcpy(buffer, value.c_str(), value.size() + 1);
        characters = static_cast<DWORD>(value.size());
        return ERROR_SUCCESS;
    }
    UINT SetProperty(const std::string& name, const std::string& value) override {
        properties[name] = value;
        return ERROR_SUCCESS;
    }
    MsiCondition EvaluateCondition(const std::string& condition) override {
        const auto set = [this](const char* name) { return !properties[name].empty(); };
        if (condition == "Installed AND (REMOVE OR REINSTALL)")
            return set("Installed") && (set("REMOVE") || set("REINSTALL")) ? MsiCondition::True
                                                                           : MsiCondition::False;
        if (condition == "UPGRADINGPRODUCTCODE")
            return set("UPGRADINGPRODUCTCODE") ? MsiCondition::True : MsiCondition::False;
        if (condition == "REMOVE~=\"ALL\"")
            return SameNoCase(properties["REMOVE"], "ALL") ? MsiCondition::True : MsiCondition::False;
        ADD_FAILURE() << "unexpected condition " << condition;
        return MsiCondition::Error;
    }
    int ProcessFatalMessage(const std::vector<std::string>& fields) override {
        fatalMessages.push_back(fields);
        return 1;
    }
};

// The engine commands the actions use: each call is recorded as its words joined by
// "|", and answered from the table (empty when it has no answer).
struct RecordingEngine {
    std::vector<std::string> calls;
    std::map<std::string, std::string> answers;
    static int Command(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
        auto* engine = static_cast<RecordingEngine*>(data);
        std::string line;
        for (int i = 0; i < argc; ++i) line += std::string(i ? "|" : "") + argv[i];
        engine->calls.push_back(line);
        const std::string answer = engine->answers[argv[0]];
        SetTclResult(interp, answer);
        return TCL_OK;
    }
};

struct LinesLog : CLogFile {
    explicit LinesLog(std::vector<std::string>* lines) : lines_(lines) {}
    void Write(const char* text) override { lines_->push_back(text); }
    std::vector<std::string>* lines_;
};

class InstallerActions : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "QvInstaller } " + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, scratch_.Receive(), nullptr));
        redirect_ = std::make_unique<registrytest::RootOverride>(HKEY_LOCAL_MACHINE, scratch_.get());
        product_ = "Q [x] $y " + std::to_string(GetCurrentProcessId());
        session_.properties = {{"ProductName", product_},
                               {"Manufacturer", "Acme [Labs]"},
                               {"INSTALLLOCATION", folder_.substr(0, folder_.size() - 1)},  // no backslash
                               {"Installed", "1"}};
        environment_.createEngine = [this](std::unique_ptr<bridge::IKYR>& engine, CLogFile* log,
                                           const std::string& path) -> DWORD {
            enginePath_ = path;
            std::unique_ptr<bridge::KYRInProc> bridge;
            if (DWORD error = bridge::KYRInProc::Create(log, bridge::test::StubEnginePath(), "", bridge))
                return error;
            for (const char* name :
                 {"isDriverInstalled", "FindLsp", "GetCLSID", "RegKeyExist", "UninstallDriver",
                  "InstallDriver", "DeRegisterLsp", "QuarantineFile", "CallSTDAPIFunc", "GetRegistryValue"})
                bridge->RegisterCommand(name, &RecordingEngine::Command, &engine_);
            engine = std::move(bridge);
            return ERROR_SUCCESS;
        };
        environment_.createLog = [this](const std::string&) { return std::make_unique<LinesLog>(&log_); };
    }
    void TearDown() override {
        redirect_.reset();
        scratch_.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
        for (const char* name : {"id.info", "Brennolt.dll"}) DeleteFileA((folder_ + name).c_str());
        DeleteFileA((folder_ + product_ + "_brennolt-FF.xpi").c_str());
        RemoveDirectoryA((folder_ + "Firefox\\extensions\\{ext@acme.test}").c_str());
        RemoveDirectoryA((folder_ + "Firefox\\extensions").c_str());
        DeleteFileA((folder_ + "Firefox\\firefox.exe").c_str());
        RemoveDirectoryA((folder_ + "Firefox").c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    void Touch(const std::string& name) { std::ofstream(folder_ + name) << "x"; }
    // Every component present: driver, LSP 1001, browser helper, Firefox extension.
    void InstallComponents() {
        engine_.answers = {
            {"isDriverInstalled", "1"},
            {"FindLsp", "1001"},
            {"GetCLSID", "{C1A55}"},
            {"RegKeyExist", "1"},
            {"UninstallDriver", "1"},
            {"GetRegistryValue", "\"" + folder_ + "Firefox\\firefox.exe\" -osint -url \"%1\""}};
        Touch("id.info");
        Touch("Brennolt.dll");
        Touch(product_ + "_brennolt-FF.xpi");
        CreateDirectoryA((folder_ + "Firefox").c_str(), nullptr);
        Touch("Firefox\\firefox.exe");
        CreateDirectoryA((folder_ + "Firefox\\extensions").c_str(), nullptr);
        CreateDirectoryA((folder_ + "Firefox\\extensions\\{ext@acme.test}").c_str(), nullptr);
        session_.properties["BrennoltFFId"] = "ext@acme.test";
    }
    std::string Inf() const { return folder_ + "FilterDrv\\" + product_ + ".inf"; }
    // The commands of a whole removal with every component present.
    std::vector<std::string> RemovalCalls() const {
        return {
            "isDriverInstalled|" + product_,
            "UninstallDriver|" + product_ + "|Acme [Labs]|" + Inf(),
            "FindLsp|" + product_ + " Firewall",
            "DeRegisterLsp|1001",
            "QuarantineFile|" + folder_ + "id.info|DELETE",
            "GetCLSID|" + folder_ + "Brennolt.dll",
            "RegKeyExist|HKCR\\CLSID\\{C1A55}",
            "CallSTDAPIFunc|" + folder_ + "Brennolt.dll|DllUnregisterServer",
            "RegKeyExist|HKLM\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE",
            "GetRegistryValue|HKLM\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE\\shell\\open\\command|",
            "QuarantineFile|" + folder_ + "Firefox\\extensions\\{ext@acme.test}|DELETE"};
    }
    std::vector<std::string> RecordCalls() const {
        return {"isDriverInstalled|" + product_, "FindLsp|" + product_ + " Firewall",
                "GetCLSID|" + folder_ + "Brennolt.dll", "RegKeyExist|HKCR\\CLSID\\{C1A55}"};
    }
    bool StatusKeyExists() {
        RegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Installer\\" + product_).c_str(), 0, KEY_READ,
                          key.Receive()))
            return false;
        return true;
    }

    static constexpr char kScratch[] = "Software\\Quellivarno Tests\\InstallerActions";
    RegKey scratch_;
    std::unique_ptr<registrytest::RootOverride> redirect_;
    std::string folder_, product_, enginePath_;
    FakeSession session_;
    RecordingEngine engine_;
    std::vector<std::string> log_;
    InstallerEnvironment environment_;
};

TEST_F(InstallerActions, OnlyARemovalOfTheWholeProductRemovesComponents) {
    InstallComponents();
    enum Outcome { Nothing, Record, Remove };
    struct Case {
        const char* installed;
        const char* remove;
        const char* reinstall;
        const char* upgrading;
        Outcome outcome;
    } cases[] = {
        {"", "ALL", "", "", Nothing},       // not installed
        {"1", "", "", "", Nothing},         // neither removal nor repair
        {"1", "", "ALL", "", Nothing},      // a repair
        {"1", "Feature", "", "", Nothing},  // some features only
        {"1", "ALL", "", "{0C0FFEE0}", Record},
        {"1", "ALL", "", "", Remove},
        {"1", "all", "", "", Remove},
    };
    for (const Case& c : cases) {
        session_.properties["Installed"] = c.installed;
        session_.properties["REMOVE"] = c.remove;
        session_.properties["REINSTALL"] = c.reinstall;
        session_.properties["UPGRADINGPRODUCTCODE"] = c.upgrading;
        session_.properties.erase("NEEDREBOOT");
        engine_.calls.clear();
        const std::string label =
            std::string(c.installed) + "/" + c.remove + "/" + c.reinstall + "/" + c.upgrading;
        EXPECT_EQ(0, RunMsiUninstall(session_, environment_)) << label;
        EXPECT_EQ(c.outcome == Remove   ? RemovalCalls()
                  : c.outcome == Record ? RecordCalls()
                                        : std::vector<std::string>{},
                  engine_.calls)
            << label;
        EXPECT_EQ(c.outcome == Record, StatusKeyExists()) << label;
        EXPECT_EQ(c.outcome == Remove ? "TRUE" : "", session_.properties["NEEDREBOOT"]) << label;
        DeleteStatusKey(product_);
    }
    EXPECT_EQ(folder_ + "Dunmareler.dll", enginePath_);
    EXPECT_TRUE(session_.fatalMessages.empty());
}

TEST_F(InstallerActions, TheUpgradeRecordsAndTheNewVersionPutsTheDriverBack) {
    InstallComponents();
    session_.properties["REMOVE"] = "ALL";
    session_.properties["UPGRADINGPRODUCTCODE"] = "{0C0FFEE0}";
    ASSERT_EQ(0, RunMsiUninstall(session_, environment_));
    EXPECT_EQ(1u, ReadStatusValue(product_, "WasDriverInstalled"));
    EXPECT_EQ(1001u, ReadStatusValue(product_, "WasFirewallInstalled")) << "the catalog id, not a flag";
    EXPECT_EQ(1u, ReadStatusValue(product_, "WasIEBHOInstalled"));
    for (const char* note : {"Driver was installed.", "Firewall was installed.", "IE BHO was installed."})
        EXPECT_NE(log_.end(), std::find(log_.begin(), log_.end(), note)) << note;

    engine_.calls.clear();
    engine_.answers["InstallDriver"] = "1";
    session_.properties = {
        {"ProductName", product_}, {"Manufacturer", "Acme [Labs]"}, {"INSTALLLOCATION", folder_}};
    ASSERT_EQ(0, RunMsiInstall(session_, environment_));
    EXPECT_EQ(std::vector<std::string>{"InstallDriver|" + product_ + "|Acme [Labs]|" + Inf()}, engine_.calls);
    EXPECT_EQ("TRUE", session_.properties["NEEDREBOOT"]);
    EXPECT_FALSE(StatusKeyExists());

    // A plain installation finds no record and asks nothing of the engine.
    engine_.calls.clear();
    ASSERT_EQ(0, RunMsiInstall(session_, environment_));
    EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(InstallerActions, WrapperErrorsBecomeTheInstallersFatalMessage) {
    struct Case {
        const char* property;
        const char* value;
        UINT getFailure;
        const char* text;
    } cases[] = {
        {"ProductName", "", ERROR_SUCCESS, "KyrInstaller: the ProductName property is empty"},
        {"INSTALLLOCATION", "", ERROR_SUCCESS, "KyrInstaller: the INSTALLLOCATION property is empty"},
        {"Manufacturer", "Acme", ERROR_INVALID_HANDLE, "GetProperty: invalid handle"},
        {"Manufacturer", "Acme", ERROR_INVALID_PARAMETER, "GetProperty: invalid parameter"},
    };
    session_.properties["REMOVE"] = "ALL";
    for (const Case& c : cases) {
        FakeSession session = session_;
        session.properties[c.property] = c.value;
        session.getFailure = c.getFailure;
        EXPECT_EQ(1, RunMsiUninstall(session, environment_)) << c.text;
        EXPECT_EQ(1, RunMsiInstall(session, environment_)) << c.text;
        const std::vector<std::vector<std::string>> expected = {
            {"Fatal error occurred in uninstall:\n[1]", c.text},
            {"Fatal error occurred installing:\n[1]", c.text}};
        EXPECT_EQ(expected, session.fatalMessages);
    }
    EXPECT_TRUE(engine_.calls.empty()) << "nothing reaches the engine";
}

TEST_F(InstallerActions, LongPropertiesAreReadWhole) {
    const std::string manufacturer(3000, 'm');
    session_.properties["Manufacturer"] = manufacturer;
    engine_.answers["InstallDriver"] = "0";
    TouchStatusKey(product_, "WasDriverInstalled", 1);
    ASSERT_EQ(0, RunMsiInstall(session_, environment_));
    ASSERT_EQ(1u, engine_.calls.size());
    EXPECT_EQ("InstallDriver|" + product_ + "|" + manufacturer + "|" + Inf(), engine_.calls[0]);
    EXPECT_EQ("", session_.properties["NEEDREBOOT"]);
}

TEST_F(InstallerActions, TheFirefoxExtensionIsRemovedOnlyByAnIdThatNamesOneFolder) {
    InstallComponents();
    session_.properties["REMOVE"] = "ALL";
    const std::string removal = "QuarantineFile|" + folder_ + "Firefox\\extensions\\{ext@acme.test}|DELETE";
    struct Case {
        const char* id;
        std::string command;
        bool removed;
    } cases[] = {
        {"ext@acme.test", "\"" + folder_ + "Firefox\\firefox.exe\"", true},
        {"ext@acme.test", folder_ + "Firefox\\firefox.exe -osint", true},  // unquoted, with arguments
        {"ext@acme.test}\\..\\..", "\"" + folder_ + "Firefox\\firefox.exe\"", false},
        {"..", "\"" + folder_ + "Firefox\\firefox.exe\"", false},
        {"a/b", "\"" + folder_ + "Firefox\\firefox.exe\"", false},
        {"", "\"" + folder_ + "Firefox\\firefox.exe\"", false},
        {"ext@acme.test", "\"" + folder_ + "Elsewhere\\firefox.exe\"", false},
        {"ext@acme.test", "", false},
    };
    for (const Case& c : cases) {
        session_.properties["BrennoltFFId"] = c.id;
        engine_.answers["GetRegistryValue"] = c.command;
        engine_.calls.clear();
        ASSERT_EQ(0, RunMsiUninstall(session_, environment_));
        EXPECT_EQ(c.removed,
                  std::find(engine_.calls.begin(), engine_.calls.end(), removal) != engine_.calls.end())
            << c.id << " " << c.command;
        for (const std::string& call : engine_.calls)
            EXPECT_TRUE(call.rfind("QuarantineFile|", 0) != 0 || call == removal ||
                        call == "QuarantineFile|" + folder_ + "id.info|DELETE")
                << call;
    }
}

TEST(InstallerQuitRequest, OnlyTheProductsOwnWindowIsAsked) {
    const std::string title = "Q [x] $y quit " + std::to_string(GetCurrentProcessId());
    static int received = 0;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == kQuitProgramMessage) ++received;
        return DefWindowProcA(window, message, w, l);
    };
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QvQuitRequestTest";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("QvQuitRequestTest", title.c_str(), WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, window);
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string ownFolder = exe;
    ownFolder.resize(ownFolder.find_last_of('\\'));
    struct Case {
        std::string product, folder;
        int asked;
    } cases[] = {
        {title, ownFolder, 1},  // the product's window, its image in the install folder
        {title, ownFolder + "\\", 1},
        {title, "C:\\Program Files\\Elsewhere", 0},  // a decoy of the same title
        {title + " ", ownFolder, 0},
    };
    for (const Case& c : cases) {
        received = 0;
        EXPECT_EQ(c.asked, AskProgramToQuit(c.product, c.folder)) << c.folder;
        EXPECT_EQ(c.asked, received) << c.folder;
    }
    DestroyWindow(window);
}

// The same with windows in other processes: a program of the product's title
// whose image lies outside the install folder gets neither the quit request nor
// a close, while the copy in the install folder is asked once.
TEST(InstallerQuitRequest, ADecoyInAnotherProcessIsNotAsked) {
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string title = "Q [x] $y decoy " + tag;
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string testFolder = exe;
    testFolder.resize(testFolder.find_last_of('\\'));
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string installFolder = std::string(temp) + "qvquit } [x] " + tag;
    CreateDirectoryA(installFolder.c_str(), nullptr);
    const std::string fixture = testFolder + "\\quit_window_fixture.exe";
    const std::string product = installFolder + "\\Q [x] $y.exe";
    ASSERT_TRUE(CopyFileA(fixture.c_str(), product.c_str(), FALSE));

    struct Window {
        std::string image;
        KernelHandle ready;
        qv::ProcessHandles process;
    } windows[] = {{fixture, {}, {}}, {product, {}, {}}};  // the decoy, the product
    const std::string stopName = "QvQuitStop." + tag;
    KernelHandle stop(CreateEventA(nullptr, TRUE, FALSE, stopName.c_str()));
    for (size_t i = 0; i < 2; ++i) {
        const std::string readyName = "QvQuitReady." + tag + "." + std::to_string(i);
        windows[i].ready.reset(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
        std::string line = "\"" + windows[i].image + "\" \"" + title + "\" " + readyName + " " + stopName;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessA(windows[i].image.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &started))
            << windows[i].image;
        windows[i].process = qv::ProcessHandles(started);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(windows[i].ready.get(), 20000)) << windows[i].image;
    }

    EXPECT_EQ(1, AskProgramToQuit(title, installFolder));

    SetEvent(stop.get());
    DWORD codes[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(windows[i].process.process.get(), 20000));
        GetExitCodeProcess(windows[i].process.process.get(), &codes[i]);
    }
    EXPECT_EQ(0u, codes[0]) << "the decoy was asked";
    EXPECT_EQ(1u, codes[1]) << "the product's own window";
    DeleteFileA(product.c_str());
    RemoveDirectoryA(installFolder.c_str());
}

}  // namespace
}  // namespace qv::engine
