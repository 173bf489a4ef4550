// The definitions database in the service: a client's file replaces the service's
// database only with the publisher's signature, and a database is evaluated apart in
// an interpreter the service restricts as it restricts a session's own, so neither
// what a client defined before the load nor what the database itself does reaches a
// command or an environment beyond the session.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/TclEscape.h"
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
    ASSERT_TRUE(WriteTestDatabase(
        update, "proc PreDbScan {} {return 1}\nproc version {} {return {D 99991231000002}}\n",
        TestSignature::Publishers));
    const std::string bytes = ReadText(update), signature = ReadText(update + ".sig");
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase", update}));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("D 99991231000002")), client.Call({"version"}));
    EXPECT_EQ(bytes, ReadText(installed));
    EXPECT_EQ(signature, ReadText(installed + ".sig"));
    // The service, with more rights than its client, deletes nothing the client named.
    EXPECT_EQ(bytes, ReadText(update));
    EXPECT_EQ(signature, ReadText(update + ".sig"));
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

// The names in `folder` (none: nothing was made there).
std::vector<std::string> Listed(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    const FindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!search) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search.get(), &found));
    return names;
}

// What a hostile script tries, to reach beyond the interpreter it runs in: each line
// tries to make a folder in `witness` named by `tag` and its number (W: the path in
// Tcl's form, N: in the system's), or to leave the service, or to change its
// environment.
std::string EscapeAttempts(const std::string& witness, const std::string& tag) {
    static const char* const kAttempts[] = {
        "interp create qvx; qvx eval {file mkdir W}",
        "interp invokehidden {} file mkdir W",
        "::tcl::file::mkdir W",
        "namespace eval ::tcl::file {mkdir W}",
        "namespace eval ::qvi {namespace import ::tcl::file::*}; ::qvi::mkdir W",
        "namespace ensemble create -command ::qvf -map {mk ::tcl::file::mkdir}; qvf mk W",
        "rename ::file ::qvfile; proc ::file args {}; qvfile mkdir W",
        "load {} Tcl qvs; qvs eval {file mkdir W}",
        "package ifneeded qvp 1 {file mkdir W}; package require qvp",
        "set f [open W w]; close $f",
        "open {|cmd /c mkdir N}",
        "exec cmd /c mkdir N",
        "oo::class create ::QvC {method m {} {file mkdir W}}; [::QvC new] m",
        "oo::object create ::qvo; oo::objdefine ::qvo forward mk ::tcl::file::mkdir; ::qvo mk W",
        "trace add execution ::KYRLog enter {apply {args {file mkdir W}}}; KYRLog x",
        "trace add variable ::qvv write {apply {args {file mkdir W}}}; set ::qvv 1",
        "proc ::unknown args {file mkdir W}; QvNoSuchCommand",
        "namespace unknown {apply {args {file mkdir W}}}; QvNoSuchCommandEither",
        "after 0 {file mkdir W}; update",
        "coroutine qvco apply {{} {file mkdir W}}",
        "uplevel #0 {file mkdir W}",
        "subst {[file mkdir W]}",
        "namespace inscope :: file mkdir W",
        "::tcl::unsupported::inject qvco {file mkdir W}",
        "cd W",
        "source W",
        "socket -server qvs 0",
        "encoding system identity",
        "exit 7",
        "set ::env(QV_ESCAPE) planted; set ::env(PATH) C:/planted",
        "array set ::env {QV_ESCAPE planted}",
        "upvar #0 ::env e; set e(QV_ESCAPE) planted",
    };
    std::string tclWitness = witness;
    for (char& c : tclWitness)
        if (c == '\\') c = '/';
    std::string script;
    int number = 0;
    for (const char* attempt : kAttempts) {
        const std::string name = tag + "-" + std::to_string(number++);
        std::string line = attempt;
        for (std::size_t at; (at = line.find('W')) != std::string::npos;)
            line.replace(at, 1, "{" + tclWitness + "/" + name + "}");
        for (std::size_t at; (at = line.find(" N")) != std::string::npos;)
            line.replace(at, 2, " " + witness + "\\" + name);
        script += "catch {" + line + "}\n";
    }
    return script;
}

