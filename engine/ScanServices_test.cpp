// The matchers' services on an engine object of their own: the ignore test both ways,
// the path macros with the engine's folders, the FoundResult line, and the collection
// of cookie files.
#include "engine/scan/session/ScanServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/core/ListBounds.h"
#include "engine/scan/session/ScanCommands.h"

namespace qv::engine {
namespace {

class ScanServices : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = CreateEngine(nullptr);
        ASSERT_NE(nullptr, engine_);
        interp_ = Tcl_CreateInterp();
        Tcl_CreateCommand(interp_, "FoundResult", &Record, &lines_, nullptr);
    }
    void TearDown() override {
        Tcl_DeleteInterp(interp_);
        DestroyEngine(engine_);
    }
    static int Record(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
        std::vector<std::string> words(argv + 1, argv + argc);
        static_cast<std::vector<std::vector<std::string>>*>(data)->push_back(words);
        return TCL_OK;
    }
    void Ignore(const std::string& entry) { engine_->scan.ignoreList.push_back(entry); }

    _DunmarelEngine* engine_ = nullptr;
    Tcl_Interp* interp_ = nullptr;
    std::vector<std::vector<std::string>> lines_;
};

TEST_F(ScanServices, TheIgnoreTestMatchesBothWaysOnTheItemPatternOnly) {
    Ignore("anything|at all|c:\\temp\\*.exe");
    Ignore("too|few");
    engine_->scan.volatileIgnoreList.push_back("x|y|C:\\Volatile\\keep.dll");
    struct Case {
        const char* item;
        bool ignored;
    } const cases[] = {
        {"C:\\Temp\\x.exe", true},  // both sides lower-cased
        {"c:\\temp\\x.dll", false},
        {"c:\\temp\\*", true},             // an item that covers the entry's pattern
        {"c:\\volatile\\keep.dll", true},  // the scan's own list
        {"few", false},                    // an entry of fewer than three parts matches nothing
    };
    for (const Case& c : cases) EXPECT_EQ(c.ignored, IsIgnored(engine_->scanFamily, c.item)) << c.item;
}

TEST_F(ScanServices, MacrosCountInIgnoreEntriesNeverInFoundNames) {
    engine_->vars.DirWindows = "C:\\WINDOWS";
    Ignore("a|b|%windir%\\*.tmp");        // an entry written with a macro
    Ignore("a|b|c:\\odd\\%windir%.exe");  // a file whose name holds one
    Ignore("a|b|c:\\program files\\*");
    struct Case {
        const char* item;
        bool ignored;
    } const cases[] = {
        {"C:\\Windows\\one.tmp", true},
        {"c:\\odd\\%WINDIR%.exe", true},
        // A found name that holds a macro is that name, not the folder it would expand to.
        {"%programsdir%\\x.dll", false},
    };
    engine_->vars.DirProgramFiles = "C:\\Program Files";
    for (const Case& c : cases) EXPECT_EQ(c.ignored, IsIgnored(engine_->scanFamily, c.item)) << c.item;
}

TEST_F(ScanServices, PathMacrosUseTheEngineFolders) {
    engine_->vars.DirWindows = "C:\\WINDOWS";
    engine_->vars.DirUserDesktop = "C:\\U\\Desktop";
    engine_->vars.DirCommonDesktop = "C:\\All\\Desktop";
    EXPECT_EQ(std::vector<std::string>{"C:\\WINDOWS\\x.dll"},
              ExpandPathMacros(engine_->scanFamily, "  %WinDir%\\X.DLL \t"));
    EXPECT_EQ((std::vector<std::string>{"C:\\U\\Desktop\\a.lnk", "C:\\All\\Desktop\\a.lnk"}),
              ExpandPathMacros(engine_->scanFamily, "%DESKTOP%\\a.lnk"));
    EXPECT_EQ(std::vector<std::string>{std::string(engine_->systemDrive) + "\\boot.ini"},
              ExpandPathMacros(engine_->scanFamily, "%systemdrive%\\boot.ini"));
}

TEST_F(ScanServices, AReportIsOneFoundResultLineWithEscapedTexts) {
    const std::string item = "C:\\a \"b\" [c] $d {e}\tf";
    ReportFoundResult(interp_, engine_->scanFamily, "DEF-1", FixCommand("QuarantineFile", {item}), item,
                      "cat \"x\"", "name [y] $z", 4, nullptr);
    ASSERT_EQ(1u, lines_.size());
    const std::vector<std::string>& words = lines_[0];
    ASSERT_EQ(6u, words.size());
    EXPECT_EQ("DEF-1", words[0]);
    EXPECT_EQ("QuarantineFile \"C:\\\\a \\\"b\\\" \\[c\\] \\$d \\{e\\}\\tf\";", words[1]);
    EXPECT_EQ("cat \"x\"", words[2]);
    EXPECT_EQ("name [y] $z", words[3]);
    EXPECT_EQ(item, words[4]);
    EXPECT_EQ("4", words[5]);
}

