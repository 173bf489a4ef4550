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

}  // namespace
}  // namespace qv::engine
