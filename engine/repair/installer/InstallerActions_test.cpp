// The custom actions on sessions of the test's own, over a recording engine (a bridge
// over the stub engine whose repair commands record their words and answer from a
// table): which installer states remove, record or keep the components, the words
// each command gets, the status key between the halves of an upgrade, fatal errors
// and the quit request.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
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
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kUserScratch, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, userScratch_.Receive(), nullptr));
        userRedirect_ = std::make_unique<registrytest::RootOverride>(HKEY_CURRENT_USER, userScratch_.get());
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
        userRedirect_.reset();
        userScratch_.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, kUserScratch);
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

    // The machine's keys (HKLM), and the user's (HKCU), of the test's own.
    static constexpr char kScratch[] = "Software\\Quellivarno Tests\\InstallerActions";
    static constexpr char kUserScratch[] = "Software\\Quellivarno Tests\\InstallerActionsUser";
    RegKey scratch_, userScratch_;
    std::unique_ptr<registrytest::RootOverride> redirect_, userRedirect_;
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
        // The window is this process's own: it is asked, and this process is not waited for.
        const QuitOutcome outcome = AskProgramToQuit(c.product, c.folder);
        EXPECT_EQ(c.asked, outcome.asked) << c.folder;
        EXPECT_EQ(0, outcome.ended) << c.folder;
        EXPECT_EQ(c.asked, received) << c.folder;
    }
    DestroyWindow(window);
}

// The same with windows in other processes: a program of the product's title
// whose image lies outside the install folder gets neither the quit request nor
// a close; the copy in the install folder is asked once and waited for, and a copy
// that does not quit (held by a question, or hung) is ended after the wait, also
// when it shows no window of the product's title.
TEST(InstallerQuitRequest, TheProductsProgramEndsBeforeTheActionGoesOnADecoyRuns) {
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
    const std::string product = installFolder + "\\" + title + ".exe";  // the program's file
    ASSERT_TRUE(CopyFileA(fixture.c_str(), product.c_str(), FALSE));

    struct Case {
        const char* mode;   // how the product's copy answers the request
        const char* title;  // of its window; empty: the product's
        DWORD waitMs;
        int asked, ended;
        DWORD exitCode;
    } cases[] = {
        {"quits", "", kQuitWaitMs, 1, 0, 1},                         // ends on the request
        {"stays", "", 1000, 1, 1, kEndedProgramExitCode},            // ended after the wait
        {"stays", "a question", 1000, 0, 1, kEndedProgramExitCode},  // no window to ask
    };
    for (const Case& c : cases) {
        const std::string run = tag + "." + std::to_string(&c - cases);
        struct Window {
            std::string image;
            KernelHandle ready;
            qv::ProcessHandles process;
        } windows[] = {{fixture, {}, {}}, {product, {}, {}}};  // the decoy, the product
        const std::string stopName = "QvQuitStop." + run;
        KernelHandle stop(CreateEventA(nullptr, TRUE, FALSE, stopName.c_str()));
        for (size_t i = 0; i < 2; ++i) {
            const std::string readyName = "QvQuitReady." + run + "." + std::to_string(i);
            windows[i].ready.reset(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
            const std::string shown = i == 1 && *c.title ? c.title : title;
            std::string line = "\"" + windows[i].image + "\" \"" + shown + "\" " + readyName + " " +
                               stopName + (i == 1 ? std::string(" ") + c.mode : std::string());
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION started{};
            ASSERT_TRUE(CreateProcessA(windows[i].image.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                       nullptr, nullptr, &startup, &started))
                << windows[i].image;
            windows[i].process = qv::ProcessHandles(started);
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(windows[i].ready.get(), 20000)) << windows[i].image;
        }

        const QuitOutcome outcome = AskProgramToQuit(title, installFolder, c.waitMs);
        EXPECT_EQ(c.asked, outcome.asked) << c.mode;
        EXPECT_EQ(c.ended, outcome.ended) << c.mode;
        // The product's copy has ended by the time the action goes on.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(windows[1].process.process.get(), 0)) << c.mode;
        DWORD productCode = 0;
        GetExitCodeProcess(windows[1].process.process.get(), &productCode);
        EXPECT_EQ(c.exitCode, productCode) << c.mode;

        SetEvent(stop.get());
        DWORD decoyCode = 99;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(windows[0].process.process.get(), 20000));
        GetExitCodeProcess(windows[0].process.process.get(), &decoyCode);
        EXPECT_EQ(0u, decoyCode) << "the decoy was asked or ended (" << c.mode << ")";
    }
    DeleteFileA(product.c_str());
    RemoveDirectoryA(installFolder.c_str());
}

