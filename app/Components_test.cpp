// The component set-up against a recording engine and a machine of the test's
// making: the exact engine commands for each Windows version and set of
// services, for each component shipped or not, registered or not; words with
// Tcl's special characters arrive intact; the driver part once per run; the
// upload question; the restart question, never forced, ending the main window
// only when Windows accepted the restart.
#include "app/Components.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/MainDlg.h"
#include "app/MainWindowServices.h"
#include "app/Settings.h"
#include "app/testing/AppHarness.h"
#include "bridge/TclEscape.h"
#include "common/ProductInfo.h"
#include "resources/ResourceIds.h"

namespace qv::app {
namespace {

using testing::AppHarness;
using testing::RecordingEngine;
using Scripts = std::vector<std::string>;

constexpr char kProduct[] = "Quellivarno";

struct FakeMachine : ComponentMachine {
    WindowsRelease release{true, 6, 0, 0};
    bool managerOpens = true;
    bool ours = false;    // the product's driver service
    bool theirs = false;  // the other vendor's
    std::vector<std::vector<std::string>>* asked = nullptr;

    WindowsRelease Release() const override { return release; }
    bool FindServices(const std::vector<std::string>& names, std::vector<bool>& present) const override {
        if (asked) asked->push_back(names);
        if (!managerOpens) return false;
        present = {ours, theirs};
        return true;
    }
};

void WriteFile(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "MZ";
}

// `text` with "{M}" replaced by the module folder and "{C}" by the company
// name, both escaped as a word between double quotes.
std::string Expand(std::string text, const std::string& module, const std::string& company) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{M}", module}, {"{C}", company}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            const std::string escaped = qv::bridge::TclEscape(value);
            text.replace(at, mark.size(), escaped);
            at += escaped.size() - 1;
        }
    }
    return text;
}

// A harness with a recording engine and a module folder whose name holds
// "[", "$" and "}" (a Windows folder name cannot hold a double quote).
struct Fixture {
    explicit Fixture(bool uploadAnswered = true) {
        engine = &harness.UseRecordingEngine();
        module = harness.MakeFolder("pro [1] $x}");
        harness.App().SetModuleFolder(module);
        company = harness.App().GetProduct().GetCompanyName();
        if (uploadAnswered) harness.App().WriteProfileInt("Settings", "ScanUpload", 0);  // no question
    }
    ComponentSetup& Setup(std::unique_ptr<FakeMachine> machine) {
        machine->asked = &asked;
        setup = std::make_unique<ComponentSetup>(std::move(machine));
        return *setup;
    }
    Scripts Expected(const Scripts& scripts) const {
        Scripts expanded;
        for (const std::string& script : scripts) expanded.push_back(Expand(script, module, company));
        return expanded;
    }

    AppHarness harness;
    RecordingEngine* engine = nullptr;
    std::string module, company;
    std::unique_ptr<ComponentSetup> setup;
    std::vector<std::vector<std::string>> asked;
};

constexpr char kInstall[] = R"("InstallDriver" "Quellivarno" "{C}";)";
constexpr char kConnected[] = R"("isDriverConnected";)";
constexpr char kStartOurs[] = R"("StartDriver" "Quellivarno" "\\Quellivarno";)";
constexpr char kStartDebug[] = R"("StartDriver" "TolmiraFilter" "\\TolmiraFilter";)";
constexpr char kUninstall[] = R"("UninstallDriver" "Quellivarno" "{C}";)";

