// The definitions database in the service: it is evaluated apart in an interpreter
// the service restricts as it restricts a session's own, so neither what a client
// defined before the load nor what the database itself does reaches a command or an
// environment beyond the session.
#include <windows.h>

#include <string>
#include <vector>

#include "database/ScriptFile.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

// A sealed database of `script` in a file of `folder`; its path.
std::string SealedDatabase(const ScratchFolder& folder, const std::string& name, const std::string& script) {
    std::vector<unsigned char> sealed;
    EXPECT_TRUE(qv::scriptfile::SealScriptFile(script, sealed));
    const std::string path = folder + "\\" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    return path;
}

// A client hides the commands it is refused under other names and redefines
// PreLoadDatabase to call them by their own names, which in a clone of Tcl's own
// would be Tcl's: the load still runs no refused command, and the definitions load.
TEST(EngineHostServiceDatabase, AClientsRedefinitionsReachNoRefusedCommandThroughALoad) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {BinFolder() + "\\DataBase.ref", "DataBase.ref"}});
    ScratchFolder witness("QvWitness");
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    const std::string ran = witness + "\\ran";
    const std::string body = "catch {exec cmd /c mkdir {" + witness.path() + "\\exec}}\n" +
                             "catch {file mkdir {" + witness.path() + "\\file}}\n" + "catch {set f [open {" +
                             ran + "} w]; puts $f ran; close $f}\n";
    for (const char* command : {"exec", "file", "open"}) {
        EXPECT_EQ(TCL_OK, client.Call({"rename", command, std::string("hidden_") + command}).first)
            << command;
    }
    ASSERT_EQ(TCL_OK, client.Call({"proc", "PreLoadDatabase", "", body}).first);
    // The same body in the session itself reaches nothing either.
    EXPECT_EQ(TCL_OK, client.Call({"eval", body}).first);

    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));
    EXPECT_FALSE(FileExists(witness + "\\exec")) << "exec ran in the service";
    EXPECT_FALSE(FileExists(witness + "\\file")) << "file ran in the service";
    EXPECT_FALSE(FileExists(ran)) << "open ran in the service";
    // The database's definitions are the session's.
    const auto [code, procedures] = client.Call({"info", "procs", "StartScan"});
    EXPECT_EQ(TCL_OK, code);
    EXPECT_EQ("StartScan", procedures);
    EXPECT_TRUE(service.Running());
}

// A database that sets the environment changes only the interpreter it is evaluated
// in: neither the session that loaded it, nor the service (whose environment a
// later session's copy shows), nor a later session sees the change.
TEST(EngineHostServiceDatabase, ADatabaseChangesNoEnvironmentBeyondItsOwn) {
    ScratchFolder source("QvDatabase");
    const std::string database =
        SealedDatabase(source, "DataBase.ref",
                       "set ::env(QV_DATABASE_MARK) planted\nset ::env(PATH) {C:\\planted}\n"
                       "proc PreDbScan {} {return 1}\n");
    ConsoleService service(
        {{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}, {database, "DataBase.ref"}});
    const auto environment = [&service](RawClient& client) {
        EXPECT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
        return std::make_pair(client.Call({"info", "exists", "::env(QV_DATABASE_MARK)"}),
                              client.Call({"set", "::env(PATH)"}));
    };
    RawClient loading(service);
    ASSERT_TRUE(loading.open());
    const auto before = environment(loading);
    ASSERT_EQ(std::make_pair(TCL_OK, std::string("0")), before.first);
    ASSERT_EQ(TCL_OK, before.second.first);
    ASSERT_NE("C:\\planted", before.second.second);

    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), loading.Call({"LoadDatabase"}));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("PreDbScan")), loading.Call({"info", "procs", "PreDbScan"}))
        << "the database did not load";
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("0")),
              loading.Call({"info", "exists", "::env(QV_DATABASE_MARK)"}));
    EXPECT_EQ(before.second, loading.Call({"set", "::env(PATH)"}));

    RawClient later(service);
    ASSERT_TRUE(later.open());
    EXPECT_EQ(before, environment(later)) << "the service's environment changed";
}

}  // namespace
}  // namespace qv::service