// The removal of the whole product deletes the program's start-up value of its
// install folder, in the user's and the machine's Run key; a value of the same name
// that starts another program, one of another name, one that is no text and every
// value at the remove half of an upgrade stay.
TEST_F(InstallerActions, TheRemovalDeletesTheProgramsStartupEntry) {
    constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string ours = "\"" + folder_ + "Quellivarno.exe\" -boot";
    const std::string elsewhere = "\"C:\\Program Files\\Other\\Quellivarno.exe\" -boot";
    struct Case {
        HKEY root;
        const char* name;  // empty: the product's name
        std::string command;
        const char* upgrading;
        bool deleted;
    } cases[] = {
        {HKEY_CURRENT_USER, "", ours, "", true},
        {HKEY_LOCAL_MACHINE, "", ours, "", true},
        {HKEY_CURRENT_USER, "", "\"" + folder_.substr(0, folder_.size() - 1) + "\\QUELLIVARNO.EXE\"", "",
         true},
        {HKEY_CURRENT_USER, "", elsewhere, "", false},
        {HKEY_CURRENT_USER, "Another", ours, "", false},
        {HKEY_CURRENT_USER, "", ours, "{0C0FFEE0}", false},
    };
    session_.properties["REMOVE"] = "ALL";
    for (const Case& c : cases) {
        const std::string name = *c.name ? c.name : product_;
        RegKey run;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(c.root, kRun, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 run.Receive(), nullptr));
        RegSetValueExA(run.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(c.command.c_str()),
                       static_cast<DWORD>(c.command.size() + 1));
        session_.properties["UPGRADINGPRODUCTCODE"] = c.upgrading;
        ASSERT_EQ(0, RunMsiUninstall(session_, environment_)) << c.command;
        const bool present =
            RegQueryValueExA(run.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        EXPECT_EQ(c.deleted, !present) << name << " = " << c.command << " " << c.upgrading;
        RegDeleteValueA(run.get(), name.c_str());
        DeleteStatusKey(product_);
    }
    // A value that is no text names no program.
    RegKey run;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kRun, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             run.Receive(), nullptr));
    const DWORD number = 1;
    RegSetValueExA(run.get(), product_.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    EXPECT_EQ(0, DeleteStartupEntries(product_, folder_));
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(run.get(), product_.c_str(), nullptr, nullptr, nullptr, nullptr));
}

// The removal takes the engine service's data folder along when nothing is kept in
// it; a quarantine package (any file) keeps it and the folders it lies in, and only
// the empty folders beside them go. No file is ever removed.
TEST_F(InstallerActions, TheServicesDataFolderGoesOnlyWhenItKeepsNothing) {
    const std::string data = folder_ + "Data\\";
    struct Case {
        std::vector<std::string> folders, files;  // below Data
        bool gone;
        std::vector<std::string> left;  // folders below Data still there
    } cases[] = {
        {{}, {}, true, {}},
        {{"Quarantine", "Full Backups", "Full Backups\\2026"}, {}, true, {}},
        {{"Quarantine", "Quarantine\\pkg", "Full Backups"},
         {"Quarantine\\pkg\\item.qit"},
         false,
         {"Quarantine", "Quarantine\\pkg"}},
    };
    session_.properties["REMOVE"] = "ALL";
    for (const Case& c : cases) {
        CreateDirectoryA(data.c_str(), nullptr);
        for (const std::string& f : c.folders) CreateDirectoryA((data + f).c_str(), nullptr);
        for (const std::string& f : c.files) std::ofstream(data + f) << "kept";
        ASSERT_EQ(0, RunMsiUninstall(session_, environment_));
        const bool present = GetFileAttributesA(data.c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(c.gone, !present) << c.folders.size();
        for (const std::string& f : c.files)
            EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((data + f).c_str()));
        for (const std::string& f : c.folders) {
            const bool left = std::find(c.left.begin(), c.left.end(), f) != c.left.end();
            EXPECT_EQ(left, GetFileAttributesA((data + f).c_str()) != INVALID_FILE_ATTRIBUTES) << f;
        }
        for (const std::string& f : c.files) DeleteFileA((data + f).c_str());
        for (auto f = c.folders.rbegin(); f != c.folders.rend(); ++f) RemoveDirectoryA((data + *f).c_str());
        RemoveDirectoryA(data.c_str());
    }
    EXPECT_TRUE(RemoveEmptyDataFolder(folder_)) << "no data folder at all";
}

