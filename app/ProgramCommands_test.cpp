// The Tcl commands the program registers on its engine client, the result list
// that FoundResult fills, the folder variables of the start-up and the
// developer console, through an engine client (recording, or the engine
// library in process).
#include "app/ProgramCommands.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/AppMessages.h"
#include "app/DeveloperConsole.h"
#include "app/FolderVariables.h"
#include "app/MainDlg.h"
#include "app/ScanCallbacks.h"
#include "app/testing/AppHarness.h"
#include "bridge/TclEscape.h"
#include "common/Handle.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "common/testing/RegistryFixture.h"

namespace qv::app {
namespace {

using testing::AppHarness;
using testing::RecordingEngine;

std::pair<int, std::string> Eval(qv::bridge::IKYR& engine, const std::string& script) {
    const int code = engine.Eval(script.c_str());
    return {code, engine.GetResult()};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The console's streams: lines written into a pipe, output collected.
class PipeConsole : public ConsoleIo {
  public:
    PipeConsole() {
        SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
        CreatePipe(read_.Receive(), write_.Receive(), &security, 0);
        SetConsoleIo(this);
    }
    ~PipeConsole() override {
        SetConsoleIo(nullptr);
        CloseInput();
    }
    HANDLE Input() override { return read_.get(); }
    void Write(const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock_);
        output_ += text;
    }
    void Type(const std::string& text) {
        DWORD written = 0;
        WriteFile(write_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    void CloseInput() { write_.reset(); }
    std::string Output() const {
        std::lock_guard<std::mutex> guard(lock_);
        return output_;
    }

  private:
    qv::KernelHandle read_;
    qv::KernelHandle write_;
    mutable std::mutex lock_;
    std::string output_;
};

// --- FoundResult and the result list ---

// One scan after another, as the engine reports them: each row is one script
// and what the list, rs.dat and the threat level hold afterwards.
TEST(FoundResult, FillsTheListRsDatAndTheThreatLevel) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    CQuellivarnoApp& app = harness.App();
    const std::string rsDat = app.GetResultIdPath();
    struct Row {
        const char* script;
        int code;
        size_t count;
        const char* rsDat;  // its content after the row
        int level;
        const char* isBadEnough;
    };
    const Row rows[] = {
        {"startProgressAnimation", TCL_OK, 0, "", 0, "0"},
        {R"(FoundResult 10 {QuarantineFile "C:\\x\\A.exe";} "Adware" "Bad One" "C:\\x\\A.exe" "2")", TCL_OK,
         1, "10\n", 2, "1"},
        // The same location in other letters is the same object: nothing changes.
        {R"(FoundResult 11 {QuarantineFile "c:\\x\\a.EXE";} "Adware" "Other" "c:\\x\\a.EXE" "2")", TCL_OK, 1,
         "10\n", 2, "1"},
        // Consecutive results of one definition write its id once.
        {R"(FoundResult 10 {QuarantineFile "C:\\x\\B.exe";} "Adware" "Bad One" "C:\\x\\B.exe" "2")", TCL_OK,
         2, "10\n", 2, "1"},
        // A cookie after a level-2 finding leaves the level at 2.
        {R"(FoundResult 12 {QuarantineCookie "ads";} "Tracking Cookie" "Ads" "root@ads.example" "1")", TCL_OK,
         3, "10\n12\n", 2, "1"},
        // A restored result is listed but not written to rs.dat.
        {R"(FoundResult 13 {QuarantineFile "C:\\r.exe";} "Adware" "Restored" "C:\\r.exe" "3" "1")", TCL_OK, 4,
         "10\n12\n", 2, "1"},
        {"FoundResult 14 {} a b c", TCL_ERROR, 4, "10\n12\n", 2, "1"},
        {"FoundResult 14 {} a b c 2 1 extra", TCL_ERROR, 4, "10\n12\n", 2, "1"},
        {"stopProgressAnimation", TCL_OK, 4, "10\n12\n", 2, "1"},
        // The next scan starts afresh: its first result is written even when
        // its id was the last one of the scan before.
        {"startProgressAnimation", TCL_OK, 0, "", 0, "0"},
        {R"(FoundResult 13 {QuarantineCookie "x";} "tracking cookie" "X" "root@x.example" "1")", TCL_OK, 1,
         "13\n", 1, "0"},
        {"stopProgressAnimation", TCL_OK, 1, "13\n", 1, "0"},
        {"startProgressAnimation extra", TCL_ERROR, 1, "13\n", 1, "0"},
        {"stopProgressAnimation extra", TCL_ERROR, 1, "13\n", 1, "0"},
    };
    for (const Row& row : rows) {
        const auto [code, result] = Eval(engine, row.script);
        EXPECT_EQ(code, row.code) << row.script << " -> " << result;
        if (row.code == TCL_ERROR && std::string(row.script).rfind("FoundResult", 0) == 0) {
            EXPECT_EQ(result, "FoundResult called with wrong parameter list.");
        }
        EXPECT_EQ(app.GetResultCount(), row.count) << row.script;
        EXPECT_EQ(ReadFile(rsDat), row.rsDat) << row.script;
        EXPECT_EQ(app.GetThreatLevel(), row.level) << row.script;
        EXPECT_EQ(engine.Option("IsBadEnough"), row.isBadEnough) << row.script;
    }
    // A new definition id is logged once, a duplicate location not at all.
    EXPECT_TRUE(harness.Log().Has("\tResultAdded[10]: Adware, Bad One"));
    EXPECT_FALSE(harness.Log().HasPart("ResultAdded[11]"));
    EXPECT_TRUE(harness.Log().Has("\tResultAdded[13]: Adware, Restored"));
}

// rs.dat is held open while a scan runs and closed when it ends (the upload
// after the scan reads it).
TEST(FoundResult, RsDatIsClosedWhenTheScanEnds) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    const std::string rsDat = harness.App().GetResultIdPath();
    const std::string moved = rsDat + ".moved";
    ASSERT_EQ(engine.Eval("startProgressAnimation"), TCL_OK);
    EXPECT_FALSE(MoveFileExA(rsDat.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));  // open
    ASSERT_EQ(engine.Eval("stopProgressAnimation"), TCL_OK);
    EXPECT_TRUE(MoveFileExA(rsDat.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
}

TEST(FoundResult, KeepsEveryFieldExactly) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    const std::string removal = R"(QuarantineFile "C:\\a$b[c]\"d.exe"; RegKeyQuarantine "hkey_x\\$y";)";
    auto quoted = [](const char* text) { return "\"" + qv::bridge::TclEscape(text) + "\""; };
    const std::string script = "FoundResult 7a {" + removal + "} " + quoted("Adware \"x\"") + " " +
                               quoted("N[a]me $v") + " " + quoted("C:\\a$b[c]\"d.exe") + " \"4294967295\"";
    ASSERT_EQ(Eval(engine, script).first, TCL_OK);
    const std::vector<ScanResult> results = harness.App().CopyResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].removal, removal);
    EXPECT_EQ(results[0].definitionId, "7a");
    EXPECT_EQ(results[0].category, "Adware \"x\"");
    EXPECT_EQ(results[0].threatName, "N[a]me $v");
    EXPECT_EQ(results[0].location, "C:\\a$b[c]\"d.exe");
    EXPECT_EQ(static_cast<unsigned>(results[0].threatLevel), 4294967295u);
}