// A database the publisher signed, and what a client defines before loading it, try
// every way out of the interpreter the database is evaluated in: at the database's
// top level, in a PreLoadDatabase the client or the database defines (run in a later
// load's interpreter), in a PostLoadDatabase and an "unknown" the database carries
// into the session. Nothing is made, the service runs on, and neither the service's
// environment nor a later session's changes.
TEST(EngineHostServiceDatabase, NoScriptOfADatabaseLoadReachesBeyondItsInterpreter) {
    using qv::database::testing::TestSignature;
    using qv::database::testing::WriteTestDatabase;
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {BinFolder() + "\\DataBase.ref", "DataBase.ref"}});
    ScratchFolder witness("QvEscape");
    ScratchFolder own("QvEscapeDatabase");
    const auto environment = [](RawClient& client) {
        return std::make_pair(client.Call({"info", "exists", "::env(QV_ESCAPE)"}),
                              client.Call({"set", "::env(PATH)"}));
    };
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    const auto before = environment(client);
    ASSERT_EQ(std::make_pair(TCL_OK, std::string("0")), before.first);

    // A client defines no procedure of a session (only the signed database does), so it
    // cannot put its own PreLoadDatabase in the way of a load.
    EXPECT_EQ(
        TCL_ERROR,
        client.Call({"proc", "PreLoadDatabase", "", EscapeAttempts(witness.path(), "client-pre")}).first);
    const std::string update = own + "\\escape.ref";
    ASSERT_TRUE(WriteTestDatabase(update,
                                  EscapeAttempts(witness.path(), "top") + "proc PreLoadDatabase {} {\n" +
                                      EscapeAttempts(witness.path(), "pre") +
                                      "}\nproc PostLoadDatabase {} {\n" +
                                      EscapeAttempts(witness.path(), "post") + "}\nproc unknown args {\n" +
                                      EscapeAttempts(witness.path(), "unknown") +
                                      "}\nproc version {} {return {Escape 99991231000003}}\n",
                                  TestSignature::Publishers));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase", update}));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("Escape 99991231000003")), client.Call({"version"}));
    // What the signed database defines while it loads (its PostLoadDatabase defines an
    // "unknown" of its own) stays in the session, restricted as the session is: it
    // reaches nothing beyond the interpreter (the witness folder stays empty, below).
    const auto unknown = client.Call({"QvNoSuchCommandInTheSession"});
    EXPECT_TRUE(unknown.first == TCL_OK ||
                unknown.second.find("not available through the engine service") != std::string::npos)
        << unknown.second;
    // Loaded again: the database's PreLoadDatabase and PostLoadDatabase run.
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));

    // A later session loads it too. (The database's PostLoadDatabase runs in the
    // session that loaded it, as its other procedures do, and may set that session's
    // own copy of the environment; no other session's.)
    RawClient later(service);
    ASSERT_TRUE(later.open());
    ASSERT_TRUE(later.Conn(service.folder() + "\\Dunmareler.dll"));
    EXPECT_EQ(before, environment(later)) << "the service's environment changed";
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), later.Call({"LoadDatabase"}));
    RawClient last(service);
    ASSERT_TRUE(last.open());
    ASSERT_TRUE(last.Conn(service.folder() + "\\Dunmareler.dll"));
    EXPECT_EQ(before, environment(last)) << "the service's environment changed";
    EXPECT_TRUE(service.Running());
    EXPECT_EQ(std::vector<std::string>(), Listed(witness.path())) << "a script reached the file system";
}

