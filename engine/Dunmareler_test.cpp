// The engine library as hosts see it: its exports, its command table and its
// variables through SetOption and GetOption in a bridge's interpreter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/KYRInProc.h"
#include "common/Handle.h"
#include "common/testing/Join.h"

namespace qv::engine {
namespace {

using bridge::KYRCommandEntry;
using bridge::KYRInProc;

std::string EnginePath() {
    return bridge::test::TestFolder() + "\\..\\bin\\Dunmareler.dll";
}

// Every engine command in table order; the table holds those that are built, in this order.
const char* const kCommandOrder[] = {"SetOption",
                                     "GetOption",
                                     "ToggleObject",
                                     "PreLoadDatabase",
                                     "LoadDatabase",
                                     "PostLoadDatabase",
                                     "PreScan",
                                     "PostScan",
                                     "StopScan",
                                     "PreDbScan",
                                     "PostDbScan",
                                     "AddRunOnce",
                                     "GetStatus",
                                     "DefCount",
                                     "ClearSelectedFolders",
                                     "SelectFolder",
                                     "ClearIgnoreItems",
                                     "IgnoreItem",
                                     "GetNumberIgnoreItems",
                                     "GetIgnoreItem",
                                     "DeleteIgnoreItem",
                                     "UpdateProduct",
                                     "GetAutoUpdateLevel",
                                     "SetAutoUpdateLevel",
                                     "RegKeyExist",
                                     "RegValueExist",
                                     "GetRegistryValue",
                                     "SetRegistryValue",
                                     "SetRegistryDWORD",
                                     "findmd5",
                                     "bytescan",
                                     "EnumProcesses",
                                     "EnumModules",
                                     "SetScanText",
                                     "Escape",
                                     "AddTotalProgressTicks",
                                     "AddTicks",
                                     "AddScanned",
                                     "FindLsp",
                                     "RegisterLsp",
                                     "StartFirewall",
                                     "CallSTDAPIFunc",
                                     "GetCLSID",
                                     "isDriverInstalled",
                                     "isDriverConnected",
                                     "InstallDriver",
                                     "UninstallDriver",
                                     "StartDriver",
                                     "SendDriver",
                                     "AddDriverResponse",
                                     "RemoveDriverResponse",
                                     "scancat",
                                     "changecat",
                                     "changespy",
                                     "changethreat",
                                     "_ign",
                                     "patt",
                                     "rpatt",
                                     "md5h",
                                     "byte",
                                     "path",
                                     "lspp",
                                     "fold",
                                     "lspf",
                                     "regv",
                                     "regk",
                                     "cook",
                                     "PreQuarantine",
                                     "PostQuarantine",
                                     "QuarantineFile",
                                     "DeRegisterLsp",
                                     "QuarantineCookie",
                                     "QuarantineFireFoxCookie",
                                     "QuarantineLineInFile",
                                     "RegValueQuarantine",
                                     "RegKeyQuarantine",
                                     "LSPFix",
                                     "PreUnQuarantine",
                                     "PostUnQuarantine",
                                     "UnQuarantine",
                                     "MakeRegistryBackup",
                                     "RestoreRegistryBackup"};

class EngineLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0u, KYRInProc::Create(&log, EnginePath(), "bin", bridge)) << EnginePath();
    }
    int Eval(const std::string& script) { return bridge->Eval(script.c_str()); }

    bridge::test::RecordingLog log;
    std::unique_ptr<KYRInProc> bridge;
};

TEST(EngineExports, KYRInitGivesOneTableInTheFixedOrder) {
    const Module module(LoadLibraryA(EnginePath().c_str()));
    ASSERT_TRUE(module);
    auto init = reinterpret_cast<bridge::KYRInitProc>(GetProcAddress(module.get(), "KYRInit"));
    ASSERT_NE(nullptr, init);
    ASSERT_NE(nullptr, GetProcAddress(module.get(), "KYRNew"));
    ASSERT_NE(nullptr, GetProcAddress(module.get(), "KYRDelete"));
    const KYRCommandEntry* table = init();
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(table, init());

    // Every command, in the fixed order.
    const std::vector<std::string> expected(std::begin(kCommandOrder), std::end(kCommandOrder));
    std::vector<std::string> names;
    for (const KYRCommandEntry* row = table; row->name; ++row) {
        EXPECT_NE(nullptr, row->procedure) << row->name;
        names.push_back(row->name);
    }
    EXPECT_EQ(expected, names);
}

