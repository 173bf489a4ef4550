// The quarantine and restore commands through the engine library, as the windowed
// program drives them: a whole run over a scratch tree and back.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/EvalQuotedCommand.h"
#include "bridge/KYRInProc.h"
#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/SystemInfo.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"
#include "engine/repair/registry/RegistryTestSupport.h"

using namespace qv;
using namespace qv::engine;
using namespace qv::engine::test;

namespace {

const char kCookieHeader[] =
    "# HTTP Cookie File\n# Cookies of this profile, one a line\n"
    "# This is a generated file!  Do not edit.\n# To delete cookies, use the Cookie Manager.\n\n";
const char kAdsCookie[] = ".ads.example.com\tTRUE\t/\tFALSE\t1999999999\tid\t42";

class QuarantineCommands : public QuarantineTest {
  protected:
    void SetUp() override {
        QuarantineTest::SetUp();
        const std::string engine = qv::bridge::test::TestFolder() + "\\..\\bin\\Dunmareler.dll";
        ASSERT_EQ(0u, qv::bridge::KYRInProc::Create(&hostLog_, engine, "bin", bridge_)) << engine;
        appData_ = root_ + "\\AppData";
        cookieFile_ = appData_ + "\\Mozilla\\Firefox\\Profiles\\abcd.default\\cookies.txt";
        ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", root_.c_str()));
        ASSERT_TRUE(bridge_->SetOption("DirCurrentQuarantine", package_.c_str()));
        ASSERT_TRUE(bridge_->SetOption("MiscCurrentQuarantineNumber", 0));
        ASSERT_TRUE(bridge_->SetOption("DirUserAppData", appData_.c_str()));
        ASSERT_TRUE(bridge_->SetOption("DirUserCookies", (user_ + "\\Cookies").c_str()));
        // The permission fix calls registry commands: record them instead.
        ASSERT_EQ(
            TCL_OK,
            bridge_->Eval("set ::calls {};"
                          " proc SetRegistryDWORD args {lappend ::calls [list SetRegistryDWORD {*}$args]};"
                          " proc RegKeyExist args {lappend ::calls [list RegKeyExist {*}$args]; return 1};"
                          " rename RegKeyQuarantine EngineRegKeyQuarantine;"
                          " proc RegKeyQuarantine args {lappend ::calls [list RegKeyQuarantine {*}$args]}"))
            << bridge_->GetResult();
    }
    // Evaluates the words as one command; the Tcl code, with the result in result_.
    int Run(std::initializer_list<std::string> words) {
        std::vector<const char*> pointers;
        for (const std::string& word : words) pointers.push_back(word.c_str());
        const int code = qv::bridge::EvalQuotedCommand(bridge_->GetInterp(),
                                                       static_cast<int>(pointers.size()), pointers.data());
        result_ = bridge_->GetResult();
        return code;
    }
    std::string Answer(std::initializer_list<std::string> words) {
        const int code = Run(words);
        return code == TCL_OK ? result_ : "error: " + result_;
    }

    qv::bridge::test::RecordingLog hostLog_;
    std::unique_ptr<qv::bridge::KYRInProc> bridge_;
    std::string appData_, cookieFile_, result_;
};

}  // namespace

TEST_F(QuarantineCommands, WrongWordCountsAnswerTheUsageText) {
    const std::string unQuarantineUsage =
        "Should be: UnQuarantine {Type QFile OFile}\t\t\t\t\t\t\t  \n\tor UnQuarantine {Type QRegFile}"
        "\t\t\t\t\t\t\t  \n\tor UnQuarantine {Type QFile, OFile, LineNumber, Line}";
    struct Case {
        std::vector<std::string> words;
        std::string usage;
    };
    const Case cases[] = {
        {{"PreQuarantine", "x"}, "Should be: PreQuarantine;"},
        {{"PostQuarantine", "x"}, "Should be: PostQuarantine;"},
        {{"QuarantineFile"}, "Should be: QuarantineFile {FilePath} [\"DELETE\"]"},
        {{"QuarantineFile", "a", "DELETE", "b"}, "Should be: QuarantineFile {FilePath} [\"DELETE\"]"},
        {{"QuarantineCookie"}, "Should be: QuarantineCookie {CookieName}"},
        {{"QuarantineFireFoxCookie", "a"}, "Should be: QuarantineFireFoxCookie {CookieFile} {CookieName}"},
        {{"QuarantineLineInFile", "a", "b"},
         "Should be: QuarantineLineInFile {FilePath} SearchValue ReplaceValue [deleteFlag]"},
        {{"PreUnQuarantine", "x"}, "Should be: PreUnQuarantine;"},
        {{"PostUnQuarantine", "x"}, "Should be: PostUnQuarantine;"},
        {{"UnQuarantine", "file"}, unQuarantineUsage},
        {{"UnQuarantine", "file", "a", "b", "c"}, unQuarantineUsage},
        {{"UnQuarantine", "file", "a"}, "Improper Type for number of parameters given."},
        {{"UnQuarantine", "lineinfile", "a", "b"}, "Improper Type for number of parameters given."},
    };
    for (const Case& c : cases) {
        std::vector<const char*> pointers;
        for (const std::string& word : c.words) pointers.push_back(word.c_str());
        EXPECT_EQ(TCL_ERROR, qv::bridge::EvalQuotedCommand(
                                 bridge_->GetInterp(), static_cast<int>(pointers.size()), pointers.data()))
            << c.words[0];
        EXPECT_EQ(c.usage, bridge_->GetResult()) << c.words[0];
    }
}

