// The quarantine packages the service removes: at PostUnQuarantine, a package a
// session restored from goes once every item of it went back through the service, none
// waits (for a restart, or a concurrent quarantine's item on its way in) and no other
// package still has a line out of a file its lines went back to; any other package
// stays as it is. Through the real engine in the service, with packages written into
// its quarantine folder as the engine writes them.
#include <windows.h>

#include <fstream>
#include <sstream>

#include "common/Handle.h"
#include "common/QuarantineRecord.h"
#include "common/StringUtil.h"
#include "database/testing/DatabaseTestSigner.h"
#include "service/FindingsLedger.h"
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

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Item `number` of `package` as the engine writes it: its record and origin, and its
// item file unless `withItem` is false (an item that waits for a restart, or one a
// quarantine has claimed and not yet moved in).
void FileItem(const std::string& package, int number, const std::string& target, const std::string& bytes,
              bool withItem = true) {
    CreateDirectoryA(package.c_str(), nullptr);
    qv::QuarantineOrigin origin;
    origin.record = qv::MakeQuarantineRecord("file", target);
    origin.record.number = number;
    origin.widePath.assign(target.begin(), target.end());
    origin.size = static_cast<long long>(bytes.size());
    if (withItem) WriteText(package + "\\" + qv::QuarantineItemName(number), bytes);
    WriteText(package + "\\" + qv::QuarantineRecordName(number), qv::FormatQuarantineRecord(origin.record));
    WriteText(package + "\\" + qv::QuarantineOriginName(number), qv::FormatQuarantineOrigin(origin));
}

// A line taken out of `file` at `index` as the `sequence`-th take from it, with the
// takes named in `absent` out of the file at the time.
void LineItem(const std::string& package, int number, const std::string& file, int index,
              const std::string& line, long long sequence, std::vector<std::string> absent = {}) {
    CreateDirectoryA(package.c_str(), nullptr);
    qv::QuarantineOrigin origin;
    origin.record = qv::MakeQuarantineRecord("lineinfile", file);
    origin.record.number = number;
    origin.record.lineIndex = index;
    origin.record.lineText = line;
    origin.lineEnd = "\r\n";
    origin.size = static_cast<long long>(line.size());
    origin.takenSequence = sequence;
    origin.absentLines = std::move(absent);
    WriteText(package + "\\" + qv::QuarantineItemName(number), line);
    WriteText(package + "\\" + qv::QuarantineRecordName(number), qv::FormatQuarantineRecord(origin.record));
    WriteText(package + "\\" + qv::QuarantineOriginName(number), qv::FormatQuarantineOrigin(origin));
}

std::string Item(const std::string& package, int number) {
    return package + "\\" + qv::QuarantineItemName(number);
}

struct Fixture {
    Fixture() : victims("QvPkgVictims"), foreign("QvPkgForeign") {}
    ConsoleService service{{{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}}};
    ScratchFolder victims, foreign;
    std::string Quarantine(EngineClient& engine) {
        return engine.Answer({"GetOption", "DirCleanerAppData"}) + "\\Quarantine";
    }
};