// The folder of this test program and its fixtures.
std::string TestFolder() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder = exe;
    folder.resize(folder.find_last_of('\\'));
    return folder;
}

// A service of the fixture program (ServiceStop_fixture.c) registered with the
// service control manager, run from a program file of the test's choice. What it does
// is learnt from the events it sets; its process is released and the service deleted
// at the end. Wine's control manager removes a deleted service only once every handle
// to it is closed, the one its process held too, which it learns of after the process
// has ended: a prefix stopped at once may keep it. Names are therefore this run's own,
// and fixture services of earlier runs are deleted first.
class FixtureService {
  public:
    // mode: "lingers" or "hangs"; tag names the service and its events within the run.
    FixtureService(const std::string& image, const char* mode, const std::string& tag)
        : name_(std::string(kPrefix) + RunTag() + "." + tag),
          events_("Global\\QvStop." + RunTag() + "." + tag) {
        running_.reset(CreateEventA(nullptr, TRUE, FALSE, (events_ + ".running").c_str()));
        stopped_.reset(CreateEventA(nullptr, TRUE, FALSE, (events_ + ".stopped").c_str()));
        release_.reset(CreateEventA(nullptr, TRUE, FALSE, (events_ + ".release").c_str()));
        manager_.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        static const bool cleared = manager_ && DeleteEarlierRuns(manager_.get());
        (void)cleared;
        const std::string command = "\"" + image + "\" " + mode + " " + events_;
        if (manager_)
            service_.reset(CreateServiceA(manager_.get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                          SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr, nullptr,
                                          nullptr, nullptr));
        if (!service_) createError_ = GetLastError();
    }
    ~FixtureService() {
        Release();
        if (process_) WaitForSingleObject(process_.get(), kPatienceMs);
        if (service_) DeleteService(service_.get());
    }

    const std::string& name() const { return name_; }
    DWORD processId() const { return processId_; }

    // Starts the service and waits until it reports that it runs; its process, as the
    // control manager names it, is held from then on.
    ::testing::AssertionResult Start() {
        if (!running_ || !stopped_ || !release_) return ::testing::AssertionFailure() << "no events";
        if (!service_) return ::testing::AssertionFailure() << name_ << " not created: " << createError_;
        if (!StartServiceA(service_.get(), 0, nullptr))
            return ::testing::AssertionFailure() << name_ << " not started: " << GetLastError();
        if (WaitForSingleObject(running_.get(), kPatienceMs) != WAIT_OBJECT_0)
            return ::testing::AssertionFailure() << name_ << " never reported that it runs";
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed))
            return ::testing::AssertionFailure() << name_ << " status: " << GetLastError();
        processId_ = status.dwProcessId;
        process_.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId_));
        if (!process_)
            return ::testing::AssertionFailure() << "process " << processId_ << ": " << GetLastError();
        return ::testing::AssertionSuccess();
    }
    // Whether the service has answered the stop control, waiting for it up to waitMs.
    bool AnsweredStop(DWORD waitMs) const {
        return WaitForSingleObject(stopped_.get(), waitMs) == WAIT_OBJECT_0;
    }
    bool Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    // The process's exit code once it has ended (bounded), or STILL_ACTIVE.
    DWORD ExitCode() const {
        WaitForSingleObject(process_.get(), kPatienceMs);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }
    // Ends the process, whatever the service's state.
    void Release() { SetEvent(release_.get()); }

    // How long a loaded machine may take to start a service or pass on its answer.
    static constexpr DWORD kPatienceMs = 120000;

  private:
    static constexpr char kPrefix[] = "QvStopFixture.";
    // This test program's run: its process id and start time.
    static const std::string& RunTag() {
        static const std::string tag =
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
        return tag;
    }
    // Deletes the fixture services that earlier runs left (stopped, as their prefix was).
    static bool DeleteEarlierRuns(SC_HANDLE manager) {
        std::vector<BYTE> buffer(256 * 1024);
        DWORD needed = 0, count = 0, resume = 0;
        if (!EnumServicesStatusExA(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE,
                                   buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count, &resume,
                                   nullptr))
            return false;
        const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            const std::string name = services[i].lpServiceName;
            if (name.rfind(kPrefix, 0) != 0 || name.rfind(std::string(kPrefix) + RunTag(), 0) == 0) continue;
            ServiceHandle stale(OpenServiceA(manager, name.c_str(), DELETE));
            if (stale) DeleteService(stale.get());
        }
        return true;
    }

    std::string name_, events_;
    DWORD createError_ = 0, processId_ = 0;
    KernelHandle running_, stopped_, release_, process_;
    ServiceHandle manager_, service_;
};

bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The removal of the whole product and the remove half of an upgrade stop the
// service of the install folder, and go on only once its process has ended: here a
// service that reports its stopped state while its process runs on. Let end by the
// test once the service has stopped, the process is waited for (the action has not
// gone on by then) and not ended; never let end, it is ended after the action's grace.
// Either way it has ended by the time the action returns, and the service's program
// file can be deleted at once, as the installer does next. A repair leaves the service
// running (and its program file cannot be deleted), and a service of the same program
// outside the install folder is never stopped.
TEST_F(InstallerActions, TheFoldersServiceProcessHasEndedBeforeTheFilesGo) {
    const std::string fixture = TestFolder() + "\\service_stop_fixture.exe";
    const std::string image = folder_ + "Q } [x] Srv.exe";
    FixtureService decoy(fixture, "hangs", "decoy");
    ASSERT_TRUE(decoy.Start());
    enum Outcome { Waited, Ended, Runs };
    struct Case {
        const char* what;
        std::map<std::string, std::string> properties;
        Outcome outcome;
    } cases[] = {
        {"removal", {{"REMOVE", "ALL"}}, Waited},
        {"upgrade", {{"REMOVE", "ALL"}, {"UPGRADINGPRODUCTCODE", "{0C0FFEE0}"}}, Waited},
        {"removal, the process never ends", {{"REMOVE", "ALL"}}, Ended},
        {"repair", {{"REINSTALL", "ALL"}}, Runs},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CopyFileA(fixture.c_str(), image.c_str(), FALSE)) << GetLastError();
        FixtureService service(image, "lingers", std::to_string(&c - cases));
        ASSERT_TRUE(service.Start()) << c.what;
        for (const auto& [name, value] : c.properties) session_.properties[name] = value;
        environment_.serviceStopWaitMs = c.outcome == Ended ? 1000 : kServiceStopWaitMs;
        log_.clear();
        KernelHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(done);
        int answer = -1;
        bool endedFirst = false;
        DWORD deleteError = ERROR_SUCCESS;
        std::thread action([&] {
            answer = RunMsiUninstall(session_, environment_);
            endedFirst = !service.Running();
            // What the installer does next.
            if (!DeleteFileA(image.c_str())) deleteError = GetLastError();
            SetEvent(done.get());
        });
        bool stoppedWhileRunning = false, waited = false;
        if (c.outcome == Waited) {
            // The service has reported its stopped state (the action sent the stop), and
            // its process runs on: the action must still be waiting.
            stoppedWhileRunning = service.AnsweredStop(FixtureService::kPatienceMs) && service.Running();
            waited = WaitForSingleObject(done.get(), 0) == WAIT_TIMEOUT;
            service.Release();
        }
        action.join();
        EXPECT_EQ(0, answer) << c.what;
        const std::string processId = std::to_string(service.processId());
        const std::string ended = "The process " + processId + " of the service " + service.name();
        if (c.outcome == Runs) {
            EXPECT_FALSE(service.AnsweredStop(0)) << c.what << ": the service was stopped";
            EXPECT_TRUE(service.Running()) << c.what;
            EXPECT_NE(DWORD(ERROR_SUCCESS), deleteError) << c.what << ": a running program file was deleted";
        } else {
            EXPECT_TRUE(service.AnsweredStop(0)) << c.what << ": the service was not stopped";
            EXPECT_TRUE(endedFirst) << c.what << ": the action returned before the service's process ended";
            EXPECT_EQ(DWORD(ERROR_SUCCESS), deleteError) << c.what << ": the service's program file stayed";
            EXPECT_TRUE(
                Logged(log_, "Stopping the service " + service.name() + " (process " + processId + ")."))
                << c.what << "\n"
                << ::testing::PrintToString(log_);
        }
        if (c.outcome == Waited) {
            EXPECT_TRUE(stoppedWhileRunning) << c.what;
            EXPECT_TRUE(waited) << c.what << ": went on while the service's process ran";
            EXPECT_EQ(0u, service.ExitCode()) << c.what << ": the process was ended, not waited for";
            EXPECT_TRUE(Logged(log_, ended + " has ended")) << c.what << "\n"
                                                            << ::testing::PrintToString(log_);
        }
        if (c.outcome == Ended) {
            EXPECT_EQ(DWORD(kEndedProgramExitCode), service.ExitCode()) << c.what;
            EXPECT_TRUE(Logged(log_, ended + " did not end within 1 s: ended."))
                << c.what << "\n"
                << ::testing::PrintToString(log_);
        }
        EXPECT_FALSE(Logged(log_, decoy.name())) << c.what << "\n" << ::testing::PrintToString(log_);
        for (const auto& property : c.properties) session_.properties.erase(property.first);
    }
    EXPECT_FALSE(decoy.AnsweredStop(0)) << "a service of another folder was stopped";
    EXPECT_TRUE(decoy.Running());
}