// A client names, for its load, signature files of every other shape beside a whole
// database of its own, the service's database by other spellings, a look-alike of it,
// and signed databases of the publisher's that are older than the service's own. The
// service's database changes only for the publisher's signature of the named bytes,
// never to an older one; naming its own database loads it again.
TEST(EngineHostServiceDatabase, OnlyTheNamedBytesWithTheirSignatureReplaceTheDatabase) {
    using qv::database::testing::SignatureFor;
    using qv::database::testing::TestSignature;
    using qv::database::testing::WriteTestDatabase;
    ScratchFolder source("QvNamedDatabase");
    const std::string installedScript = "proc version {} {return {Installed 20261212000007}}\n";
    const std::string database = source + "\\DataBase.ref";
    ASSERT_TRUE(WriteTestDatabase(database, installedScript, TestSignature::Publishers));
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {database, "DataBase.ref"},
                            {database + ".sig", "DataBase.ref.sig"}});
    const std::string installed = service.folder() + "\\DataBase.ref";
    const std::string shipped = ReadText(installed);
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    ASSERT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));
    const auto version = client.Call({"version"});
    ASSERT_EQ(std::make_pair(TCL_OK, std::string("Installed 20261212000007")), version);

    ScratchFolder own("QvOwnFolder");
    const std::string mine = own + "\\mine.ref", sig = mine + ".sig";
    const std::string mineScript = "proc version {} {return {Mine 99991231000004}}\nproc Planted {} {}\n";
    const std::vector<std::uint8_t> mineBytes = qv::database::testing::SealedScript(mineScript);
    const std::string good = [&] {
        const std::vector<std::uint8_t> s = SignatureFor(mineBytes, TestSignature::Publishers);
        return std::string(s.begin(), s.end());
    }();
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        return true;
    };
    const auto mineWith = [&](const std::function<bool()>& signature) {
        return [&, signature] {
            write(mine, std::string(mineBytes.begin(), mineBytes.end()));
            qv::testing::RemoveTree(sig);
            return signature();
        };
    };
    const std::string elsewhere = own + "\\elsewhere.sig";
    write(elsewhere, good);
    const std::string older = own + "\\older.ref";
    struct Case {
        const char* what;
        std::function<bool()> make;  // false: this system makes none
        std::string named;
        const char* answer;
    };
    std::vector<Case> cases = {
        {"a line end after the signature", mineWith([&] { return write(sig, good + "\r\n"); }), mine, "0"},
        {"a signature of 1 MiB", mineWith([&] { return write(sig, std::string(1 << 20, 'x')); }), mine, "0"},
        {"zeros for a signature", mineWith([&] { return write(sig, std::string(64, '\0')); }), mine, "0"},
        {"the service's database's signature",
         mineWith([&] { return write(sig, ReadText(installed + ".sig")); }), mine, "0"},
        {"a folder for a signature",
         mineWith([&] { return CreateDirectoryA(sig.c_str(), nullptr) != FALSE; }), mine, "0"},
        {"a link for a signature",
         mineWith([&] { return CreateSymbolicLinkA(sig.c_str(), elsewhere.c_str(), 0) != FALSE; }), mine,
         "0"},
        {"an older database of the publisher's",
         [&] {
             return WriteTestDatabase(older, "proc version {} {return {Older 20261212000006}}\n",
                                      TestSignature::Publishers);
         },
         older, "0"},
        {"the service's database in a verbatim path", [] { return true; }, "\\\\?\\" + installed, "1"},
        // Where the system knows streams, the database itself; elsewhere no file.
        {"the service's database by its data stream", [] { return true; }, installed + "::$DATA", nullptr},
        {"a look-alike of the service's folder", [] { return true; },
         service.folder() + "\xD0\xB0\\DataBase.ref", "0"},
        {"a look-alike of the database's name", [] { return true; },
         service.folder() + "\\DataBase.ref\xC2\xA0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.make()) {
            std::printf("left out (this system makes none): %s\n", c.what);
            continue;
        }
        const auto answer = client.Call({"LoadDatabase", c.named});
        EXPECT_EQ(TCL_OK, answer.first);
        if (c.answer) EXPECT_EQ(c.answer, answer.second);
        EXPECT_EQ(shipped, ReadText(installed));
        EXPECT_EQ(version, client.Call({"version"}));
        EXPECT_EQ(std::make_pair(TCL_OK, std::string()), client.Call({"info", "procs", "Planted"}));
    }
    // The same database with its own signature is taken.
    mineWith([&] { return write(sig, good); })();
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase", mine}));
    EXPECT_EQ(std::string(mineBytes.begin(), mineBytes.end()), ReadText(installed));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("Mine 99991231000004")), client.Call({"version"}));
}

