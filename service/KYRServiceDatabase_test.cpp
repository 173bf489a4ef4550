// The definitions database in the service: a client's file replaces the service's
// database only with the publisher's signature, and a database is evaluated apart in
// an interpreter the service restricts as it restricts a session's own, so neither
// what a client defined before the load nor what the database itself does reaches a
// command or an environment beyond the session.
#include <windows.h>

#include <string>
#include <vector>

#include "database/ScriptFile.h"
#include "database/testing/DatabaseTestSigner.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A sealed database of `script` in a file of `folder`; its path.
std::string SealedDatabase(const ScratchFolder& folder, const std::string& name, const std::string& script) {
    std::vector<unsigned char> sealed;
    EXPECT_TRUE(qv::scriptfile::SealScriptFile(script, sealed));
    const std::string path = folder + "\\" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    return path;
}

// A client names a file of its own: unsigned, signed by another key or signed for
// other bytes, it is refused, never evaluated, and the service's database stays
// byte for byte; the publisher's signed update is put in place with its signature.
TEST(EngineHostServiceDatabase, AClientsOwnDatabaseIsRefusedAndOnlyASignedUpdateInstalled) {
    using qv::database::testing::TestSignature;
    using qv::database::testing::WriteTestDatabase;
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {BinFolder() + "\\DataBase.ref", "DataBase.ref"}});
    const std::string installed = service.folder() + "\\DataBase.ref";
    const std::string shipped = ReadText(installed);
    ASSERT_FALSE(shipped.empty());
    ScratchFolder own("QvOwnDatabase");
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    ASSERT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));
    const auto version = client.Call({"version"});
    ASSERT_EQ(TCL_OK, version.first);

    const std::string planted = "proc Planted {} {return 1}\nproc version {} {return planted}\n";
    const struct {
        const char* what;
        TestSignature how;
    } refused[] = {
        {"unsigned", TestSignature::None},
        {"signed by another key", TestSignature::Strangers},
        {"signed for other bytes", TestSignature::Damaged},
    };
    for (const auto& row : refused) {
        const std::string file = own + "\\mine.ref";
        ASSERT_TRUE(WriteTestDatabase(file, planted, row.how)) << row.what;
        EXPECT_EQ(std::make_pair(TCL_OK, std::string("0")), client.Call({"LoadDatabase", file})) << row.what;
        EXPECT_EQ(shipped, ReadText(installed)) << row.what;
        EXPECT_EQ(version, client.Call({"version"})) << row.what;
        EXPECT_EQ(std::make_pair(TCL_OK, std::string()), client.Call({"info", "procs", "Planted"}))
            << row.what;
        EXPECT_TRUE(FileExists(file)) << row.what;
    }

    const std::string update = own + "\\update.ref";
    ASSERT_TRUE(WriteTestDatabase(update, "proc PreDbScan {} {return 1}\nproc version {} {return {D 2}}\n",
                                  TestSignature::Publishers));
    const std::string bytes = ReadText(update), signature = ReadText(update + ".sig");
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase", update}));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("D 2")), client.Call({"version"}));
    EXPECT_EQ(bytes, ReadText(installed));
    EXPECT_EQ(signature, ReadText(installed + ".sig"));
}

// A client that would hide the commands it is refused under other names and redefine
// PreLoadDatabase to call them by their own names (which in a clone of Tcl's own
// would be Tcl's) is refused both: the load runs no refused command, and the
// definitions load.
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
    // A client renames and defines nothing in a session of the service: only its
    // signed database defines procedures (the definitions' own guard).
    for (const char* command : {"exec", "file", "open"}) {
        const auto [code, text] = client.Call({"rename", command, std::string("hidden_") + command});
        EXPECT_EQ(TCL_ERROR, code) << command;
        EXPECT_NE(std::string::npos, text.find("refused")) << command << ": " << text;
    }
    const auto [defined, definedText] = client.Call({"proc", "PreLoadDatabase", "", body});
    EXPECT_EQ(TCL_ERROR, defined) << definedText;
    EXPECT_NE(std::string::npos, definedText.find("refused")) << definedText;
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
