// The factory: which bridge it chooses, what it logs, and that a failure leaves
// no bridge and nothing loaded.
#include "bridge/CreateKYR.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/BridgeTestSupport.h"
#include "bridge/EvalQuotedCommand.h"
#include "bridge/pipe/KYRRemote.h"
#include "tcl/TclAnswer.h"

namespace qv::bridge {
namespace {

using test::RecordingLog;
using test::ScratchFolder;
using test::StubEnginePath;
using test::StubRecord;

struct RemoteCall {
    int calls = 0;
    std::string path, name;
} g_remote;

DWORD RemoteWithoutService(CLogFile*, const std::string& path, const std::string& name,
                           std::unique_ptr<IKYR>&) {
    ++g_remote.calls;
    g_remote.path = path;
    g_remote.name = name;
    return ERROR_CONNECTION_INVALID;
}

TEST(CreateKYR, AFolderWithoutAServiceGivesTheInProcessBridge) {
    ScratchFolder folder("qv-inproc");
    const std::string engine = folder.Add("engine.dll", StubEnginePath());
    RecordingLog log;
    std::unique_ptr<IKYR> bridge;
    ASSERT_EQ(0u, CreateKYR(bridge, &log, engine.c_str()));
    ASSERT_NE(nullptr, bridge);
    EXPECT_EQ("x|y", bridge->EvalString("StubEcho x y"));
    EXPECT_EQ(std::vector<std::string>{"Switching to KYRInProc."}, log.Lines());
    bridge.reset();
    EXPECT_EQ(nullptr, GetModuleHandleA(engine.c_str())) << "the library is freed with the bridge";
}

TEST(CreateKYR, AServiceBesideTheEngineChoosesTheRemoteBridge) {
    ScratchFolder folder("qv-remote");
    const std::string engine = folder.Add("engine.dll", StubEnginePath());
    folder.Add("x.srv.exe");
    RecordingLog log;
    std::unique_ptr<IKYR> bridge;

    SetRemoteBridgeConstructor(nullptr);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), CreateKYR(bridge, &log, engine.c_str()));
    EXPECT_EQ(nullptr, bridge);

    SetRemoteBridgeConstructor(&RemoteWithoutService);
    g_remote = {};
    EXPECT_EQ(static_cast<DWORD>(ERROR_CONNECTION_INVALID), CreateKYR(bridge, &log, engine.c_str()));
    EXPECT_EQ(nullptr, bridge);
    SetRemoteBridgeConstructor(nullptr);
    EXPECT_EQ(1, g_remote.calls);
    EXPECT_EQ(engine, g_remote.path);
    EXPECT_EQ(folder.Path().substr(folder.Path().find_last_of('\\') + 1), g_remote.name);
    EXPECT_EQ((std::vector<std::string>{"Switching to KYRRemote.", "Switching to KYRRemote."}), log.Lines());
    EXPECT_EQ(nullptr, GetModuleHandleA(engine.c_str()));

    std::string serviceName;
    ASSERT_TRUE(FindServiceExecutable(folder.Path(), serviceName));
    EXPECT_EQ("x", serviceName);
}

TEST(CreateKYR, WithTheRemoteBridgeAndNoServiceTheFactoryFailsWith1229) {
    ScratchFolder folder("qv-noservice");
    const std::string engine = folder.Add("engine.dll", StubEnginePath());
    folder.Add("x.srv.exe");
    pipe::KYRRemote::RegisterWithFactory();
    RecordingLog log;
    std::unique_ptr<IKYR> bridge;
    EXPECT_EQ(static_cast<DWORD>(ERROR_CONNECTION_INVALID), CreateKYR(bridge, &log, engine.c_str()));
    SetRemoteBridgeConstructor(nullptr);
    EXPECT_EQ(nullptr, bridge);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Switching to KYRRemote.", lines.front());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Unable to connect to service?!?!"));
    EXPECT_EQ(nullptr, GetModuleHandleA(engine.c_str())) << "a remote bridge never loads the engine here";
}

TEST(CreateKYR, FailuresGiveACodeAndNoBridgeAndFreeWhatWasLoaded) {
    StubRecord stub;
    ScratchFolder folder("qv-fail");
    const std::string noEntries = folder.Add("noentries.dll", test::TestFolder() + "\\..\\bin\\TCL.dll");
    const std::string copy = folder.Add("engine.dll", StubEnginePath());
    struct Case {
        std::string path;
        DWORD code;
    } cases[] = {
        {folder.Path() + "\\missing.dll", ERROR_MOD_NOT_FOUND},
        {noEntries, ERROR_PROC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IKYR> bridge;
        EXPECT_EQ(c.code, CreateKYR(bridge, nullptr, c.path.c_str())) << c.path;
        EXPECT_EQ(nullptr, bridge);
        EXPECT_EQ(nullptr, GetModuleHandleA(c.path.c_str()));
    }
    // The engine's entry points failing: no bridge, the library is not kept, and an
    // engine that was made is deleted.
    struct Mode {
        const char* fail;
        const char* record;
    } modes[] = {{"init", ""}, {"new", ""}, {"table", "new;delete;"}};
    for (const Mode& m : modes) {
        SetEnvironmentVariableA("QV_STUB_ENGINE_FAIL", m.fail);
        std::unique_ptr<IKYR> bridge;
        EXPECT_NE(0u, CreateKYR(bridge, nullptr, copy.c_str())) << m.fail;
        EXPECT_EQ(nullptr, bridge) << m.fail;
        EXPECT_EQ(nullptr, GetModuleHandleA(copy.c_str())) << m.fail;
        EXPECT_NE(0u, CreateKYR(bridge, nullptr, StubEnginePath().c_str())) << m.fail;
        EXPECT_EQ(m.record, stub.Take()) << m.fail;
    }
    SetEnvironmentVariableA("QV_STUB_ENGINE_FAIL", nullptr);
}

TEST(CreateKYR, APathWithoutABackslashSearchesTheProgramFolder) {
    std::unique_ptr<IKYR> bridge;
    RecordingLog log;
    EXPECT_NE(0u, CreateKYR(bridge, &log, "no-such-engine.dll"));
    EXPECT_EQ(std::vector<std::string>{"Switching to KYRInProc."}, log.Lines());
    std::string serviceName;
    EXPECT_FALSE(FindServiceExecutable("", serviceName));
}

int Same(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    std::string joined;
    for (int i = 0; i < argc; ++i) joined += std::string(i ? "|" : "") + argv[i];
    SetTclResult(interp, joined);
    return TCL_OK;
}

TEST(EvalQuotedCommand, EveryWordArrivesUnchanged) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateCommand(interp, "odd [name] $x", &Same, nullptr, nullptr);
    const char* words[] = {"odd [name] $x", "a b", "[exit]", "$env(PATH)", "{", "\\", "\x1b\t\n", ""};
    ASSERT_EQ(TCL_OK, EvalQuotedCommand(interp, 8, words));
    EXPECT_EQ(std::string("odd [name] $x|a b|[exit]|$env(PATH)|{|\\|\x1b\t\n|"), Tcl_GetStringResult(interp));
    EXPECT_EQ(TCL_ERROR, EvalQuotedCommand(interp, 0, words));
    Tcl_DeleteInterp(interp);
}

}  // namespace
}  // namespace qv::bridge