TEST_F(EngineLibrary, TheVariablesAndTheirDefaults) {
    struct Variable {
        const char* name;
        const char* value;
    } variables[] = {
        {"StatsScanNow", "0"},
        {"StatsTotalDefs", "0"},
        {"StatsProgress", "0"},
        {"StatsTotalScanned", "0"},
        {"StatsInfectedKeys", "0"},
        {"StatsInfectedFiles", "0"},
        {"StatsInfectedFolders", "0"},
        {"StatsCurrentItem", ""},
        {"OptStartupScan", "0"},
        {"OptScheduleScan", "0"},
        {"OptScanAfterRestart", "0"},
        {"OptScanActiveProcesses", "1"},
        {"OptScanRegistry", "1"},
        {"OptScanCookies", "1"},
        {"OptScanFiles", "1"},
        {"OptScanP2P", "1"},
        {"OptDeepScan", "0"},
        {"OptAllDrives", "0"},
        {"OptDeepScanScheduleScan", "0"},
        {"WinsockLoaded", "1"},
        {"DirWindows", ""},
        {"DirSystem", ""},
        {"DirCommonProfile", ""},
        {"DirProgramFiles", ""},
        {"DirCurrentQuarantine", ""},
        {"DirCleanerAppData", ""},
        {"DirUserTemp", ""},
        {"DirUserAppData", ""},
        {"DirUserStartMenu", ""},
        {"DirCommonDesktop", ""},
        {"DirUserDesktop", ""},
        {"DirUserCookies", ""},
        {"DirUserProfile", ""},
        {"IsBadEnough", "0"},
        {"MiscUserSID", ""},
        {"MiscCurrentQuarantineNumber", "0"},
    };
    ASSERT_EQ(36u, std::size(variables));
    for (const Variable& v : variables) {
        EXPECT_EQ(v.value, bridge->GetOptionString(v.name)) << v.name;
        // Each is a variable of its own kind: integers read back through atoi.
        const bool integer = *v.value != '\0';
        ASSERT_TRUE(bridge->SetOption(v.name, "7x"));
        EXPECT_EQ(integer ? "7" : "7x", bridge->GetOptionString(v.name)) << v.name;
    }
}

TEST_F(EngineLibrary, OptionsReadAndWriteByName) {
    EXPECT_TRUE(bridge->SetOption("OptDeepScan", "1a"));
    EXPECT_EQ("1", bridge->GetOptionString("OptDeepScan"));
    EXPECT_EQ(1, bridge->GetOptionInt("OptDeepScan"));
    EXPECT_TRUE(bridge->SetOption("StatsProgress", 250));
    EXPECT_EQ(250, bridge->GetOptionInt("StatsProgress"));
    const std::string path = "C:\\Program Files\\a [b] $c {d} \"e\"\t\xe9";
    EXPECT_TRUE(bridge->SetOption("DirUserAppData", path.c_str()));
    EXPECT_EQ(path, bridge->GetOptionString("DirUserAppData"));
    EXPECT_TRUE(bridge->SetOption("StatsCurrentItem", "C:\\x.exe"));
    EXPECT_EQ("C:\\x.exe", bridge->GetOptionString("StatsCurrentItem"));

    // An unknown name: SetOption makes a string variable, GetOption makes nothing.
    EXPECT_EQ("", bridge->GetOptionString("NeverSet"));
    EXPECT_TRUE(bridge->SetOption("MadeByHost", "12 and text"));
    EXPECT_EQ("12 and text", bridge->GetOptionString("MadeByHost"));
}

TEST_F(EngineLibrary, WrongWordCountsFailWithoutMessage) {
    for (const char* script : {"SetOption", "SetOption OptDeepScan", "SetOption OptDeepScan 1 2", "GetOption",
                               "GetOption OptDeepScan extra"}) {
        EXPECT_EQ(TCL_ERROR, Eval(script)) << script;
        EXPECT_EQ("", bridge->GetResult()) << script;
    }
    EXPECT_EQ("0", bridge->GetOptionString("OptDeepScan")) << "nothing half-done";
}

TEST_F(EngineLibrary, CommandsWorkOnWorkerThreads) {
    bridge->SetOption("MiscUserSID", "S-1-5-21-1");
    struct Seen {
        KYRInProc* bridge;
        std::string sid;
    } seen{bridge.get(), ""};
    const KernelHandle thread(bridge->StartThread(
        [](void* p) -> unsigned {
            auto* s = static_cast<Seen*>(p);
            s->sid = s->bridge->GetOptionString("MiscUserSID");
            s->bridge->SetOption("StatsTotalScanned", 9);
            return 0;
        },
        &seen));
    ASSERT_TRUE(thread);
    qv::testing::JoinOrEnd(thread.get(), "the thread");
    EXPECT_EQ("S-1-5-21-1", seen.sid);
    EXPECT_EQ(9, bridge->GetOptionInt("StatsTotalScanned")) << "one engine object for every thread";
}

}  // namespace
}  // namespace qv::engine
