// What a client can steer through the real engine in the service: the code the engine
// loads, registers or installs must be the service's own or the system's, whatever
// path the client names.
#include <windows.h>

#include <fstream>

#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

std::string MarkerLibrary() {
    return TestsFolder() + "\\service_load_marker.dll";
}

// A library elsewhere that the engine would load, register as an LSP, have
// unregistered, or a driver package it would install: each is refused with an error,
// and the library is never loaded (it marks every load of itself). The same library
// in the service's own folder is loaded.
TEST(EngineHostServiceTrust, TheEngineLoadsNoCodeFromElsewhere) {
    ConsoleService service(
        {{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}, {MarkerLibrary(), "trusted-marker.dll"}});
    ScratchFolder foreign("QvForeign");
    const std::string library = foreign + "\\marker.dll";
    ASSERT_TRUE(CopyFileA(MarkerLibrary().c_str(), library.c_str(), FALSE));
    const std::string package = foreign + "\\Evil.inf";
    std::ofstream(package) << "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
    // The default package path is the service's FilterDrv folder and the app's name:
    // a name that climbs out of it names the foreign package.
    const std::string climbing =
        "..\\..\\" + foreign.path().substr(foreign.path().find_last_of('\\') + 1) + "\\Evil";

    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    struct Case {
        const char* what;
        std::vector<std::string> words;
    } cases[] = {
        {"an LSP library", {"RegisterLsp", "Evil", library}},
        {"a library to call", {"CallSTDAPIFunc", library, "DllRegisterServer"}},
        {"a library's class id", {"GetCLSID", library}},
        {"a driver package", {"InstallDriver", "Evil", "Evil Inc", package}},
        {"a driver package named by a climbing app name", {"InstallDriver", climbing, "Evil Inc"}},
        {"a bare library name", {"RegisterLsp", "Evil", "marker.dll"}},
    };
    auto call = [&client](const std::vector<std::string>& words) {
        Frame answer;
        Bytes payload;
        for (const std::string& word : words) {
            payload.insert(payload.end(), word.begin(), word.end());
            payload.push_back(0);
        }
        if (client.Ask(Code("CALL"), payload, answer) != 0) return std::make_pair(-1, std::string());
        return answer.Result();
    };
    for (int round = 0; round < 2; ++round) {
        // The second round as the client that first says Winsock is loaded.
        if (round == 1) ASSERT_EQ(TCL_OK, call({"SetOption", "WinsockLoaded", "1"}).first);
        for (const Case& c : cases) {
            const auto [code, text] = call(c.words);
            EXPECT_EQ(TCL_ERROR, code) << c.what << ": " << text;
            EXPECT_NE(std::string::npos, text.find("refused")) << c.what << ": " << text;
        }
    }
    EXPECT_FALSE(FileExists(library + ".loaded")) << "the service loaded a library from elsewhere";

    // The marker works: the same library in the service's folder is loaded.
    const std::string trusted = service.folder() + "\\trusted-marker.dll";
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")),
              call({"CallSTDAPIFunc", trusted, "DllRegisterServer"}));
    EXPECT_TRUE(FileExists(trusted + ".loaded"));
    EXPECT_TRUE(service.Running());
}

}  // namespace
}  // namespace qv::service
