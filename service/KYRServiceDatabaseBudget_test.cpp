// The service's own database and a session's memory budget: what the publisher's
// signed database in the service's folder takes while it is evaluated is not the
// client's, so a database far larger than a session's budget loads and scans through
// the service as it does in process; what a client's own scripts build still counts.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/TclEscape.h"
#include "database/ScriptFile.h"
#include "database/testing/DatabaseTestSigner.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;
using qv::database::testing::TestSignature;
using qv::database::testing::WriteTestDatabase;

// Definitions enough that their load alone takes more than a session's budget of
// 64 MiB (evaluated against it, the load fails and LoadDatabase answers 0).
constexpr int kDefinitions = 800000;

// The MD5 digest of the five bytes "hello".
constexpr char kHelloDigest[] = "5d41402abc4b2a76b9719d911017c592";

std::string ShippedScript() {
    std::ifstream in(BinFolder() + "\\DataBase.ref", std::ios::binary);
    const std::vector<unsigned char> sealed((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    std::string script;
    EXPECT_EQ(qv::scriptfile::OpenError::None,
              qv::scriptfile::OpenScriptFile(sealed.data(), sealed.size(), script));
    return script;
}

// The shipped database with `count` definitions of its own after it: half of them
// digests at the top level, the last of which is the digest of "hello", half the
// files of a threat group, as the publisher's groups are written (whose text the load
// carries into the session).
std::string LargeDatabase(int count) {
    std::string script = ShippedScript();
    script.reserve(script.size() + std::size_t(count) * 60);
    char line[96];
    for (int i = 1; i < count / 2; ++i) {
        std::snprintf(line, sizeof line, "def md5h QV-BULK-%07d %032x\n", i, i);
        script += line;
    }
    script += std::string("def md5h QV-LAST ") + kHelloDigest + "\n";
    script +=
        "proc Group_Bulk {} {\n    if {![scancat \"spyware\"]} { return }\n"
        "    Threat \"spyware\" \"QvBulk\" 2\n";
    for (int i = count / 2; i < count; ++i) {
        std::snprintf(line, sizeof line, "    def path QV-BULK-%07d {%%systemdir%%\\qv-bulk-%07d.exe}\n", i,
                      i);
        script += line;
    }
    script += "}\n";
    return script;
}

int ClientFound(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc >= 2) static_cast<std::vector<std::string>*>(data)->push_back(argv[1]);
    return TCL_OK;
}

int ClientNothing(ClientData, Tcl_Interp*, int, const char*[]) {
    return TCL_OK;
}

TEST(EngineHostServiceDatabaseBudget, TheServicesOwnLargeDatabaseLoadsAndScansBeyondASessionsBudget) {
    ScratchFolder source("QvLargeDatabase");
    const std::string database = source + "\\DataBase.ref";
    const std::string text = LargeDatabase(kDefinitions);
    ASSERT_TRUE(WriteTestDatabase(database, text, TestSignature::Publishers));
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {database, "DataBase.ref"},
                            {database + ".sig", "DataBase.ref.sig"}});
    const std::string sample = service.folder() + "\\hello.txt";
    std::ofstream(sample, std::ios::binary) << "hello";

    std::unique_ptr<bridge::IKYR> bridge;
    ASSERT_EQ(
        0u, pipe::KYRRemote::Create(nullptr, service.folder() + "\\Dunmareler.dll", service.name(), bridge));
    std::vector<std::string> found;
    ASSERT_EQ(1, bridge->RegisterCommand("FoundResult", &ClientFound, &found));
    for (const char* name : {"startProgressAnimation", "stopProgressAnimation"})
        ASSERT_EQ(1, bridge->RegisterCommand(name, &ClientNothing, nullptr));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ("1", bridge->EvalString("LoadDatabase")) << bridge->GetResult();
    RecordProperty(
        "load_ms",
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count()));
    EXPECT_EQ("1", bridge->EvalString(("findmd5 \"" + bridge::TclEscape(sample) + "\"").c_str()));
    EXPECT_EQ(std::vector<std::string>{"QV-LAST"}, found);
    for (const char* option : {"OptScanRegistry", "OptScanCookies", "OptScanActiveProcesses", "OptScanFiles"})
        ASSERT_TRUE(bridge->SetOption(option, 0));
    EXPECT_EQ(TCL_OK, bridge->Eval("PreScan; StartScan; PostScan")) << bridge->GetResult();
    // Loaded again (LoadScript of the service's own file reads it as the client's own
    // words, which define nothing: only LoadDatabase evaluates it as the database).
    EXPECT_EQ("1", bridge->EvalString("LoadDatabase")) << bridge->GetResult();
    EXPECT_EQ(TCL_OK, bridge->Eval("PreScan; StartScan; PostScan")) << bridge->GetResult();

    bridge.reset();

    // In a session of its own, after the load, a client's own script still has the
    // session's budget, no more: the session ends with the budget's error.
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    ASSERT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));
    const auto [code, result] = client.Call({"eval", "while 1 {set a([incr i]) [string repeat x 1000]}"});
    EXPECT_EQ(TCL_ERROR, code);
    EXPECT_NE(std::string::npos, result.find("memory budget of 64 MiB")) << result;
    EXPECT_TRUE(service.Running());
}