// One run over every type, then the restore of every record the package holds: the
// user's tree is as it was.
TEST_F(QuarantineCommands, QuarantineRunAndRestoreLeaveTheTreeAsItWas) {
    WriteAll(user_ + "\\Bad\\bad.exe", std::string("MZ\0\x90", 4));
    WriteAll(user_ + "\\Toolbar\\tb.dll", "library");
    WriteAll(user_ + "\\Cookies\\me@ads.example[1].txt", "id\n42\nads.example.com/\n");
    WriteAll(user_ + "\\hosts", "127.0.0.1 localhost\r\n\r\n127.0.0.1 ads.example.com\r\n");
    WriteAll(cookieFile_, std::string(kCookieHeader) + kAdsCookie + "\n");
    const auto userBefore = Tree(user_);
    const auto appDataBefore = Tree(appData_);
    WriteAll(user_ + "\\doomed.txt", "deleted without a copy");

    EXPECT_EQ("1", Answer({"PreQuarantine"}));
    EXPECT_EQ("1", Answer({"QuarantineFile", user_ + "\\Bad\\bad.exe"}));
    EXPECT_EQ("1", Answer({"QuarantineFile", user_ + "\\Toolbar"}));
    EXPECT_EQ("1", Answer({"QuarantineCookie", "me@ads.example[1].txt"}));
    EXPECT_EQ("1", Answer({"QuarantineFireFoxCookie", cookieFile_, "id@ads.example.com"}));
    EXPECT_EQ("1", Answer({"QuarantineLineInFile", user_ + "\\hosts", "127.0.0.1 ADS.example.com", ""}));
    EXPECT_EQ("0", Answer({"QuarantineLineInFile", user_ + "\\hosts", "not there", ""}));
    EXPECT_EQ("1", Answer({"QuarantineFile", user_ + "\\missing.exe"}));
    EXPECT_EQ("1", Answer({"QuarantineFile", user_ + "\\doomed.txt", "delete"}));
    EXPECT_EQ(4, bridge_->GetOptionInt("MiscCurrentQuarantineNumber"));
    EXPECT_EQ(ReadAll(cookieFile_), std::string(kCookieHeader) + kAdsCookie + "\n");
    EXPECT_EQ("1", Answer({"PostQuarantine"}));

    EXPECT_FALSE(PathExists(user_ + "\\doomed.txt"));
    EXPECT_EQ(ReadAll(cookieFile_), kCookieHeader);
    EXPECT_EQ(ReadAll(user_ + "\\hosts"), "127.0.0.1 localhost\r\n\r\n");
    EXPECT_EQ(ReadAll(Record(0)), "file|0|" + user_ + "\\Bad\\bad.exe");
    EXPECT_EQ(ReadAll(Record(1)), "folder|1|" + user_ + "\\Toolbar");
    EXPECT_EQ(ReadAll(Record(2)), "cookie|2|" + user_ + "\\Cookies\\me@ads.example[1].txt");
    EXPECT_EQ(ReadAll(Record(3)), "firefoxcookie|3|" + cookieFile_ + "\\id@ads.example.com");
    EXPECT_EQ(ReadAll(Record(4)), "lineinfile|4|" + user_ + "\\hosts|2|127.0.0.1 ads.example.com");

    // The permission fix ran, in its order, with the registry commands of this test.
    Run({"set", "::calls"});
    const std::string calls = result_;
    EXPECT_EQ(0u,
              calls.find("{SetRegistryDWORD {HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\"
                         "Uninstall} NoAddRemovePrograms 0}"))
        << calls;
    EXPECT_NE(
        std::string::npos,
        calls.find(
            "{RegKeyQuarantine {HKCU\\Software\\Policies\\Microsoft\\internet explorer\\restrictions} 1}"))
        << calls;
    size_t count = 0;
    for (size_t at = calls.find("SetRegistryDWORD"); at != std::string::npos;
         at = calls.find("SetRegistryDWORD", at + 1))
        ++count;
    EXPECT_EQ(25u, count);

    // The quarantine page's restore: every record of the package by its type.
    Run({"PreUnQuarantine"});
    EXPECT_EQ("", result_);
    EXPECT_EQ("1", Answer({"UnQuarantine", "file", Item(0), user_ + "\\Bad\\bad.exe"}));
    EXPECT_EQ("1", Answer({"UnQuarantine", "folder", Item(1), user_ + "\\Toolbar"}));
    EXPECT_EQ("1", Answer({"UnQuarantine", "cookie", Item(2), user_ + "\\Cookies\\me@ads.example[1].txt"}));
    EXPECT_EQ("1", Answer({"UnQuarantine", "firefoxcookie", Item(3), cookieFile_ + "\\id@ads.example.com"}));
    EXPECT_EQ("1", Answer({"UnQuarantine", "lineinfile", Item(4), user_ + "\\hosts", "2",
                           "127.0.0.1 ads.example.com"}));
    EXPECT_EQ("1", Answer({"PostUnQuarantine"}));
    EXPECT_EQ(userBefore, Tree(user_));
    EXPECT_EQ(appDataBefore, Tree(appData_));
}

