// The quarantine and restore commands through the engine library, as the windowed
// program drives them: a whole run over a scratch tree and back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/EvalQuotedCommand.h"
#include "bridge/KYRInProc.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"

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
    EXPECT_EQ("0", Answer({"QuarantineFile", user_ + "\\doomed.txt", "delete"}));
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
    CloseHandle(process.hThread);

    EXPECT_EQ("1", Answer({"QuarantineFile", program}));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process.hProcess, 0));
    EXPECT_FALSE(PathExists(program));
    EXPECT_TRUE(PathExists(Item(0)));
    TerminateProcess(process.hProcess, 0);
    CloseHandle(process.hProcess);
}