// Restored whole, a package goes; restored in part (a place taken, an item still to
// come, a word the engine restores nothing for) it stays with everything not restored,
// and goes once the rest went back, in a later session too.
TEST(EngineHostServicePackages, AWhollyRestoredPackageGoesTheOthersStay) {
    Fixture fixture;
    const std::string file = fixture.victims + "\\";
    std::string quarantine;
    std::string whole, part, waiting, strange;
    {
        EngineClient engine(fixture.service);
        quarantine = fixture.Quarantine(engine);
        whole = quarantine + "\\whole";
        part = quarantine + "\\part";
        waiting = quarantine + "\\waiting";
        strange = quarantine + "\\strange";
        FileItem(whole, 0, file + "w0.exe", "w0");
        FileItem(whole, 1, file + "w1.exe", "w1");
        FileItem(part, 0, file + "p0.exe", "p0");
        FileItem(part, 1, file + "p1.exe", "p1");
        WriteText(file + "p1.exe", "somebody else's file");
        FileItem(waiting, 0, file + "a0.exe", "a0");
        FileItem(waiting, 1, file + "a1.exe", "a1", false);
        FileItem(strange, 0, file + "s0.exe", "s0");

        EXPECT_EQ("", engine.Answer({"PreUnQuarantine"}));
        struct Restore {
            std::string package;
            int number;
            std::string type, target, answer;
        } restores[] = {
            {whole, 1, "file", file + "w1.exe", "1"},      {whole, 0, "file", file + "w0.exe", "1"},
            {part, 1, "file", file + "p1.exe", "0"},       {part, 0, "file", file + "p0.exe", "1"},
            {waiting, 0, "file", file + "a0.exe", "1"},    {waiting, 1, "file", file + "a1.exe", "0"},
            {strange, 0, "strange", file + "s0.exe", "1"},
        };
        for (const Restore& r : restores)
            EXPECT_EQ(r.answer, engine.Answer({"UnQuarantine", r.type, Item(r.package, r.number), r.target}))
                << r.package << " " << r.number;
        EXPECT_EQ("1", engine.Answer({"PostUnQuarantine"}));
    }
    EXPECT_FALSE(FileExists(whole));
    EXPECT_EQ("w0", ReadText(file + "w0.exe"));
    EXPECT_EQ("w1", ReadText(file + "w1.exe"));
    // What went back is marked; what did not keeps its item, record and origin.
    EXPECT_EQ(ReadText(part + "\\0.qnf"), ReadText(part + "\\0.qrs"));
    EXPECT_EQ("p1", ReadText(Item(part, 1)));
    EXPECT_FALSE(FileExists(part + "\\1.qrs"));
    EXPECT_TRUE(FileExists(waiting + "\\1.qnf") && FileExists(waiting + "\\1.qor"));
    EXPECT_FALSE(FileExists(waiting + "\\1.qrs"));
    EXPECT_EQ("s0", ReadText(Item(strange, 0)));
    EXPECT_FALSE(FileExists(strange + "\\0.qrs"));
    EXPECT_FALSE(FileExists(file + "s0.exe"));

    // The place is free again: a later session restores the rest, and the package goes.
    ASSERT_TRUE(DeleteFileA((file + "p1.exe").c_str()));
    {
        EngineClient engine(fixture.service);
        EXPECT_EQ("1", engine.Answer({"UnQuarantine", "file", Item(part, 1), file + "p1.exe"}));
        EXPECT_EQ("1", engine.Answer({"PostUnQuarantine"}));
    }
    EXPECT_FALSE(FileExists(part));
    EXPECT_EQ("p1", ReadText(file + "p1.exe"));
    EXPECT_TRUE(FileExists(waiting + "\\1.qnf"));
}

// A package whose lines went back stays while another package has a line of the same
// file out (the restore of that line counts its place with their records); when that
// line goes back, both go. The file comes back as it was.
TEST(EngineHostServicePackages, LineRecordsStayWhileOtherLinesOfTheirFileAreOut) {
    Fixture fixture;
    EngineClient engine(fixture.service);
    const std::string quarantine = fixture.Quarantine(engine);
    const std::string text = fixture.victims + "\\hosts.txt";
    const std::string first = quarantine + "\\lines-first", second = quarantine + "\\lines-second";
    // "a b c d": the first package took "b", then the second "d" (index 2 of "a c d").
    WriteText(text, "a\r\nc\r\n");
    LineItem(first, 0, text, 1, "b", 1);
    LineItem(second, 0, text, 2, "d", 2, {"lines-first|0"});

    EXPECT_EQ("1", engine.Answer({"UnQuarantine", "lineinfile", Item(first, 0), text, "1", "b"}));
    EXPECT_EQ("1", engine.Answer({"PostUnQuarantine"}));
    EXPECT_EQ("a\r\nb\r\nc\r\n", ReadText(text));
    EXPECT_TRUE(FileExists(first + "\\0.qnf"));
    EXPECT_EQ(ReadText(first + "\\0.qnf"), ReadText(first + "\\0.qrs"));

    EXPECT_EQ("1", engine.Answer({"UnQuarantine", "lineinfile", Item(second, 0), text, "2", "d"}));
    EXPECT_EQ("1", engine.Answer({"PostUnQuarantine"}));
    EXPECT_EQ("a\r\nb\r\nc\r\nd\r\n", ReadText(text));
    EXPECT_FALSE(FileExists(second));
    EXPECT_FALSE(FileExists(first));
}