// The driver part over Windows versions and the services present; nothing
// else is shipped, so these are all the commands sent.
TEST(ComponentSetup, FilterDriverByWindowsAndServices) {
    struct Row {
        const char* name;
        WindowsRelease release;
        bool managerOpens, ours, theirs;
        const char* connected;  // isDriverConnected's answer
        const char* reboot;     // InstallDriver's answer
        Scripts scripts;
        bool restartAsked;
    };
    const WindowsRelease vista{true, 6, 0, 0}, xp1{true, 5, 1, 1}, xp2{true, 5, 1, 2}, srv0{true, 5, 2, 0},
        srv1{true, 5, 2, 1}, win2000{true, 5, 0, 4}, me{false, 4, 90, 0};
    const Row rows[] = {
        {"Windows Me: nothing", me, true, false, false, "0", "0", {}, false},
        {"Windows 2000: no driver", win2000, true, false, false, "0", "0", {}, false},
        {"XP SP1: no driver", xp1, true, false, false, "0", "0", {}, false},
        {"Server 2003 without SP: no driver", srv0, true, false, false, "0", "0", {}, false},
        {"XP SP2, no service: installed, restart",
         xp2,
         true,
         false,
         false,
         "0",
         "1",
         {kInstall, kConnected, kStartDebug},
         true},
        {"Server 2003 SP1, no manager: installed",
         srv1,
         false,
         false,
         false,
         "0",
         "0",
         {kInstall, kConnected, kStartDebug},
         false},
        {"Vista, installed and connected",
         vista,
         true,
         true,
         false,
         "1",
         "0",
         {kConnected, kConnected},
         false},
        {"Vista, installed, not running",
         vista,
         true,
         true,
         false,
         "0",
         "0",
         {kConnected, kStartOurs, kConnected, kStartDebug},
         false},
        {"Vista, both services: ours removed, no restart",
         vista,
         true,
         true,
         true,
         "0",
         "1",
         {kUninstall},
         false},
        {"Vista, only the other vendor's", vista, true, false, true, "0", "1", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        auto machine = std::make_unique<FakeMachine>();
        machine->release = row.release;
        machine->managerOpens = row.managerOpens;
        machine->ours = row.ours;
        machine->theirs = row.theirs;
        fixture.engine->Answer("isDriverConnected", TCL_OK, row.connected);
        fixture.engine->Answer("InstallDriver", TCL_OK, row.reboot);
        fixture.engine->Answer("UninstallDriver", TCL_OK, "1");  // a reboot the set-up does not ask for
        fixture.Setup(std::move(machine)).CheckComponents(fixture.harness.App().ComponentContextFor());

        EXPECT_EQ(fixture.engine->Scripts(), fixture.Expected(row.scripts));
        const bool driverWork = SupportsFilterDriver(row.release);
        EXPECT_EQ(fixture.asked.size(), driverWork ? 1u : 0u);
        if (driverWork) {
            EXPECT_EQ(fixture.asked[0], (std::vector<std::string>{kProduct, "Symantec Core LC"}));
            EXPECT_TRUE(fixture.harness.Log().Has("Driver check:"));
        }
        EXPECT_EQ(fixture.harness.Log().Has("Component check complete."), row.release.nt);
        EXPECT_EQ(fixture.harness.SkinMessages().size(), row.restartAsked ? 1u : 0u);
        EXPECT_TRUE(fixture.harness.Launched().restarts.empty());  // the question was not answered yes
    }
}

// The firewall, the browser helper and the Firefox extension, shipped or not,
// registered or not (Windows XP SP1: no driver commands in between).
TEST(ComponentSetup, CompanionsShippedAndRegistered) {
    constexpr char kFirefoxKey[] =
        R"("RegKeyExist" "HKLM\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE";)";
    constexpr char kFirefoxCommand[] =
        R"("GetRegistryValue" "HKLM\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE\\shell\\open\\command" "";)";
    constexpr char kId[] = R"("GetOption" "BrennoltFFId";)";
    struct Row {
        const char* name;
        bool firewall, helper, package;
        const char* lspFound;        // FindLsp
        const char* classId;         // GetCLSID
        const char* classKey;        // RegKeyExist of the class
        const char* extensionId;     // BrennoltFFId
        const char* firefoxKey;      // RegKeyExist of Firefox's key
        const char* firefoxCommand;  // its open command; "{F}" is the Firefox folder
        bool extensionThere;
        Scripts scripts;
        const char* started;  // the parameters firefox.exe got, or null
    };
    const char* const kExtension = "-install-global-extension Quellivarno_brennolt-FF.xpi";
    const std::string kFirewall[] = {R"("StartFirewall" "Quellivarno" "{M}";)",
                                     R"("FindLsp" "Quellivarno Firewall";)",
                                     R"("RegisterLsp" "Quellivarno Firewall" "{M}\\firewall.dll";)"};
    const std::string kHelper[] = {R"("GetCLSID" "{M}\\Brennolt.dll";)",
                                   R"("RegKeyExist" "HKCR\\CLSID\\\{1234-AB\}";)",
                                   R"("CallSTDAPIFunc" "{M}\\Brennolt.dll" "DllRegisterServer";)"};
    // clang-format off
    const Row rows[] = {
        // name, firewall.dll, Brennolt.dll, package; FindLsp, GetCLSID, class key, BrennoltFFId, Firefox key;
        // Firefox's command, its extension folder there; the commands sent, firefox.exe's parameters
        {"nothing shipped", false, false, false, "0", "", "0", "ext@qv", "1",
         "", false, {}, nullptr},
        {"firewall registered", true, false, false, "3", "", "0", "", "0",
         "", false, {kFirewall[0], kFirewall[1]}, nullptr},
        {"firewall missing", true, false, false, "0", "", "0", "", "0",
         "", false, {kFirewall[0], kFirewall[1], kFirewall[2]}, nullptr},
        {"helper registered", false, true, false, "0", "{1234-AB}", "1", "", "0",
         "", false, {kHelper[0], kHelper[1]}, nullptr},
        {"helper not registered", false, true, false, "0", "{1234-AB}", "0", "", "0",
         "", false, {kHelper[0], kHelper[1], kHelper[2]}, nullptr},
        {"helper without a class id", false, true, false, "0", "", "1", "", "0",
         "", false, {kHelper[0], kHelper[2]}, nullptr},
        {"helper answering a hostile class id", false, true, false, "0", "{x}\" [exit] $y", "1", "", "0",
         "", false, {kHelper[0], R"("RegKeyExist" "HKCR\\CLSID\\\{x\}\" \[exit\] \$y";)"}, nullptr},
        {"Firefox without the extension", false, false, true, "0", "", "0", "ext@qv", "1",
         "\"{F}\\firefox.exe\" -osint -url \"%1\"", false, {kId, kFirefoxKey, kFirefoxCommand}, kExtension},
        {"Firefox unquoted in a folder with a blank", false, false, true, "0", "", "0", "ext@qv", "1",
         "{F}\\firefox.exe -url %1", false, {kId, kFirefoxKey, kFirefoxCommand}, kExtension},
        {"Firefox with the extension", false, false, true, "0", "", "0", "ext@qv", "1",
         "\"{F}\\firefox.exe\"", true, {kId, kFirefoxKey, kFirefoxCommand}, nullptr},
        {"Firefox not installed", false, false, true, "0", "", "0", "ext@qv", "0",
         "", false, {kId, kFirefoxKey}, nullptr},
        {"Firefox key without a command", false, false, true, "0", "", "0", "ext@qv", "1",
         "", false, {kId, kFirefoxKey, kFirefoxCommand}, nullptr},
        {"no extension id", false, false, true, "0", "", "0", "", "1",
         "\"{F}\\firefox.exe\"", false, {kId}, nullptr},
        {"an id that climbs out of its folder", false, false, true, "0", "", "0", "..\\..\\x", "1",
         "\"{F}\\firefox.exe\"", false, {kId}, nullptr},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        const std::string firefox = fixture.harness.MakeFolder("Mozilla Firefox");
        if (row.firewall) WriteFile(fixture.module + "\\firewall.dll");
        if (row.helper) WriteFile(fixture.module + "\\Brennolt.dll");
        if (row.package) WriteFile(fixture.module + "\\Quellivarno_brennolt-FF.xpi");
        WriteFile(firefox + "\\firefox.exe");
        if (row.extensionThere) {
            CreateDirectoryA((firefox + "\\extensions").c_str(), nullptr);
            CreateDirectoryA((firefox + "\\extensions\\{" + row.extensionId + "}").c_str(), nullptr);
        }
        std::string command = row.firefoxCommand;
        if (const size_t at = command.find("{F}"); at != std::string::npos) command.replace(at, 3, firefox);
        RecordingEngine& engine = *fixture.engine;
        engine.Answer("FindLsp", TCL_OK, row.lspFound);
        engine.Answer("GetCLSID", TCL_OK, row.classId);
        engine.AnswerWith("RegKeyExist", [&](const std::vector<std::string>& words) {
            return words.size() == 2 && words[1].rfind("HKCR\\CLSID\\", 0) == 0 ? row.classKey
                                                                                : row.firefoxKey;
        });
        engine.Answer("GetRegistryValue", TCL_OK, command);
        engine.SetOptionValue("BrennoltFFId", row.extensionId);
        auto machine = std::make_unique<FakeMachine>();
        machine->release = {true, 5, 1, 1};
        fixture.Setup(std::move(machine)).CheckComponents(fixture.harness.App().ComponentContextFor());

        EXPECT_EQ(engine.Scripts(), fixture.Expected(row.scripts));
        const auto& started = fixture.harness.Launched().hiddenStarts;
        ASSERT_EQ(started.size(), row.started ? 1u : 0u);
        if (row.started) {
            EXPECT_EQ(started[0].file, firefox + "\\firefox.exe");
            EXPECT_EQ(started[0].parameters, row.started);
            EXPECT_EQ(started[0].folder, fixture.module);
            EXPECT_TRUE(fixture.harness.Log().Has("\t\tFirefox found in " + firefox));
        }
        if (row.package && std::string(row.firefoxKey) == "1" && command.empty()) {
            EXPECT_TRUE(fixture.harness.Log().Has("\t\tFirefox not found."));
        }
        EXPECT_TRUE(fixture.harness.Log().Has("Component check complete."));
    }
}

// Tcl gets back exactly the words the set-up meant, special characters and all.
TEST(ComponentSetup, WordsArriveIntact) {
    Fixture fixture;
    WriteFile(fixture.module + "\\firewall.dll");
    WriteFile(fixture.module + "\\Brennolt.dll");
    fixture.engine->Answer("GetCLSID", TCL_OK, "{x}\" [exit] $y");
    auto machine = std::make_unique<FakeMachine>();
    machine->release = {true, 5, 1, 1};
    fixture.Setup(std::move(machine)).CheckComponents(fixture.harness.App().ComponentContextFor());

    const Scripts scripts = fixture.engine->Scripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_NE(scripts[0].find(R"(\\pro \[1\] \$x\}")"), std::string::npos) << scripts[0];
    using Words = std::vector<std::string>;
    EXPECT_EQ(fixture.engine->Calls("StartFirewall"),
              (std::vector<Words>{{"StartFirewall", kProduct, fixture.module}}));
    EXPECT_EQ(
        fixture.engine->Calls("RegisterLsp"),
        (std::vector<Words>{{"RegisterLsp", "Quellivarno Firewall", fixture.module + "\\firewall.dll"}}));
    EXPECT_EQ(
        fixture.engine->Calls("CallSTDAPIFunc"),
        (std::vector<Words>{{"CallSTDAPIFunc", fixture.module + "\\Brennolt.dll", "DllRegisterServer"}}));
    EXPECT_EQ(fixture.engine->Calls("RegKeyExist"),
              (std::vector<Words>{{"RegKeyExist", "HKCR\\CLSID\\{x}\" [exit] $y"}}));
    EXPECT_TRUE(fixture.harness.Log().Has("\tRegistering Brennolt: " + fixture.module + "\\Brennolt.dll..."));
}

// A second check in the same run (the settings page, then a quarantine run)
// leaves the driver alone and checks the others again.
TEST(ComponentSetup, TheDriverPartRunsOncePerRun) {
    Fixture fixture;
    WriteFile(fixture.module + "\\firewall.dll");
    fixture.engine->Answer("FindLsp", TCL_OK, "1");
    fixture.engine->Answer("InstallDriver", TCL_OK, "1");
    ComponentSetup& setup = fixture.Setup(std::make_unique<FakeMachine>());
    setup.CheckComponents(fixture.harness.App().ComponentContextFor());
    EXPECT_EQ(fixture.engine->Calls("InstallDriver").size(), 1u);
    EXPECT_EQ(fixture.harness.SkinMessages().size(), 1u);
    fixture.engine->ClearScripts();
    setup.CheckComponents(fixture.harness.App().ComponentContextFor());
    EXPECT_EQ(fixture.engine->Scripts(), fixture.Expected({R"("StartFirewall" "Quellivarno" "{M}";)",
                                                           R"("FindLsp" "Quellivarno Firewall";)"}));
    EXPECT_EQ(fixture.asked.size(), 1u);
    EXPECT_EQ(fixture.harness.SkinMessages().size(), 1u);  // no second restart question
    EXPECT_FALSE(setup.EnsureFilterDriver(fixture.harness.App().ComponentContextFor()));
}

// The main window's services run the set-up they were given.
TEST(ComponentSetup, TheServicesRunIt) {
    Fixture fixture;
    auto machine = std::make_unique<FakeMachine>();
    machine->asked = &fixture.asked;
    MainWindowServices services;
    services.SetComponentSetup(std::make_unique<ComponentSetup>(std::move(machine)));
    services.CheckComponents(fixture.harness.App().ComponentContextFor());
    services.CheckComponents(fixture.harness.App().ComponentContextFor());
    EXPECT_EQ(fixture.asked.size(), 1u);
    EXPECT_EQ(fixture.engine->Calls("InstallDriver").size(), 1u);
}

// The opt-in question: asked while "ScanUpload" is absent or 999, on every
// Windows, in the program's own message box with No as its default; it says
// what is sent; the answer is kept; 0 and 1 are never asked again.
TEST(ComponentSetup, UploadQuestion) {
    struct Row {
        int stored;  // -1: absent
        bool nt;
        int answer;
        bool asked;
        int kept;
    };
    const Row rows[] = {{-1, true, IDYES, true, 1},   {999, true, IDNO, true, 0},
                        {999, false, IDYES, true, 1}, {999, true, 0, true, 0},  // closed without an answer
                        {0, true, IDYES, false, 0},   {1, true, IDNO, false, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.stored) + (row.nt ? " NT" : " 9x"));
        Fixture fixture(false);
        if (row.stored >= 0) fixture.harness.App().WriteProfileInt("Settings", "ScanUpload", row.stored);
        fixture.harness.AnswerSkinMessages(row.answer);
        auto machine = std::make_unique<FakeMachine>();
        machine->release = {row.nt, 5, 1, 1};
        fixture.Setup(std::move(machine)).CheckComponents(fixture.harness.App().ComponentContextFor());
        const auto questions = fixture.harness.SkinMessages();
        EXPECT_TRUE(fixture.harness.PlainMessages().empty());
        ASSERT_EQ(questions.size(), row.asked ? 1u : 0u);
        EXPECT_EQ(ReadSetting(fixture.harness.App().Settings(), settings::kScanUpload), row.kept);
        if (!row.asked) continue;
        EXPECT_EQ(questions[0].caption, kProduct);
        EXPECT_EQ(questions[0].style, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2));
        const std::string& text = questions[0].text;
        EXPECT_EQ(text.rfind("Quellivarno Threat Watch\n\nJoin the Quellivarno Threat Watch", 0), 0u);
        for (const char* part :
             {"allows you to anonymously upload", "behavior it is automatically added",
              "the best possible protection.", "What is sent if you join:", "hardware inventory",
              "PCI and USB devices", "MD5 fingerprint", "a copy of such a file of up to 4 MB",
              "startup entries whose program file is missing", "the list of threat definitions",
              "change this later on the Settings page"})
            EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

// The question as the user meets it: the program's skinned box, every line of
// its text above the buttons, and No the default (the keyboard answers No).
TEST(ComponentSetup, UploadQuestionScreenshot) {
    Fixture fixture(false);
    HWND focused = nullptr, no = nullptr;
    RECT yes{}, text{};
    fixture.harness.ShowNextSkinMessage([&](HWND dialog) {
        // The focus is the active window's: other programs' windows may have
        // taken the activation since the question showed.
        EXPECT_TRUE(qv::testing::Activate(dialog)) << "the question could not be made active";
        focused = GetFocus();
        no = GetDlgItem(dialog, IDCANCEL);
        GetWindowRect(GetDlgItem(dialog, IDOK), &yes);
        GetWindowRect(GetDlgItem(dialog, IDC_TEXT_AREA), &text);
        AppHarness::Screenshot(dialog, "app_threat_watch_question");
        qv::testing::PressKey(focused, VK_SPACE);
    });
    fixture.Setup(std::make_unique<FakeMachine>())
        .CheckComponents(fixture.harness.App().ComponentContextFor());
    EXPECT_EQ(focused, no);
    EXPECT_LE(text.bottom, yes.top);
    EXPECT_EQ(ReadSetting(fixture.harness.App().Settings(), settings::kScanUpload), 0);
}

// The restart question over the main window: a yes restarts Windows without
// forcing programs to end, and the main window ends only when Windows took the
// restart.
TEST(ComponentSetup, RestartQuestion) {
    struct Row {
        const char* name;
        int answer;
        bool accepted;  // what the restart answers
        bool restarted, ends;
    };
    const Row rows[] = {{"yes, accepted", IDYES, true, true, true},
                        {"yes, refused", IDYES, false, true, false},
                        {"no", IDNO, true, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        fixture.engine->Answer("InstallDriver", TCL_OK, "1");
        fixture.harness.AnswerSkinMessages(row.answer);
        fixture.harness.Launched().restartAnswer = row.accepted;
        ComponentSetup& setup = fixture.Setup(std::make_unique<FakeMachine>());
        HWND mainWindow = nullptr;
        const INT_PTR result = fixture.harness.RunMainWindow([&](CMainDlg& main) {
            mainWindow = main.GetSafeHwnd();
            setup.CheckComponents(fixture.harness.App().ComponentContextFor());
            if (!main.IsEnded()) main.EndDialog(7);
        });
        const auto questions = fixture.harness.SkinMessages();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].caption, "Quellivarno: Restart");
        EXPECT_EQ(questions[0].style, static_cast<UINT>(MB_YESNO));
        EXPECT_EQ(questions[0].parent, mainWindow);
        const auto& restarts = fixture.harness.Launched().restarts;
        if (row.restarted) {
            EXPECT_EQ(restarts, (std::vector<std::pair<bool, bool>>{{true, false}}));
        } else {
            EXPECT_TRUE(restarts.empty());
        }
        EXPECT_EQ(result, row.ends ? 0 : 7);
    }
}

TEST(ComponentSetup, WindowsVersionsTheDriverRunsOn) {
    struct Row {
        WindowsRelease release;
        bool supported;
    };
    const Row rows[] = {{{true, 5, 0, 4}, false}, {{true, 5, 1, 1}, false},  {{true, 5, 1, 2}, true},
                        {{true, 5, 2, 0}, false}, {{true, 5, 2, 1}, true},   {{true, 6, 0, 0}, true},
                        {{true, 10, 0, 0}, true}, {{false, 4, 90, 0}, false}};
    for (const Row& row : rows) {
        EXPECT_EQ(SupportsFilterDriver(row.release), row.supported)
            << row.release.major << "." << row.release.minor << " SP" << row.release.servicePackMajor;
    }
}

}  // namespace
}  // namespace qv::app