TEST_F(QuarantineCommands, RestoresThatFailAnswerZeroAndKeepTheirItems) {
    WriteAll(user_ + "\\bad.bin", "bytes");
    EXPECT_EQ("1", Answer({"QuarantineFile", user_ + "\\bad.bin"}));
    WriteAll(user_ + "\\bad.bin", "a new file");
    EXPECT_EQ("0", Answer({"UnQuarantine", "file", Item(0), user_ + "\\bad.bin"}));
    EXPECT_EQ("0", Answer({"UnQuarantine", "file", Item(0), user_ + "\\elsewhere.bin"}));
    EXPECT_EQ("0", Answer({"UnQuarantine", "registry", Item(0)}));
    EXPECT_EQ("1", Answer({"UnQuarantine", "unknown", Item(0), user_ + "\\bad.bin"}));
    EXPECT_EQ(ReadAll(Item(0)), "bytes");
    EXPECT_EQ(ReadAll(user_ + "\\bad.bin"), "a new file");

    // Without the data folder there is no quarantine to restore from.
    DeleteFileA((user_ + "\\bad.bin").c_str());
    ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", ""));
    EXPECT_EQ("0", Answer({"UnQuarantine", "file", Item(0), user_ + "\\bad.bin"}));
    ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", root_.c_str()));
    EXPECT_EQ("1", Answer({"UnQuarantine", "FILE", Item(0), user_ + "\\bad.bin"}));
    EXPECT_EQ(ReadAll(user_ + "\\bad.bin"), "bytes");
}

TEST_F(QuarantineCommands, QuarantiningARunningProgramEndsItFirst) {
    const std::string program = user_ + "\\Bad\\updater.exe";
    CreateDirectoryPath(user_ + "\\Bad");
    ASSERT_TRUE(CopyFileA((qv::bridge::test::TestFolder() + "\\quarantine_fixture_waiter.exe").c_str(),
                          program.c_str(), FALSE));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\"";
    ASSERT_TRUE(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    const qv::ProcessHandles child(process);

    EXPECT_EQ("1", Answer({"QuarantineFile", program}));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(child.process.get(), 0));
    EXPECT_FALSE(PathExists(program));
    EXPECT_TRUE(PathExists(Item(0)));
    TerminateProcess(child.process.get(), 0);
}

namespace {

// One object of the round trip: the removal command that quarantines it, and how to
// read it (its bytes, whatever kind it is) to compare before and after.
struct RoundTripItem {
    std::string what;
    std::vector<std::string> removal;
    std::function<std::string()> read;
};

std::string FileState(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "<missing>";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        std::string state = "<folder>";
        for (const auto& [name, content] : Tree(path)) state += name + "=" + content + ";";
        return state;
    }
    return std::to_string(attributes & ~FILE_ATTRIBUTE_ARCHIVE) + ":" + ReadAll(path);
}

std::string KeyState(HKEY parent, const std::wstring& path) {
    std::string state;
    for (const auto& [name, content] : registrytest::ReadTreeW(parent, path))
        state += qv::BytesFromWide(name) + "=" + content + ";";
    return state.empty() ? "<missing>" : state;
}