// The rows that wait for the live list: findings go to the top with the icon
// of their kind, cookies to the end; restored results have no row.
TEST(FoundResult, LiveRowsByKind) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    const std::string folder = harness.MakeFolder("found");
    const std::string scripts[] = {
        "FoundResult 1 {} \"Adware\" \"Key\" \"HKEY_LOCAL_MACHINE\\\\Software\\\\Bad\" \"2\"",
        "FoundResult 2 {} \"Adware\" \"Folder\" \"" + qv::bridge::TclEscape(folder) + "\" \"2\"",
        "FoundResult 3 {} \"Adware\" \"File\" \"C:\\\\missing.exe\" \"2\"",
        "FoundResult 4 {} \"TRACKING COOKIE\" \"Cookie\" \"root@c.example\" \"1\"",
        "FoundResult 5 {} \"Adware\" \"Old\" \"C:\\\\old.exe\" \"2\" \"1\"",
    };
    for (const std::string& script : scripts) ASSERT_EQ(Eval(engine, script).first, TCL_OK) << script;
    const std::vector<LiveRow> rows = harness.App().TakeLiveRows();
    ASSERT_EQ(rows.size(), 4u);
    const struct {
        const char* name;
        int image;
        bool atTop;
    } expected[] = {{"Key", 4, true}, {"Folder", 1, true}, {"File", 3, true}, {"Cookie", 2, false}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].image, expected[i].image) << rows[i].name;
        EXPECT_EQ(rows[i].atTop, expected[i].atTop) << rows[i].name;
    }
    EXPECT_TRUE(harness.App().TakeLiveRows().empty());
}