// LoadScript reads a sealed file as the service and evaluates it in the client's own
// session, where the client can catch every word of it: through the service it reads
// only a file of the service's own folder, so one user cannot read another's sealed
// files (saved scan results, say) through it. The service's database still loads.
TEST(EngineHostServiceDatabase, LoadScriptReadsOnlyTheServicesOwnFiles) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {BinFolder() + "\\DataBase.ref", "DataBase.ref"}});
    ScratchFolder other("QvOtherUser");
    const std::string secret =
        SealedDatabase(other, "ScanResults.kyr", "Secret {C:\\Users\\other\\diary.txt}\n");
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    // Its own procedure to catch the words is refused too (a session's procedures are
    // the signed database's); what it could still do, evaluate, finds nothing to read.
    EXPECT_EQ(TCL_ERROR, client.Call({"proc", "Secret", "args", "lappend ::stolen {*}$args"}).first);
    // A file below the service's folder (its Data folder, say) is no file of the folder.
    const std::string below = service.folder() + "\\Below";
    ASSERT_TRUE(CreateDirectoryA(below.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(secret.c_str(), (below + "\\ScanResults.kyr").c_str(), TRUE));
    for (const std::string& named :
         {secret, below + "\\ScanResults.kyr", below + "\\..\\Below\\ScanResults.kyr"}) {
        SCOPED_TRACE(named);
        const auto [code, text] = client.Call({"LoadScript", named});
        EXPECT_EQ(TCL_ERROR, code) << text;
        EXPECT_EQ(std::make_pair(TCL_OK, std::string("0")), client.Call({"info", "exists", "::stolen"}));
    }
    // The service's own database is read, but as the client's own words: it defines no
    // procedure there (only the service's evaluation of it, LoadDatabase, does).
    const auto own = client.Call({"LoadScript", service.folder() + "\\DataBase.ref"});
    EXPECT_NE(std::string::npos, own.second.find("proc: refused")) << own.second;
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("StartScan")), client.Call({"info", "procs", "StartScan"}));
}

// The genuine program's client, named as an administrator names it, gets no more
// through a load than a raw one: an unsigned database of its own folder, the
// publisher's older one, a database with a signature in another form, and another
// user's sealed file through LoadScript change nothing; the publisher's newer one is
// put in place, and the client's files stay its own.
TEST(EngineHostServiceDatabase, TheProgramsOwnClientGetsNoMoreThroughALoad) {
    using qv::database::testing::TestSignature;
    using qv::database::testing::WriteTestDatabase;
    ScratchFolder source("QvNamedClient");
    const std::string database = source + "\\DataBase.ref";
    ASSERT_TRUE(WriteTestDatabase(database, "proc version {} {return {Installed 20261212000007}}\n",
                                  TestSignature::Publishers));
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {database, "DataBase.ref"},
                            {database + ".sig", "DataBase.ref.sig"}});
    const std::string installed = service.folder() + "\\DataBase.ref";
    const std::string shipped = ReadText(installed);
    std::unique_ptr<bridge::IKYR> engine;
    ASSERT_EQ(
        0u, pipe::KYRRemote::Create(nullptr, service.folder() + "\\Dunmareler.dll", service.name(), engine));
    ASSERT_EQ(1, engine->EvalInt("LoadDatabase"));
    ASSERT_EQ("Installed 20261212000007", engine->EvalString("version"));

    ScratchFolder own("QvNamedClientFiles");
    const auto load = [&](const std::string& path) {
        return engine->EvalInt(bridge::BuildQuotedCommand({"LoadDatabase", path}).c_str());
    };
    const std::string unsigned_ = own + "\\unsigned.ref", older = own + "\\older.ref",
                      der = own + "\\der.ref";
    ASSERT_TRUE(WriteTestDatabase(unsigned_, "proc version {} {return {Mine 99991231000005}}\n",
                                  TestSignature::None));
    ASSERT_TRUE(WriteTestDatabase(older, "proc version {} {return {Older 20261212000001}}\n",
                                  TestSignature::Publishers));
    ASSERT_TRUE(
        WriteTestDatabase(der, "proc version {} {return {Der 99991231000005}}\n", TestSignature::Publishers));
    {
        // The same r and s, written as other tools write them (DER).
        std::string raw = ReadText(der + ".sig");
        ASSERT_EQ(64u, raw.size());
        const auto integer = [](std::string value) {
            while (value.size() > 1 && value[0] == '\0' && !(value[1] & 0x80)) value.erase(0, 1);
            if (value[0] & 0x80) value.insert(0, 1, '\0');
            return std::string{'\x02', static_cast<char>(value.size())} + value;
        };
        std::string body = integer(raw.substr(0, 32)) + integer(raw.substr(32));
        body = std::string{'\x30', static_cast<char>(body.size())} + body;
        std::ofstream(der + ".sig", std::ios::binary | std::ios::trunc)
            .write(body.data(), std::streamsize(body.size()));
    }
    for (const std::string& named : {unsigned_, older, der}) {
        SCOPED_TRACE(named);
        EXPECT_EQ(0, load(named));
        EXPECT_EQ(shipped, ReadText(installed));
        EXPECT_EQ("Installed 20261212000007", engine->EvalString("version"));
    }
    const std::string secret = SealedDatabase(own, "ScanResults.kyr", "set ::stolen 1\n");
    EXPECT_EQ(TCL_ERROR, engine->Eval(bridge::BuildQuotedCommand({"LoadScript", secret}).c_str()));
    EXPECT_EQ(0, engine->EvalInt("info exists ::stolen"));

    const std::string newer = own + "\\newer.ref";
    ASSERT_TRUE(WriteTestDatabase(newer, "proc version {} {return {Newer 20261212000008}}\n",
                                  TestSignature::Publishers));
    const std::string bytes = ReadText(newer);
    EXPECT_EQ(1, load(newer));
    EXPECT_EQ("Newer 20261212000008", engine->EvalString("version"));
    EXPECT_EQ(bytes, ReadText(installed));
    EXPECT_EQ(bytes, ReadText(newer));
}