// A package another session is filling is never removed: an item quarantined into it
// after this session restored all the others keeps it, and so does an engine that holds
// it open to add an item at the moment of removal.
TEST(EngineHostServicePackages, APackageBeingFilledStays) {
    Fixture fixture;
    EngineClient restoring(fixture.service), quarantining(fixture.service);
    const std::string quarantine = fixture.Quarantine(restoring);
    const std::string file = fixture.victims + "\\";
    const std::string filled = quarantine + "\\filled", held = quarantine + "\\held";
    FileItem(filled, 0, file + "f0.exe", "f0");
    FileItem(held, 0, file + "h0.exe", "h0");
    EXPECT_EQ("1", restoring.Answer({"UnQuarantine", "file", Item(filled, 0), file + "f0.exe"}));
    EXPECT_EQ("1", restoring.Answer({"UnQuarantine", "file", Item(held, 0), file + "h0.exe"}));

    // The other session quarantines what its scan found into the same package.
    const std::string found = file + "found.exe";
    WriteText(found, "found");
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"DirCurrentQuarantine", filled},
                                                          {"MiscCurrentQuarantineNumber", "0"},
                                                          {"OptScanFiles", "1"},
                                                          {"MiscUserSID", ProcessUser(GetCurrentProcess())}})
        ASSERT_EQ(TCL_OK, quarantining.Call({"SetOption", name, value}).first) << name;
    // Found as a scan finds it: by a procedure of the publisher's signed database.
    const std::string definitions = fixture.victims + "\\definitions.ref";
    ASSERT_TRUE(qv::database::testing::WriteTestDatabase(definitions,
                                                         "proc FindFill {} {path FILL-1 {" + found + "}}\n",
                                                         qv::database::testing::TestSignature::Publishers));
    ASSERT_EQ("1", quarantining.Answer({"LoadDatabase", definitions}));
    EXPECT_EQ("1", quarantining.Answer({"FindFill"}));
    EXPECT_EQ("1", quarantining.Answer({"QuarantineFile", found}));
    EXPECT_EQ("found", ReadText(Item(filled, 1)));

    {
        // As the engine holds a package while it adds an item to it.
        FileHandle adding(CreateFileA(held.c_str(),
                                      FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(adding);
        EXPECT_EQ("1", restoring.Answer({"PostUnQuarantine"}));
        EXPECT_TRUE(FileExists(held + "\\0.qnf") && FileExists(held + "\\0.qrs"));
    }
    EXPECT_EQ("found", ReadText(Item(filled, 1)));
    EXPECT_TRUE(FileExists(filled + "\\1.qnf") && FileExists(filled + "\\1.qor"));
    EXPECT_TRUE(FileExists(filled + "\\0.qrs"));
}

// A client names a package only directly in the service's quarantine folder: anything
// else is refused, and the removal after it leaves those folders as they are.
TEST(EngineHostServicePackages, APackageOutsideTheQuarantineIsRefused) {
    Fixture fixture;
    EngineClient engine(fixture.service);
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    const std::string quarantine = data + "\\Quarantine";
    const std::string file = fixture.victims + "\\";
    const std::string elsewhere = fixture.foreign + "\\pkg", below = quarantine + "\\outer\\inner",
                      backups = data + "\\Full Backups\\pkg";
    CreateDirectoryA((quarantine + "\\outer").c_str(), nullptr);
    FileItem(elsewhere, 0, file + "e0.exe", "e0");
    FileItem(below, 0, file + "b0.exe", "b0");
    FileItem(backups, 0, file + "k0.exe", "k0");
    FileItem(quarantine, 0, file + "q0.exe", "q0");
    const std::pair<const char*, std::string> refused[] = {
        {"a package elsewhere", Item(elsewhere, 0)},
        {"a package below a package", Item(below, 0)},
        {"climbing out of the quarantine", quarantine + "\\..\\Full Backups\\pkg\\0.qit"},
        {"an item directly in the quarantine folder", Item(quarantine, 0)},
        {"a relative item", "pkg\\0.qit"},
    };
    for (const auto& [what, item] : refused) {
        const auto [code, text] = engine.Call({"UnQuarantine", "file", item, file + "x.exe"});
        EXPECT_EQ(TCL_ERROR, code) << what;
        EXPECT_NE(std::string::npos, text.find("refused")) << what << ": " << text;
    }
    EXPECT_EQ("1", engine.Answer({"PostUnQuarantine"}));
    for (const std::string& package : {elsewhere, below, backups}) {
        EXPECT_EQ(ReadText(package + "\\0.qit").size(), 2u) << package;
        EXPECT_TRUE(FileExists(package + "\\0.qnf") && !FileExists(package + "\\0.qrs")) << package;
    }
    EXPECT_TRUE(FileExists(quarantine + "\\0.qit"));
    for (const std::string& leftover :
         {quarantine + "\\0.qit", quarantine + "\\0.qnf", quarantine + "\\0.qor"})
        DeleteFileA(leftover.c_str());
    qv::testing::RemoveTree(backups);
}

// A package is its user's: chosen first (before it existed) by a session of that user,
// only that user's sessions fill it further or restore from it. Another user's package
// is refused for both, and stays as it is; a package without an owner (made before
// owners were kept) is restored as before.
TEST(EngineHostServicePackages, AnotherUsersPackageIsNeitherFilledNorRestored) {
    Fixture fixture;
    auto session = std::make_unique<EngineClient>(fixture.service);
    EngineClient& engine = *session;
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    const std::string quarantine = data + "\\Quarantine", owners = data + "\\Quarantine Owners";
    const std::string file = fixture.victims + "\\";
    const std::string theirs = quarantine + "\\01-01-2026-10-00-00",
                      unowned = quarantine + "\\02-01-2026-10-00-00",
                      mine = quarantine + "\\03-01-2026-10-00-00";
    FileItem(theirs, 0, file + "t0.exe", "t0");
    FileItem(unowned, 0, file + "u0.exe", "u0");
    CreateDirectoryA(owners.c_str(), nullptr);
    WriteText(owners + "\\01-01-2026-10-00-00", "S-1-5-21-1000-2000-3000-1001");

    // Another user's: neither chosen as the current package nor restored from.
    for (const auto& words :
         {std::vector<std::string>{"SetOption", "DirCurrentQuarantine", theirs},
          std::vector<std::string>{"UnQuarantine", "file", Item(theirs, 0), file + "t0.exe"}}) {
        const auto [code, text] = engine.Call(words);
        EXPECT_EQ(TCL_ERROR, code) << words[0];
        EXPECT_NE(std::string::npos, text.find("another user's") + text.find("its user's own") + 1) << text;
    }
    EXPECT_FALSE(FileExists(file + "t0.exe"));
    EXPECT_TRUE(FileExists(Item(theirs, 0)));
    EXPECT_EQ("S-1-5-21-1000-2000-3000-1001", ReadText(owners + "\\01-01-2026-10-00-00"));

    // A new package becomes the client's user's; one without an owner stays so.
    EXPECT_EQ(TCL_OK, engine.Call({"SetOption", "DirCurrentQuarantine", mine}).first);
    const std::string user = ReadText(owners + "\\03-01-2026-10-00-00");
    EXPECT_EQ(0u, user.rfind("S-1-", 0)) << user;
    EXPECT_NE("S-1-5-21-1000-2000-3000-1001", user);
    EXPECT_EQ(TCL_OK, engine.Call({"SetOption", "DirCurrentQuarantine", unowned}).first);
    EXPECT_FALSE(FileExists(owners + "\\02-01-2026-10-00-00"));
    EXPECT_EQ("", engine.Answer({"PreUnQuarantine"}));
    EXPECT_EQ("1", engine.Answer({"UnQuarantine", "file", Item(unowned, 0), file + "u0.exe"}));
    EXPECT_EQ("1", engine.Answer({"PostUnQuarantine"}));
    EXPECT_EQ("u0", ReadText(file + "u0.exe"));

    // Claimed and made, a package stays its user's after the session; claimed and never
    // made, its name is nobody's again.
    const std::string made = quarantine + "\\04-01-2026-10-00-00";
    EXPECT_EQ(TCL_OK, engine.Call({"SetOption", "DirCurrentQuarantine", made}).first);
    CreateDirectoryA(made.c_str(), nullptr);
    session.reset();
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(owners + "\\03-01-2026-10-00-00"); }));
    EXPECT_EQ(user, ReadText(owners + "\\04-01-2026-10-00-00"));
    qv::testing::RemoveTree(theirs);
    qv::testing::RemoveTree(made);
}