// --- ToggleObjectCurrentUser ---

using qv::testing::PutValue;
using qv::testing::ReadTree;

constexpr char kRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kDisabledRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledRun";
constexpr char kBho[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr char kDisabledBho[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DisabledBHO";
constexpr char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kDisabledUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledUninstall";

// Off and on again, each entry whole, under a redirected HKEY_CURRENT_USER.
TEST(ToggleObjectCurrentUser, RoundTrips) {
    using namespace std::string_literals;
    AppHarness harness;  // HKEY_CURRENT_USER is a scratch key
    RecordingEngine& engine = harness.UseRecordingEngine();
    PutValue(HKEY_CURRENT_USER, kRun, "Tool $x", REG_EXPAND_SZ, "%ProgramFiles%\\t.exe -a\0"s);
    PutValue(HKEY_CURRENT_USER, std::string(kBho) + "\\{B}", "", REG_SZ, "helper\0"s);
    PutValue(HKEY_CURRENT_USER, std::string(kBho) + "\\{B}\\Sub", "Bin", REG_BINARY, "\x01\x00\xFF"s);
    PutValue(HKEY_CURRENT_USER, std::string(kUninstall) + "\\App [1]", "DisplayName", REG_SZ, "App\0"s);
    PutValue(HKEY_CURRENT_USER, std::string(kUninstall) + "\\App [1]", "Multi", REG_MULTI_SZ, "a\0b\0\0"s);
    const struct {
        const char* type;
        const char* name;
        std::string live, store;
    } entries[] = {
        {"BHO", "{B}", std::string(kBho) + "\\{B}", std::string(kDisabledBho) + "\\{B}"},
        {"ADDREMOVEPROG", "App [1]", std::string(kUninstall) + "\\App [1]",
         std::string(kDisabledUninstall) + "\\App [1]"},
    };
    for (const auto& entry : entries) {
        const auto before = ReadTree(HKEY_CURRENT_USER, entry.live);
        ASSERT_FALSE(before.empty());
        const std::string name = qv::bridge::TclEscape(entry.name);
        EXPECT_EQ(
            Eval(engine, std::string("ToggleObjectCurrentUser ") + entry.type + " off \"" + name + "\""),
            std::make_pair(static_cast<int>(TCL_OK), std::string()));
        EXPECT_TRUE(ReadTree(HKEY_CURRENT_USER, entry.live).empty()) << entry.type;
        EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, entry.store), before) << entry.type;
        EXPECT_EQ(Eval(engine, std::string("ToggleObjectCurrentUser ") + entry.type + " ON \"" + name + "\""),
                  std::make_pair(static_cast<int>(TCL_OK), std::string()));
        EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, entry.live), before) << entry.type;
        EXPECT_TRUE(ReadTree(HKEY_CURRENT_USER, entry.store).empty()) << entry.type;
    }
    const auto run = ReadTree(HKEY_CURRENT_USER, kRun);
    EXPECT_EQ(Eval(engine, "ToggleObjectCurrentUser startupprog OFF \"Tool \\$x\"").first, TCL_OK);
    EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, kDisabledRun).at("|Tool $x"), run.at("|Tool $x"));
    EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, kRun).count("|Tool $x"), 0u);
    EXPECT_EQ(Eval(engine, "ToggleObjectCurrentUser STARTUPPROG On \"Tool \\$x\"").first, TCL_OK);
    EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, kRun), run);
}

