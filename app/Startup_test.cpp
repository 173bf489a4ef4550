// The program's start-up: the engine client it makes for the folder it runs
// from (in process, through the service, or none), the single instance, and
// the relaunch of a lone "scheduled".
#include "app/VelkraneApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "app/AppMessages.h"
#include "app/SingleInstance.h"
#include "app/testing/AppHarness.h"
#include "bridge/TclEscape.h"
#include "common/LibraryInfo.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "common/testing/RegistryFixture.h"
#include "database/testing/DatabaseTestSigner.h"

namespace qv::app {
namespace {

using testing::AppHarness;
using testing::ConsoleService;

constexpr char kProgramCommands[][24] = {
    "ToggleObjectCurrentUser",
    "CommandInterp",
    "puts",
    "exit",
    "GetSpecialPath",
    "GetUserSid",
    "SetDialog",
    "MessageBox",
    "startProgressAnimation",
    "stopProgressAnimation",
    "FoundResult",
};

void ExpectCommandsRegistered(qv::bridge::IKYR& engine) {
    for (const char* name : kProgramCommands) {
        EXPECT_EQ(engine.EvalString(("info commands " + std::string(name)).c_str()), name) << name;
    }
}

// The start-up's versions: three lines and a rule, the engine's and the
// service's numbers those of the build, the service's "not found" where there
// is none.
void ExpectVersionsLogged(const testing::TestLog& log, bool serviceThere) {
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Application Version: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Module Version: " QV_VERSION_TEXT);
    EXPECT_EQ(lines[2], serviceThere ? "Service Version: " QV_VERSION_TEXT : "Service Version: not found");
    EXPECT_EQ(lines[3], std::string(63, '='));
}

// Every deliverable carries the build's version resource, under its own name.
TEST(Versions, EveryDeliverableCarriesTheBuildsNumbers) {
    const char* files[] = {"Quellivarno.exe", "Dunmareler.dll", "Quellivarno.Srv.exe", "TCL.dll"};
    for (const char* file : files) {
        CLibraryInfo info;
        info.SetFileName(AppHarness::BinFolder() + "\\" + file);
        ASSERT_TRUE(info.Load()) << file;
        EXPECT_EQ(info.versionText, QV_VERSION_TEXT) << file;
        EXPECT_EQ(info.fileVersion, QV_VERSION_TEXT) << file;
        EXPECT_EQ(info.productVersion, QV_VERSION_TEXT) << file;
        EXPECT_EQ(info.originalFileName, file);
        EXPECT_EQ(info.productName, "Quellivarno") << file;
    }
}

// Each row is a scratch folder the program runs from.
TEST(EngineCreation, ByTheFolderTheProgramRunsFrom) {
    struct Row {
        const char* name;
        std::vector<const char*> files;
        bool serviceRunning;
        bool created;
        const char* switchLine;
        std::function<void(AppHarness&)> check;
    };
    const Row rows[] = {
        {"in process",
         {"Dunmareler.dll", "TCL.dll"},
         false,
         true,
         "Switching to KYRInProc.",
         [](AppHarness& harness) {
             ExpectCommandsRegistered(*harness.App().GetEngine());
             ExpectVersionsLogged(harness.Log(), false);
         }},
        {"through the service",
         {"Dunmareler.dll", "TCL.dll", "Quellivarno.Srv.exe"},
         true,
         true,
         "Switching to KYRRemote.",
         [](AppHarness& harness) {
             ExpectCommandsRegistered(*harness.App().GetEngine());
             ExpectVersionsLogged(harness.Log(), true);
             // A finding of the engine in the service reaches the program's result list.
             qv::testing::ScratchKey key("AppFoundResult");
             qv::testing::PutValue(key.Get(), "Probe", "", REG_SZ, std::string("x\0", 2));
             harness.App().PushFolderVariables();
             // (Defined by the publisher's signed database: the service takes no other.)
             const std::string database = harness.MakeFolder("definitions") + "\\probe.ref";
             ASSERT_TRUE(qv::database::testing::WriteTestDatabase(
                 database,
                 "proc Probe {} {changecat Adware; changespy {Probe Threat}; changethreat 3; regk 7 {" +
                     key.Full("Probe") + "}}",
                 qv::database::testing::TestSignature::Publishers));
             qv::bridge::IKYR& engine = *harness.App().GetEngine();
             ASSERT_EQ(engine.EvalInt(qv::bridge::BuildQuotedCommand({"LoadDatabase", database}).c_str()), 1)
                 << engine.GetResult();
             EXPECT_EQ(engine.Eval("Probe"), TCL_OK) << engine.GetResult();
             const std::vector<ScanResult> results = harness.App().CopyResults();
             ASSERT_FALSE(results.empty());
             EXPECT_EQ(results.back().definitionId, "7");
             EXPECT_EQ(results.back().category, "Adware");
             EXPECT_EQ(results.back().threatName, "Probe Threat");
             EXPECT_EQ(ToLowerAscii(results.back().location), ToLowerAscii(key.Full("Probe")));
             EXPECT_EQ(results.back().threatLevel, 3);
         }},
        {"service not running",
         {"Dunmareler.dll", "TCL.dll", "Quellivarno.Srv.exe"},
         false,
         false,
         "Switching to KYRRemote.",
         nullptr},
        {"no engine beside the program", {}, false, false, "Switching to KYRInProc.", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness(false);
        const std::string folder = harness.MakeFolder("Program" + std::to_string(&row - rows));
        for (const char* file : row.files) ASSERT_TRUE(AppHarness::CopyFromBin(file, folder)) << file;
        std::unique_ptr<ConsoleService> service;
        if (row.serviceRunning) {
            service = std::make_unique<ConsoleService>(folder);
            ASSERT_TRUE(service->Started());
        }
        harness.App().SetModuleFolder(folder);
        harness.App().LogVersions();
        EXPECT_EQ(harness.UseEngineFrom(folder), row.created);
        EXPECT_TRUE(harness.Log().Has(row.switchLine));
        if (row.created) {
            ASSERT_NE(harness.App().GetEngine(), nullptr);
            row.check(harness);
        } else {
            EXPECT_EQ(harness.App().GetEngine(), nullptr);
            const int at = harness.Log().Find("Could not initialize scan engine:");
            ASSERT_GE(at, 0);
            EXPECT_FALSE(harness.Log().Lines()[static_cast<size_t>(at) + 1].empty());
            const auto asked = harness.SkinMessages();
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text.rfind("Could not initialize scan engine:\n", 0), 0u) << asked[0].text;
            EXPECT_EQ(asked[0].caption, "Quellivarno");
        }
        harness.App().SetEngine(nullptr);
    }
}

// An engine library in the current folder is never loaded in place of the
// missing one beside the program.
TEST(EngineCreation, NeverFromTheCurrentFolder) {
    AppHarness harness(false);
    const std::string current = harness.MakeFolder("current");
    const std::string program = harness.MakeFolder("program");
    ASSERT_TRUE(AppHarness::CopyFromBin("Dunmareler.dll", current));
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    const bool created = harness.UseEngineFrom(program);
    SetCurrentDirectoryA(previous);
    EXPECT_FALSE(created);
    EXPECT_EQ(GetModuleHandleA((current + "\\Dunmareler.dll").c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleA("Dunmareler.dll"), nullptr);
    EXPECT_EQ(harness.SkinMessages().size(), 1u);
}

// The whole start-up from a folder whose service does not run: the message,
// then the end; quiet starts end without it.
TEST(EngineCreation, AFailedStartEndsTheProgram) {
    const std::pair<const char*, bool> starts[] = {
        {"", true}, {"-boot", false}, {"hide", false}, {"scheduled scan", false}, {"restart scan", true}};
    for (const auto& [commandLine, message] : starts) {
        SCOPED_TRACE(commandLine);
        AppHarness harness(false);
        const std::string folder = harness.MakeFolder("Program");
        ASSERT_TRUE(AppHarness::CopyFromBin("Dunmareler.dll", folder));
        ASSERT_TRUE(AppHarness::CopyFromBin("Quellivarno.Srv.exe", folder));
        harness.App().SetModuleFolder(folder);
        harness.App().SetCommandLineText(commandLine);
        EXPECT_FALSE(harness.App().InitInstance());
        EXPECT_EQ(harness.App().GetEngine(), nullptr);
        EXPECT_TRUE(harness.Log().Has("Could not initialize scan engine:"));
        EXPECT_EQ(harness.SkinMessages().size(), message ? 1u : 0u);
        EXPECT_FALSE(harness.Log().HasPart("OnitDialog"));
    }
}

// --- single instance ---

// A top-level window that counts the messages it receives.
struct CountingWindow {
    explicit CountingWindow(bool mainWindow, const std::string& title = "Quellivarno") {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QvCountingWindow";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, wc.lpszClassName, title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (mainWindow) MarkMainWindow(window);
    }
    ~CountingWindow() { DestroyWindow(window); }
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message >= WM_USER) {
            if (auto* self = reinterpret_cast<CountingWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA)))
                self->received.push_back(message);
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    HWND window;
    std::vector<UINT> received;
};

// The running program is found by its window's mark, not by its title: a
// window of the same title made later (on top) receives nothing.
TEST(SingleInstance, OnlyTheMarkedWindowIsWoken) {
    struct Row {
        const char* commandLine;
        UINT message;
    };
    const Row rows[] = {{"", kShowYourselfMessage},
                        {"scan", kStartScheduledScanMessage},
                        {"restart SCAN", kStartScheduledScanMessage},
                        {"-boot", kShowYourselfMessage}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.commandLine);
        AppHarness harness(false);
        CountingWindow running(true);
        CountingWindow decoy(false);
        SingleInstance first;
        ASSERT_TRUE(first.Claim("QuellivarnoInstanceTest." + std::to_string(GetCurrentProcessId())));
        harness.App().SetInstanceName("QuellivarnoInstanceTest." + std::to_string(GetCurrentProcessId()));
        harness.SetParameters(row.commandLine);
        EXPECT_FALSE(harness.App().ClaimSingleInstance());
        EXPECT_EQ(running.received, std::vector<UINT>{row.message});
        EXPECT_TRUE(decoy.received.empty());
        // Once the first instance has gone, a start claims the name.
        first.Release();
        EXPECT_TRUE(harness.App().ClaimSingleInstance());
    }
}