// A group procedure of the database larger compiled than a session's budget: its
// text and its compiled form are the database's, on the session's thread and in the
// interpreter of an engine thread, which gets the database's procedures as a copy.
TEST(EngineHostServiceDatabaseBudget, TheDatabasesLargeProceduresCompileBeyondASessionsBudget) {
    ScratchFolder source("QvLargeGroup");
    const std::string database = source + "\\DataBase.ref";
    std::string text = ShippedScript();
    // Compiled, each line takes well over a hundred bytes: beyond the budget of 64 MiB.
    // It runs no line (the group returns at once), so only its text and compiled form
    // count.
    text += "proc Group_Bulk {} {\n    if {[scancat \"spyware\"]} { return }\n";
    char line[96];
    for (int i = 0; i < 200000; ++i) {
        std::snprintf(line, sizeof line, "    def path QV-BULK-%07d {%%systemdir%%\\qv-bulk-%07d.exe}\n", i,
                      i);
        text += line;
    }
    text += "}\nproc StartScan {} { Group_Bulk }\n";
    ASSERT_TRUE(WriteTestDatabase(database, text, TestSignature::Publishers));
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {database, "DataBase.ref"},
                            {database + ".sig", "DataBase.ref.sig"}});
    std::unique_ptr<bridge::IKYR> bridge;
    ASSERT_EQ(
        0u, pipe::KYRRemote::Create(nullptr, service.folder() + "\\Dunmareler.dll", service.name(), bridge));
    for (const char* name : {"FoundResult", "startProgressAnimation", "stopProgressAnimation"})
        ASSERT_EQ(1, bridge->RegisterCommand(name, &ClientNothing, nullptr));
    ASSERT_EQ("1", bridge->EvalString("LoadDatabase")) << bridge->GetResult();
    EXPECT_EQ(TCL_OK, bridge->Eval("StartScan")) << bridge->GetResult();
    // On an engine thread, in its interpreter.
    const auto [code, result] = EvalOnWorker(*bridge, "StartScan");
    EXPECT_EQ(TCL_OK, code) << result;
    EXPECT_EQ("2", bridge->EvalString("expr {1 + 1}"));
    EXPECT_TRUE(service.Running());
}

// What a client evaluates while the service waits for one of its callbacks during the
// database's load (a callback the load calls) is the client's own: it counts against
// the session's budget, never as the database's memory (of which the session has far
// more).
TEST(EngineHostServiceDatabaseBudget, AClientsCallWithinTheLoadCountsAgainstItsBudget) {
    ScratchFolder source("QvCallingDatabase");
    const std::string database = source + "\\DataBase.ref";
    // A database that tells the program of its progress while it loads.
    ASSERT_TRUE(WriteTestDatabase(database, ShippedScript() + "\ncatch {QvLoadProgress}\n",
                                  TestSignature::Publishers));
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {database, "DataBase.ref"},
                            {database + ".sig", "DataBase.ref.sig"}},
                           "-session-memory-mib 16");
    RawClient client(service);
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    Frame frame;
    ASSERT_EQ(0u, client.Ask(Code("RGFN"), Text("QvLoadProgress"), frame));
    ASSERT_TRUE(frame.Is("RGRN"));
    ASSERT_TRUE(client.Send(Code("CALL"), Words({"LoadDatabase"})));
    ASSERT_EQ(0u, client.Receive(frame));
    ASSERT_TRUE(frame.Is("CALL"));
    // Served while the load waits for the callback's answer.
    const auto [code, result] = client.Call(
        {"eval",
         "for {set i 0} {$i < 100000} {incr i} {set ::qvHeld($i) [string repeat x 1000]}; llength 1"});
    EXPECT_EQ(TCL_ERROR, code) << result;
    EXPECT_NE(std::string::npos, result.find("memory budget of 16 MiB")) << result;
    EXPECT_TRUE(service.Running());
}

}  // namespace
}  // namespace qv::service