// Refusals change nothing; an empty name never addresses a whole store.
TEST(ToggleObjectCurrentUser, RefusalsChangeNothing) {
    using namespace std::string_literals;
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    const std::pair<const char*, const char*> missingRun = {
        "ToggleObjectCurrentUser STARTUPPROG OFF x",
        "Could not open SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run."};
    EXPECT_EQ(Eval(engine, missingRun.first),
              std::make_pair(static_cast<int>(TCL_ERROR), std::string(missingRun.second)));
    PutValue(HKEY_CURRENT_USER, std::string(kBho) + "\\{B}", "", REG_SZ, "helper\0"s);
    PutValue(HKEY_CURRENT_USER, std::string(kUninstall) + "\\App", "DisplayName", REG_SZ, "App\0"s);
    PutValue(HKEY_CURRENT_USER, std::string(kDisabledUninstall) + "\\Old", "DisplayName", REG_SZ, "Old\0"s);
    const auto before = ReadTree(HKEY_CURRENT_USER, "SOFTWARE");
    const std::pair<const char*, const char*> cases[] = {
        {"ToggleObjectCurrentUser BHO OFF {}", "Invalid key name: "},
        {"ToggleObjectCurrentUser ADDREMOVEPROG OFF {}", "Invalid key name: "},
        {"ToggleObjectCurrentUser ADDREMOVEPROG ON {}", "Invalid key name: "},
        {"ToggleObjectCurrentUser BHO OFF \"\\\\\"", "Invalid key name: \\"},
        {"ToggleObjectCurrentUser BHO MAYBE {B}", "Invalid command for: BHO, choices are on|off"},
        {"ToggleObjectCurrentUser SERVICE OFF {B}", "Invalid Object Type"},
        {"ToggleObjectCurrentUser BHO OFF", "Should be: ToggleObject Type Cmd keyName"},
        {"ToggleObjectCurrentUser BHO OFF {B} extra", "Should be: ToggleObject Type Cmd keyName"},
        {"ToggleObjectCurrentUser BHO OFF {Missing}", "Could not copy key."},
    };
    for (const auto& [script, message] : cases) {
        EXPECT_EQ(Eval(engine, script), std::make_pair(static_cast<int>(TCL_ERROR), std::string(message)))
            << script;
    }
    EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, "SOFTWARE"), before);
}

// --- the utility commands ---

TEST(UtilityCommands, AnswerAsTheirTableSays) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.AnswerSkinMessages(6);
    const std::string appData = GetShellFolder(CSIDL_APPDATA);
    ASSERT_FALSE(appData.empty());
    struct Row {
        const char* script;
        int code;
        std::string result;
    };
    const Row rows[] = {
        {"GetSpecialPath CSIDL_APPDATA", TCL_OK, appData},
        {"GetSpecialPath csidl_appdata", TCL_OK, appData},
        {"GetSpecialPath CSIDL_NOT_A_FOLDER", TCL_OK, ""},
        {"GetSpecialPath", TCL_ERROR, ""},
        {"GetSpecialPath CSIDL_APPDATA x", TCL_ERROR, ""},
        {"GetUserSid", TCL_OK, GetCurrentUserSid()},
        {"MessageBox \"Hello\"", TCL_OK, "6"},
        {"MessageBox", TCL_ERROR, "Should be: MessageBox \"Text\" [\"Title\"] [\"Type\"];"},
        {"MessageBox a b c d", TCL_ERROR, "Should be: MessageBox \"Text\" [\"Title\"] [\"Type\"];"},
        {"SetDialog", TCL_ERROR, "Should be: SetDialog \"Dialog Number\";"},
        {"SetDialog 1 2 3", TCL_ERROR, "Should be: SetDialog \"Dialog Number\";"},
        {"SetDialog 3", TCL_OK, ""},  // no main window: nothing to switch
        {"CommandInterp", TCL_ERROR, "Should be: CommandInterp \"Prompt\";"},
        {"exit now", TCL_OK, ""},  // Tcl turns the TCL_RETURN of a top-level command into TCL_OK
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Eval(engine, row.script), std::make_pair(row.code, row.result)) << row.script;
    }
}