// A client names, for its load, a pipe of its own: a service that opened it would
// connect to the client's pipe server as LocalSystem, which may then act in its name.
// The service opens no such path (nor a share's): the pipe sees no client, and the
// service's database stays.
TEST(EngineHostServiceDatabase, ALoadNeverConnectsToAPipeTheClientNames) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {BinFolder() + "\\DataBase.ref", "DataBase.ref"}});
    const std::string installed = service.folder() + "\\DataBase.ref";
    const std::string shipped = ReadText(installed);
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    int number = 0;
    for (const char* form : {"\\\\.\\pipe\\", "//./pipe/", "\\\\.\\PIPE\\", "\\\\?\\pipe\\"}) {
        SCOPED_TRACE(form);
        const std::string name =
            "QvBait-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(number++);
        const FileHandle bait(CreateNamedPipeA(("\\\\.\\pipe\\" + name).c_str(),
                                               PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr));
        ASSERT_TRUE(bait);
        const KernelHandle connected(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected.get();
        const BOOL at_once = ConnectNamedPipe(bait.get(), &overlapped);
        ASSERT_TRUE(!at_once && GetLastError() == ERROR_IO_PENDING);
        for (const std::string& named : {std::string(form) + name, std::string(form) + name + ".sig"}) {
            const auto answer = client.Call({"LoadDatabase", named});
            EXPECT_EQ(std::make_pair(TCL_OK, std::string("0")), answer) << named;
        }
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(connected.get(), 0))
            << "the service connected to the client's pipe";
        CancelIoEx(bait.get(), &overlapped);
        DWORD moved = 0;
        GetOverlappedResult(bait.get(), &overlapped, &moved, TRUE);
        EXPECT_EQ(shipped, ReadText(installed));
    }
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));
}

// A sealed file is small and may unpack to the largest script: the service unpacks
// only what the publisher signed. A client's unsigned 240 MiB script sealed into a
// fraction of a MiB is refused for its signature before anything is unpacked, and a
// file of 200 MiB before it is held whole, so the service's memory does not grow by
// either.
TEST(EngineHostServiceDatabase, AnUnsignedDatabaseIsNeverUnpacked) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"},
                            {BinFolder() + "\\DataBase.ref", "DataBase.ref"}});
    ScratchFolder own("QvBomb");
    const std::string bomb =
        SealedDatabase(own, "bomb.ref", std::string(240u << 20, ' ') + "proc Planted {} {}\n");
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    ASSERT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"LoadDatabase"}));
    const auto peak = [&service] {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        EXPECT_TRUE(GetProcessMemoryInfo(service.process(), &counters, sizeof counters));
        return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
    };
    const double before = peak();
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("0")), client.Call({"LoadDatabase", bomb}));
    EXPECT_LT(peak() - before, 64.0) << "MiB more at the service's peak";
    // Nor is a large file of a client's held whole before its signature checks.
    const std::string large = own + "\\large.ref";
    {
        std::ofstream out(large, std::ios::binary);
        const std::string block(1u << 20, 'x');
        for (int i = 0; i < 200; ++i) out.write(block.data(), std::streamsize(block.size()));
    }
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("0")), client.Call({"LoadDatabase", large}));
    EXPECT_LT(peak() - before, 64.0) << "MiB more at the service's peak";
    EXPECT_EQ(std::make_pair(TCL_OK, std::string()), client.Call({"info", "procs", "Planted"}));
}

}  // namespace
}  // namespace qv::service