// A service of the folder that does not stop (it stays stop-pending) is ended once
// its grace has passed, and says so; its program file can then be deleted. The same
// program as a service of another folder runs on. With no service of the folder
// running, nothing is stopped or ended.
TEST(InstallerServiceStop, AServiceThatDoesNotStopIsEndedAfterItsGrace) {
    const std::string tag = std::to_string(GetCurrentProcessId());
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "qvstop } [x] " + tag;
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string fixture = TestFolder() + "\\service_stop_fixture.exe";
    const std::string image = folder + "\\Q Srv.exe";
    ASSERT_TRUE(CopyFileA(fixture.c_str(), image.c_str(), FALSE)) << GetLastError();
    {
        FixtureService decoy(fixture, "hangs", "elsewhere");
        FixtureService service(image, "hangs", "hangs");
        ASSERT_TRUE(decoy.Start());
        ASSERT_TRUE(service.Start());
        std::vector<std::string> lines;
        LinesLog log(&lines);
        const QuitOutcome outcome = StopFolderServices(folder + "\\", &log, 1000);
        EXPECT_EQ(1, outcome.asked);
        EXPECT_EQ(1, outcome.ended);
        EXPECT_TRUE(service.AnsweredStop(0)) << "the stop was not sent";
        EXPECT_FALSE(service.Running());
        EXPECT_EQ(DWORD(kEndedProgramExitCode), service.ExitCode());
        EXPECT_TRUE(Logged(lines, "The process " + std::to_string(service.processId()) + " of the service " +
                                      service.name() + " did not end within 1 s: ended."))
            << ::testing::PrintToString(lines);
        EXPECT_TRUE(DeleteFileA(image.c_str())) << GetLastError();
        EXPECT_FALSE(decoy.AnsweredStop(0)) << "a service of another folder was stopped";
        EXPECT_TRUE(decoy.Running());

        lines.clear();
        const QuitOutcome none = StopFolderServices(folder, &log, 1000);
        EXPECT_EQ(0, none.asked);
        EXPECT_EQ(0, none.ended);
        EXPECT_EQ(std::vector<std::string>{"No service of the install folder runs."}, lines);
    }
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace qv::engine