TEST(UtilityCommands, MessageBoxStyles) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    const std::pair<const char*, UINT> cases[] = {
        {"MessageBox \"One\"", MB_OK},
        {"MessageBox \"Two\" \"Title\"", MB_OK},
        {"MessageBox \"Three\" \"Title\" MB_YESNO", MB_YESNO},
        {"MessageBox \"Four\" \"Title\" mb_button3", 8},
        {"MessageBox \"Five\" \"Title\" MB_ICONSTOP", MB_OK},
    };
    for (const auto& [script, style] : cases) ASSERT_EQ(Eval(engine, script).first, TCL_OK) << script;
    const auto asked = harness.SkinMessages();
    ASSERT_EQ(asked.size(), std::size(cases));
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i].style, cases[i].second) << cases[i].first;
    EXPECT_EQ(asked[0].caption, "");
    EXPECT_EQ(asked[2].text, "Three");
    EXPECT_EQ(asked[2].caption, "Title");
}

TEST(UtilityCommands, PutsWritesItsWordsToTheConsole) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    PipeConsole console;
    EXPECT_EQ(Eval(engine, "puts a {b c} \"d\\te\"").first, TCL_OK);
    EXPECT_EQ(Eval(engine, "puts").first, TCL_OK);
    EXPECT_EQ(console.Output(), "a b c d\te \n\n");
}

// --- the developer console ---

TEST(DeveloperConsole, EvaluatesLinesUntilExit) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    PipeConsole console;
    console.Type("set x 5\r\nexpr {$x * 2}\nerror boom\n\nexit\nset y never\n");
    EXPECT_EQ(Eval(engine, "CommandInterp \"qv>\""), std::make_pair(static_cast<int>(TCL_OK), std::string()));
    EXPECT_EQ(console.Output(), "qv>5\nqv>10\nqv>Error: boom\nqv>qv>");
    EXPECT_FALSE(engine.Evaluated("set y never"));
}

TEST(DeveloperConsole, EndsAtTheEndOfItsInput) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    PipeConsole console;
    console.Type("set a 1\nset b 2");  // the last line has no line feed
    console.CloseInput();
    EXPECT_EQ(Eval(engine, "CommandInterp \"> \"").first, TCL_OK);
    EXPECT_EQ(console.Output(), "> 1\n> 2\n> ");
}

// A console that waits for input ends when the engine client closes, and only
// one console runs at a time. Closing the client waits until its threads have
// left it (the thread's count falls as its last use of the client); the
// thread's own end comes just after.
TEST(DeveloperConsole, OneAtATimeAndEndsWhenTheEngineCloses) {
    AppHarness harness;
    harness.UseRecordingEngine();
    PipeConsole console;
    qv::KernelHandle thread(
        StartDeveloperConsole(*harness.App().GetEngine(), harness.App().GetProductName()));
    ASSERT_NE(thread.get(), nullptr);
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return console.Output() == "Quellivarno>"; }));
    EXPECT_FALSE(StartDeveloperConsole(*harness.App().GetEngine(), harness.App().GetProductName()));
    EXPECT_EQ(Eval(*harness.App().GetEngine(), "CommandInterp \"second>\""),
              std::make_pair(static_cast<int>(TCL_ERROR),
                             std::string("CommandInterp: a console is running already.")));
    const DWORD start = GetTickCount();
    harness.App().SetEngine(nullptr);
    // The loop watches the closing between reads; the bound only tells a slow
    // machine from a console that waits for input regardless.
    EXPECT_LT(GetTickCount() - start, 30000u);
    // The console is over when SetEngine returns: the next one starts at once.
    harness.UseRecordingEngine();
    qv::KernelHandle next(StartDeveloperConsole(*harness.App().GetEngine(), harness.App().GetProductName()));
    EXPECT_NE(next.get(), nullptr);
    // The limits only keep a thread that never ends from hanging the test.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, static_cast<DWORD>(TCL_OK));
    harness.App().SetEngine(nullptr);
    if (next) {
        EXPECT_EQ(WaitForSingleObject(next.get(), 60000), WAIT_OBJECT_0);
    }
}