// An owner's file the service cannot read at the moment (open elsewhere without sharing,
// as while the owner's session writes it) names an owner all the same: the package is
// refused to every session then, never taken for one without an owner.
TEST(EngineHostServicePackages, AnOwnerFileThatCannotBeReadIsNoOnesPackage) {
    Fixture fixture;
    EngineClient engine(fixture.service);
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    const std::string quarantine = data + "\\Quarantine", owners = data + "\\Quarantine Owners";
    const std::string file = fixture.victims + "\\";
    const std::string made = quarantine + "\\05-01-2026-10-00-00",
                      fresh = quarantine + "\\06-01-2026-10-00-00";
    FileItem(made, 0, file + "h0.exe", "h0");
    CreateDirectoryA(owners.c_str(), nullptr);
    for (const std::string& package : {made, fresh})
        WriteText(owners + package.substr(quarantine.size()), "S-1-5-21-1000-2000-3000-1001");
    std::vector<FileHandle> held;
    for (const std::string& package : {made, fresh}) {
        held.emplace_back(CreateFileA((owners + package.substr(quarantine.size())).c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.back()) << package;
    }
    for (const auto& words :
         {std::vector<std::string>{"SetOption", "DirCurrentQuarantine", made},
          std::vector<std::string>{"SetOption", "DirCurrentQuarantine", fresh},
          std::vector<std::string>{"UnQuarantine", "file", Item(made, 0), file + "h0.exe"}})
        EXPECT_EQ(TCL_ERROR, engine.Call(words).first) << words[0] << " " << words[2];
    EXPECT_FALSE(FileExists(file + "h0.exe"));
    EXPECT_TRUE(FileExists(Item(made, 0)));
    held.clear();
    EXPECT_EQ("S-1-5-21-1000-2000-3000-1001", ReadText(owners + "\\06-01-2026-10-00-00"));
    qv::testing::RemoveTree(made);
}

// Two sessions of one user choose one new package: the one that ends first, without
// having made it, leaves the claim the other still holds; the package the other makes
// (again, after it was wholly restored and removed) is its user's, never one without an
// owner that any user's session may restore from.
TEST(EngineHostServicePackages, AClaimOfTwoSessionsStaysUntilTheLastEnds) {
    Fixture fixture;
    auto first = std::make_unique<EngineClient>(fixture.service);
    auto second = std::make_unique<EngineClient>(fixture.service);
    const std::string data = first->Answer({"GetOption", "DirCleanerAppData"});
    const std::string quarantine = data + "\\Quarantine", owners = data + "\\Quarantine Owners";
    const std::string shared = quarantine + "\\07-01-2026-10-00-00",
                      alone = quarantine + "\\08-01-2026-10-00-00";
    EXPECT_EQ(TCL_OK, first->Call({"SetOption", "DirCurrentQuarantine", shared}).first);
    EXPECT_EQ(TCL_OK, second->Call({"SetOption", "DirCurrentQuarantine", shared}).first);
    // The first session's own claim, dropped after the shared one's at its end.
    EXPECT_EQ(TCL_OK, first->Call({"SetOption", "DirCurrentQuarantine", alone}).first);
    const std::string user = ReadText(owners + "\\07-01-2026-10-00-00");
    EXPECT_EQ(0u, user.rfind("S-1-", 0)) << user;
    first.reset();
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(owners + "\\08-01-2026-10-00-00"); }));
    EXPECT_EQ(user, ReadText(owners + "\\07-01-2026-10-00-00"));
    // Made, wholly restored and removed, the package stays its user's while a session
    // that chose it (and may make it again) lasts; then its name is nobody's.
    const std::string file = fixture.victims + "\\";
    FileItem(shared, 0, file + "s0.exe", "s0");
    EXPECT_EQ(TCL_OK, second->Call({"SetOption", "DirCurrentQuarantine", shared}).first);
    EXPECT_EQ(user, ReadText(owners + "\\07-01-2026-10-00-00"));
    EXPECT_EQ("", second->Answer({"PreUnQuarantine"}));
    EXPECT_EQ("1", second->Answer({"UnQuarantine", "file", Item(shared, 0), file + "s0.exe"}));
    EXPECT_EQ("1", second->Answer({"PostUnQuarantine"}));
    EXPECT_FALSE(FileExists(shared));
    EXPECT_EQ(user, ReadText(owners + "\\07-01-2026-10-00-00"));
    second.reset();
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(owners + "\\07-01-2026-10-00-00"); }));
}

}  // namespace
}  // namespace qv::service