std::string ValueState(HKEY parent, const std::wstring& path, const std::wstring& name) {
    qv::RegKey key;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return "<no key>";
    std::vector<BYTE> data(1 << 16);
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    const LONG status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) return "<missing>";
    return std::to_string(type) + ":" + std::string(reinterpret_cast<const char*>(data.data()), size);
}

// The words of the quarantine page's restore of a record.
std::vector<std::string> RestoreWords(const QuarantineRecord& record, const std::string& item) {
    if (record.type == kRecordRegistry) return {"UnQuarantine", record.type, item};
    if (record.type == kRecordLineInFile)
        return {"UnQuarantine", record.type, item, record.location, std::to_string(record.lineIndex),
                record.lineText};
    return {"UnQuarantine", record.type, item, record.location};
}

}  // namespace

// Every kind of item, quarantined through the engine's commands and put back the way
// the quarantine page does it (newest first), comes back byte for byte; a second
// restore of each answers "0" and changes nothing.
TEST_F(QuarantineCommands, EveryKindOfItemComesBackByteForByte) {
    using namespace std::string_literals;
    registrytest::ScratchKey scratch("RoundTrip");
    ASSERT_TRUE(bridge_->SetOption("MiscUserSID", GetCurrentUserSid().c_str()));
    // The engine's own registry removal, and no permission fix on this machine.
    ASSERT_EQ(TCL_OK,
              bridge_->Eval("rename RegKeyQuarantine {}; rename EngineRegKeyQuarantine RegKeyQuarantine;"
                            " proc RegKeyExist args {return 0}"))
        << bridge_->GetResult();
    std::vector<RoundTripItem> items;
    auto file = [&](const std::string& what, const std::string& path, std::vector<std::string> removal) {
        items.push_back({what, std::move(removal), [path] { return FileState(path); }});
    };

    // Files, folders and cookies.
    WriteAll(user_ + "\\Bad\\bad.exe", "MZ\x90\0\r\n|\xFF"s);
    WriteAll(user_ + "\\Bad\\empty.dat", "");
    WriteAll(user_ + "\\Hidden.bin", "hidden, read-only");
    SetFileAttributesA((user_ + "\\Hidden.bin").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    WriteAll(user_ + "\\Toolbar\\bin\\tb.dll", "library");
    CreateDirectoryPath(user_ + "\\Toolbar\\empty folder");
    WriteAll(user_ + "\\Cookies\\me@ads.example[1].txt", "id\n42\nads.example.com/\n");
    file("file", user_ + "\\Bad\\bad.exe", {"QuarantineFile", user_ + "\\Bad\\bad.exe"});
    file("empty file", user_ + "\\Bad\\empty.dat", {"QuarantineFile", user_ + "\\Bad\\empty.dat"});
    file("hidden read-only file", user_ + "\\Hidden.bin", {"QuarantineFile", user_ + "\\Hidden.bin"});
    file("folder", user_ + "\\Toolbar", {"QuarantineFile", user_ + "\\Toolbar\\"});
    file("cookie", user_ + "\\Cookies\\me@ads.example[1].txt", {"QuarantineCookie", "me@ads.example[1].txt"});

    // Firefox cookie lines: one in the middle, the last one without a line end.
    const std::string other = ".other.example\tTRUE\t/\tFALSE\t1999999999\tsid\t7";
    const std::string last = ".last.example\tTRUE\t/\tFALSE\t1999999999\tlid\t9";
    WriteAll(cookieFile_, std::string(kCookieHeader) + kAdsCookie + "\r\n" + other + "\n" + last);
    const std::string cookieFile = cookieFile_;
    file("firefox line", cookieFile, {"QuarantineFireFoxCookie", cookieFile_, "id@ads.example.com"});
    file("firefox last line", cookieFile, {"QuarantineFireFoxCookie", cookieFile_, "lid@last.example"});

    // Lines of text files.
    const struct {
        const char* what;
        const char* name;
        std::string text;
        const char* search;
        const char* replacement;
    } lines[] = {
        {"line, CR LF", "crlf.txt", "a\r\nbad\r\nc\r\n", "bad", ""},
        {"line, LF", "lf.txt", "a\nbad\nc\n", "BAD", ""},
        {"line, no end", "none.txt", "a\r\nb\nbad", "bad", ""},
        {"only line", "only.txt", "bad", "bad", ""},
        {"line with |", "bar.txt", "x\n127.0.0.1 a|b\n", "127.0.0.1 a|b", ""},
        {"duplicate line", "dup.txt", "dup\r\nkeep\ndup\r\n", "dup", ""},
        {"duplicate line again", "dup.txt", "", "dup", ""},
        {"replaced line", "system.ini", "[boot]\r\nshell=bad.exe\r\n", "shell=bad.exe", "shell=explorer.exe"},
    };
    for (const auto& line : lines) {
        const std::string path = user_ + "\\" + line.name;
        if (!line.text.empty()) WriteAll(path, line.text);
        file(line.what, path, {"QuarantineLineInFile", path, line.search, line.replacement});
    }

    // Registry: a key holding every type of value, names and data outside the code
    // page, odd sizes, a subkey of such a name and a link; and single values.
    for (const auto& value : registrytest::EveryKindOfValue())
        registrytest::PutValue(scratch.Get(), "Tree", value.name, value.type, value.data);
    for (const auto& [name, value] : registrytest::ValuesOutsideTheCodePage()) {
        registrytest::PutValueW(scratch.Get(), L"Tree", name, value.first, value.second);
        registrytest::PutValueW(scratch.Get(), L"Tree\\\u5B50", name, value.first, value.second);
    }
    registrytest::PutValue(scratch.Get(), "Sibling", "kept", REG_SZ, "sibling\0"s);
    qv::RegKey tree;
    ASSERT_EQ(RegOpenKeyExA(scratch.Get(), "Tree", 0, KEY_ALL_ACCESS, tree.Receive()), ERROR_SUCCESS);
    ASSERT_TRUE(registrytest::MakeLink(tree.get(), L"Link",
                                       registrytest::KeyObjectName(scratch.Get()) + L"\\Sibling"));
    tree.reset();
    const HKEY scratchKey = scratch.Get();
    items.push_back({"registry key", {"RegKeyQuarantine", scratch.Full("Tree")}, [scratchKey] {
                         return KeyState(scratchKey, L"Tree");
                     }});
    for (const auto& [name, value] : registrytest::ValuesOutsideTheCodePage()) {
        std::string ansi;
        if (!qv::AnsiFromWideExact(name, ansi)) continue;  // a script names values in 8-bit text
        registrytest::PutValueW(scratch.Get(), L"Values", name, value.first, value.second);
        items.push_back({"registry value " + ansi,
                         {"RegValueQuarantine", scratch.Full("Values"), ansi, "", ""},
                         [scratchKey, name = name] { return ValueState(scratchKey, L"Values", name); }});
    }

    std::vector<std::string> before;
    for (const RoundTripItem& item : items) before.push_back(item.read());
    const auto userBefore = Tree(user_);
    const std::string registryBefore = KeyState(scratch.Get(), L"");

    EXPECT_EQ("1", Answer({"PreQuarantine"}));
    for (const RoundTripItem& item : items) {
        std::vector<const char*> words;
        for (const std::string& word : item.removal) words.push_back(word.c_str());
        EXPECT_EQ(TCL_OK, qv::bridge::EvalQuotedCommand(bridge_->GetInterp(), static_cast<int>(words.size()),
                                                        words.data()));
        EXPECT_EQ("1", bridge_->GetResult()) << item.what;
    }
    EXPECT_EQ("1", Answer({"PostQuarantine"}));
    EXPECT_NE(userBefore, Tree(user_));

    // The quarantine page's restore, newest first, then a second time.
    std::vector<std::pair<QuarantineRecord, std::string>> records;
    for (int n = bridge_->GetOptionInt("MiscCurrentQuarantineNumber"); n >= 0; --n) {
        QuarantineRecord record;
        if (ParseQuarantineRecord(ReadAll(Record(n)), record)) records.emplace_back(record, Item(n));
    }
    ASSERT_EQ(records.size(), items.size());
    for (const char* expected : {"1", "0"}) {
        Run({"PreUnQuarantine"});
        for (const auto& [record, item] : records) {
            const std::vector<std::string> words = RestoreWords(record, item);
            std::vector<const char*> pointers;
            for (const std::string& word : words) pointers.push_back(word.c_str());
            EXPECT_EQ(TCL_OK, qv::bridge::EvalQuotedCommand(
                                  bridge_->GetInterp(), static_cast<int>(pointers.size()), pointers.data()));
            EXPECT_EQ(expected, bridge_->GetResult()) << record.type << " " << record.location;
        }
        EXPECT_EQ("1", Answer({"PostUnQuarantine"}));
    }

    size_t identical = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const bool same = items[i].read() == before[i];
        EXPECT_TRUE(same) << items[i].what;
        identical += same;
    }
    EXPECT_EQ(userBefore, Tree(user_));
    EXPECT_EQ(registryBefore, KeyState(scratch.Get(), L""));
    std::cout << "round trip: " << items.size() << " items tried, " << identical << " restored identical, "
              << items.size() - identical << " lost\n";
}