// During a scan an item is reported once per definition (whatever the letter
// case it is found in); once StopScan's request is set nothing is, until the next
// scan. Outside a scan each report is made.
TEST_F(ScanServices, OneReportPerItemAndDefinitionAndNoneAfterAStop) {
    ScanFamily& engine = engine_->scanFamily;
    std::atomic<int> counter{0};
    const auto report = [&](const char* id, const char* item) {
        return ReportFoundResult(interp_, engine, id, FixCommand("QuarantineFile", {item}), item, "c", "n", 2,
                                 &counter);
    };
    EXPECT_TRUE(report("DEF-1", "C:\\A.exe"));
    EXPECT_TRUE(report("DEF-1", "C:\\A.exe"));  // no scan runs
    engine_->scan.active.store(1);
    ResetScanReports(engine);
    const struct {
        const char* id;
        const char* item;
        bool reported;
    } rows[] = {
        {"DEF-1", "C:\\A.exe", true},
        {"DEF-1", "c:\\a.EXE", false},  // the same item, found again
        {"DEF-2", "c:\\a.exe", true},   // under another definition
        {"DEF-1", "C:\\B.exe", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.reported, report(row.id, row.item)) << row.id << " " << row.item;
    RequestScanStop(engine);
    EXPECT_FALSE(report("DEF-3", "C:\\C.exe"));
    ResetScanReports(engine);  // the next scan
    EXPECT_TRUE(report("DEF-1", "C:\\A.exe"));
    EXPECT_EQ(6, counter.load());
    EXPECT_EQ(6u, lines_.size());
}

// A scan remembers what it reported so as to report it once, but only so many: a
// client's own matcher calls (any id, any item that exists) grew that memory without
// end, outside every script's budget. Past the bound a finding is still reported
// (and may be again); what was remembered is still reported once.
TEST_F(ScanServices, AScanRemembersABoundedNumberOfFindings) {
    ScanFamily& engine = engine_->scanFamily;
    const auto report = [&](const std::string& id, const char* item) {
        return ReportFoundResult(interp_, engine, id, FixCommand("QuarantineFile", {item}), item, "c", "n", 2,
                                 nullptr);
    };
    engine_->scan.active.store(1);
    ResetScanReports(engine);
    std::size_t reported = 0;
    for (std::size_t i = 0; i < qv::engine::kRememberedFindings; ++i)
        reported += report("D" + std::to_string(i), "C:\\A.exe") ? 1 : 0;
    EXPECT_EQ(qv::engine::kRememberedFindings, reported);
    EXPECT_EQ(qv::engine::kRememberedFindings, engine_->scan.reported.size());
    EXPECT_FALSE(report("D0", "c:\\a.exe"));  // remembered
    EXPECT_TRUE(report("MORE", "C:\\A.exe"));
    EXPECT_TRUE(report("MORE", "C:\\A.exe"));  // past the bound: not remembered
    EXPECT_EQ(qv::engine::kRememberedFindings, engine_->scan.reported.size());
    ResetScanReports(engine);  // the next scan remembers again
    EXPECT_TRUE(report("MORE", "C:\\A.exe"));
    EXPECT_FALSE(report("MORE", "C:\\A.exe"));
}

TEST_F(ScanServices, CookieFilesAreCollectedRelativeToTheirFolder) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "QvCookies-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((root + "\\Low").c_str(), nullptr);
    CreateDirectoryA((root + "\\folder.txt").c_str(), nullptr);
    const std::vector<std::string> files = {root + "\\user@doubleclick[1].txt", root + "\\index.dat",
                                            root + "\\Low\\user@ads.example[2].txt"};
    for (const std::string& file : files) std::ofstream(file) << "x";

    std::vector<std::string> found{"kept"};
    CollectCookieFiles(root, "*.txt", found, true, "");
    EXPECT_EQ((std::vector<std::string>{"kept", "user@doubleclick[1].txt", "Low\\user@ads.example[2].txt"}),
              found);
    found.clear();
    CollectCookieFiles(root, "*.txt", found, false, "pre\\");
    EXPECT_EQ(std::vector<std::string>{"pre\\user@doubleclick[1].txt"}, found);

    for (const std::string& file : files) DeleteFileA(file.c_str());
    for (const char* folder : {"\\Low", "\\folder.txt", ""}) RemoveDirectoryA((root + folder).c_str());
}

}  // namespace
}  // namespace qv::engine