// The tokens the console's check reads: the process's own (an elevated
// administrator's in the test prefix), the same with Administrators deny-only
// (a filtered token), and its limited, not elevated, linked token.
struct ConsoleTokens {
    qv::KernelHandle own, filtered, limited;
    ConsoleTokens() {
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY,
                         own.Receive());
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof administrators;
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
        SID_AND_ATTRIBUTES denyOnly{administrators, 0};
        CreateRestrictedToken(own.get(), 0, 1, &denyOnly, 0, nullptr, 0, nullptr, filtered.Receive());
        TOKEN_LINKED_TOKEN linked{};
        DWORD length = 0;
        if (GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &length))
            limited.reset(linked.LinkedToken);
    }
};

// Sets the token the console's check reads for as long as it lives.
class ConsoleToken {
  public:
    explicit ConsoleToken(HANDLE token) { SetConsoleTokenForTesting(token); }
    ~ConsoleToken() { SetConsoleTokenForTesting(nullptr); }
};

TEST(DeveloperConsole, OnlyAnElevatedAdministratorsTokenPasses) {
    ConsoleTokens tokens;
    ASSERT_TRUE(tokens.own && tokens.filtered && tokens.limited);
    if (!IsElevatedAdministrator(tokens.own.get())) GTEST_SKIP() << "the test process does not run elevated";
    const std::pair<const char*, HANDLE> refused[] = {
        {"Administrators deny-only", tokens.filtered.get()},
        {"not elevated", tokens.limited.get()},
        {"no token", nullptr},
    };
    for (const auto& [what, token] : refused) EXPECT_FALSE(IsElevatedAdministrator(token)) << what;
    {
        ConsoleToken filtered(tokens.filtered.get());
        EXPECT_NE(DeveloperConsoleRefusal("Quellivarno").find("runs as an administrator"), std::string::npos);
    }
    {
        ConsoleToken own(tokens.own.get());
        EXPECT_EQ(DeveloperConsoleRefusal("Quellivarno"), "");
    }
    EXPECT_EQ(DeveloperConsoleRefusal("Quellivarno"), "");  // the process's own
}

// For a program that is no elevated administrator's, neither the engine's
// CommandInterp nor the console's thread reads a line of the console.
TEST(DeveloperConsole, RefusedForANonAdministrator) {
    ConsoleTokens tokens;
    ASSERT_TRUE(tokens.filtered && tokens.limited);
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    PipeConsole console;
    console.Type("set x 5\nexit\n");
    for (HANDLE token : {tokens.filtered.get(), tokens.limited.get()}) {
        ConsoleToken refused(token);
        EXPECT_EQ(
            Eval(engine, "CommandInterp \"qv>\""),
            std::make_pair(static_cast<int>(TCL_ERROR),
                           std::string("CommandInterp: the console opens only in a program elevated as an "
                                       "administrator.")));
        EXPECT_FALSE(RunConsoleLoop(engine, "qv>"));
        EXPECT_FALSE(StartDeveloperConsole(engine, harness.App().GetProductName()));
    }
    EXPECT_EQ(console.Output(), "");
    EXPECT_FALSE(engine.Evaluated("set x 5"));
}