TEST(SingleInstance, NoMarkedWindowGetsNothing) {
    // A title of this test program's own: the main windows of other test programs
    // running at once carry the mark and the product's title.
    const std::string title =
        "Quellivarno " + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount64());
    CountingWindow decoy(false, title);
    EXPECT_FALSE(WakeRunningInstance(title, kShowYourselfMessage));
    EXPECT_TRUE(decoy.received.empty());
}

// --- the relaunch of a lone "scheduled" ---

TEST(ScheduledStart, ALoneScheduledStartsTheProgramAgain) {
    const std::pair<const char*, bool> rows[] = {
        {"scheduled", true},       {"SCHEDULED", true},        {"/scheduled", true},
        {"scheduled scan", false}, {"Scheduled other", false}, {"", false},
    };
    for (const auto& [commandLine, relaunch] : rows) {
        SCOPED_TRACE(commandLine);
        AppHarness harness(false);
        harness.App().SetModuleFolder(harness.MakeFolder("empty"));
        harness.App().SetCommandLineText(commandLine);
        EXPECT_FALSE(harness.App().InitInstance());
        EXPECT_EQ(harness.App().GetEngine(), nullptr);
        if (relaunch) {
            ASSERT_EQ(harness.Launched().programs.size(), 1u);
            EXPECT_EQ(harness.Launched().programs[0].first, GetModuleFilePath());
            EXPECT_EQ(harness.Launched().programs[0].second, "scheduled scan");
            EXPECT_TRUE(harness.Log().Lines().empty());  // not even the versions
        } else {
            EXPECT_TRUE(harness.Launched().programs.empty());
            EXPECT_TRUE(harness.Log().HasPart("Application Version: "));
        }
    }
}

}  // namespace
}  // namespace qv::app