// Pumps as the program's own loop does, each message through the windows'
// PreTranslateMessage first (a key another program posted included), until `done`
// (bounded).
bool PumpAsTheProgram(const std::function<bool()>& done) {
    for (const DWORD start = GetTickCount(); !done();) {
        if (GetTickCount() - start > 30000) return done();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (CWnd::WalkPreTranslateTree(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// F9 in the main window, typed or posted by any program: refused with a notice
// and a log line for a program that is no elevated administrator's, the
// console for one that is.
TEST(DeveloperConsole, F9OpensItOnlyForAnElevatedAdministrator) {
    ConsoleTokens tokens;
    ASSERT_TRUE(tokens.own && tokens.filtered);
    if (!IsElevatedAdministrator(tokens.own.get())) GTEST_SKIP() << "the test process does not run elevated";
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    PipeConsole console;
    auto notices = [&] {
        std::vector<std::string> texts;
        for (const auto& request : harness.SkinMessages()) texts.push_back(request.text);
        return texts;
    };
    harness.RunMainWindow([&](CMainDlg& main) {
        {
            ConsoleToken refused(tokens.filtered.get());
            main.PostMessage(WM_KEYDOWN, VK_F9, 0);
            ASSERT_TRUE(PumpAsTheProgram([&] { return !notices().empty(); }));
            EXPECT_NE(notices()[0].find("runs as an administrator"), std::string::npos) << notices()[0];
            // A second posted key after the notice: refused again.
            main.PostMessage(WM_KEYDOWN, VK_F9, 0);
            ASSERT_TRUE(PumpAsTheProgram([&] { return notices().size() == 2; }));
            EXPECT_EQ(console.Output(), "");
        }
        {
            ConsoleToken elevated(tokens.own.get());
            main.PostMessage(WM_KEYDOWN, VK_F9, 0);
            ASSERT_TRUE(PumpAsTheProgram([&] { return console.Output() == "Quellivarno>"; }));
            console.Type("set y 7\nexit\n");
            ASSERT_TRUE(PumpAsTheProgram([&] { return engine.Evaluated("set y 7"); }));
        }
        main.EndDialog(0);
    });
    EXPECT_EQ(notices().size(), 2u);
    EXPECT_TRUE(harness.Log().HasPart("The developer console was not opened"));
}

// Any other key or message another program posts or sends to the main window opens no
// console, elevated or not: only F9 that comes through the program's own loop does,
// and only in an elevated administrator's program. Each round ends with a posted F9,
// whose outcome shows that the messages before it were handled.
TEST(DeveloperConsole, NoOtherMessageOpensIt) {
    ConsoleTokens tokens;
    ASSERT_TRUE(tokens.own && tokens.filtered);
    if (!IsElevatedAdministrator(tokens.own.get())) GTEST_SKIP() << "the test process does not run elevated";
    AppHarness harness;
    harness.UseRecordingEngine();
    PipeConsole console;
    auto notices = [&] { return harness.SkinMessages().size(); };
    harness.RunMainWindow([&](CMainDlg& main) {
        struct Message {
            const char* what;
            UINT message;
            WPARAM wParam;
            LPARAM lParam;
        };
        const Message messages[] = {
            {"F9 as a system key", WM_SYSKEYDOWN, VK_F9, 0},
            {"F9 let go", WM_KEYUP, VK_F9, 0},
            {"F9 as a character", WM_CHAR, VK_F9, 0},
            {"F9 as a system character", WM_SYSCHAR, VK_F9, 0},
            {"F9 as a hot key", WM_HOTKEY, 1, MAKELPARAM(0, VK_F9)},
            {"F9 through the tray's message", qv::app::kTrayIconMessage, qv::app::kTrayIconId, WM_KEYDOWN},
            {"a command of no control", WM_COMMAND, MAKEWPARAM(0x7FFF, 0), 0},
        };
        for (HANDLE token : {tokens.filtered.get(), tokens.own.get()}) {
            ConsoleToken chosen(token);
            const bool elevated = token == tokens.own.get();
            for (const Message& m : messages) {
                main.PostMessage(m.message, m.wParam, m.lParam);
                main.SendMessage(m.message, m.wParam, m.lParam);
            }
            // F9 sent straight to the window skips the program's loop: nothing opens.
            main.SendMessage(WM_KEYDOWN, VK_F9, 0);
            EXPECT_EQ(console.Output(), "") << (elevated ? "elevated" : "filtered");
            const std::size_t before = notices();
            main.PostMessage(WM_KEYDOWN, VK_F9, 0);
            if (elevated) {
                ASSERT_TRUE(PumpAsTheProgram([&] { return console.Output() == "Quellivarno>"; }));
                console.Type("exit\n");
            } else {
                ASSERT_TRUE(PumpAsTheProgram([&] { return notices() == before + 1; }));
                EXPECT_EQ(console.Output(), "");
            }
        }
        main.EndDialog(0);
    });
    EXPECT_EQ(harness.SkinMessages().size(), 1u);
}

// --- folder variables ---

TEST(FolderVariables, TrailingBackslashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Users\\me\\Temp\\", "C:\\Users\\me\\Temp"},
        {"C:\\Users\\me\\Temp", "C:\\Users\\me\\Temp"},
        {"C:\\", "C:\\"},
        {"\\", "\\"},
        {"\\\\server\\share\\tmp\\", "\\\\server\\share\\tmp"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(WithoutTrailingBackslash(path), expected) << path;
    const std::string temp = UserTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(temp.back(), '\\');
    EXPECT_NE(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The order the engine receives them, then the log lines of the read-back.
TEST(FolderVariables, PushedInOrderAndLogged) {
    const struct {
        OsFamily family;
        std::vector<std::string> order;
    } families[] = {
        {OsFamily::NT,
         {"DirUserCookies", "DirSystem", "DirProgramFiles", "DirUserAppData", "DirUserProfile",
          "DirUserDesktop", "DirCommonDesktop", "MiscUserSID", "DirWindows", "DirCleanerAppData",
          "DirUserTemp", "DirUserStartMenu", "DirCommonProfile"}},
        {OsFamily::Win9x,
         {"DirUserCookies", "DirSystem", "DirProgramFiles", "DirUserAppData", "DirUserProfile",
          "DirUserDesktop", "DirCommonDesktop", "MiscUserSID", "DirWindows", "DirCleanerAppData",
          "DirUserTemp", "DirUserStartMenu", "DirCommonProfile"}},
    };
    for (const auto& family : families) {
        SetOsFamilyOverride(family.family);
        AppHarness harness(false);
        RecordingEngine& engine = harness.UseRecordingEngine();
        engine.ClearScripts();
        harness.App().PushFolderVariables();
        EXPECT_EQ(engine.OptionsSet(), family.order);
        EXPECT_EQ(engine.Option("DirCleanerAppData"), harness.App().GetDataFolder());
        EXPECT_EQ(engine.Option("DirUserTemp"), UserTempFolder());
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        if (family.family == OsFamily::Win9x) {
            EXPECT_EQ(engine.Option("MiscUserSID"), GetCurrentUserName());
            EXPECT_EQ(engine.Option("DirUserProfile"), windows);
            EXPECT_EQ(engine.Option("DirCommonProfile"), windows);
        } else {
            EXPECT_EQ(engine.Option("MiscUserSID"), GetCurrentUserSid());
        }
        int at = 0;
        for (const FolderLogLine& line : FolderLogLines()) {
            const std::string text = StringFormat(line.format, engine.Option(line.name).c_str());
            at = harness.Log().Find(text, at);
            EXPECT_GE(at, 0) << text;
        }
    }
    SetOsFamilyOverride(OsFamily::Detect);
}

// The program in a folder whose name Tcl would read as script: every folder
// variable reaches the engine library byte for byte.
TEST(FolderVariables, ReachTheEngineByteForByte) {
    AppHarness harness(false);
    const std::string folder = harness.MakeFolder("a$b[c]");
    ASSERT_TRUE(CopyFileA((AppHarness::BinFolder() + "\\Dunmareler.dll").c_str(),
                          (folder + "\\Dunmareler.dll").c_str(), FALSE));
    ASSERT_TRUE(harness.UseEngineFrom(folder));
    harness.App().SetDataFolder(folder + "\\Data {x} \"y\"");
    harness.App().PushFolderVariables();
    qv::bridge::IKYR& engine = *harness.App().GetEngine();
    for (const FolderVariable& variable : CollectFolderVariables(harness.App().GetDataFolder())) {
        EXPECT_EQ(engine.GetOptionString(variable.name), variable.value) << variable.name;
    }
    EXPECT_EQ(engine.GetOptionString("DirCleanerAppData"), folder + "\\Data {x} \"y\"");
    harness.App().SetEngine(nullptr);
}

}  // namespace
}  // namespace qv::app
