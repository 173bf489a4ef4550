// The files the program keeps between runs, under Wine: saved results through
// the result list and back (a hostile file never reaches Tcl, a failed save
// keeps the old file), the ignore list through the real engine, and the purge
// of old logs as a table.
#include "app/SavedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "app/LogAnalysis.h"
#include "app/MainDlg.h"
#include "app/MainWindowServices.h"
#include "app/saved/SavedResultsFile.h"
#include "app/testing/AppHarness.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/FileIo.h"
#include "common/Handle.h"

namespace qv::app {
namespace {

using testing::AppHarness;

std::string ReadAll(const std::string& path) {
    std::string text;
    if (ReadTextFile(path, text, 64u << 20) != ERROR_SUCCESS) return "<missing>";
    return text;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    ASSERT_EQ(WriteFileReplacing(path, bytes.data(), bytes.size()), static_cast<DWORD>(ERROR_SUCCESS))
        << path;
}

// The saved-results file of `text`, sealed as the program seals it.
std::string Sealed(const std::string& text) {
    std::vector<unsigned char> file;
    EXPECT_TRUE(savedresults::SealSavedResults(text, file));
    return std::string(file.begin(), file.end());
}

// The engine library in process, from a scratch copy beside the data folder.
bool UseRealEngine(AppHarness& harness) {
    const std::string folder = harness.MakeFolder("program");
    if (!CopyFileA((AppHarness::BinFolder() + "\\Dunmareler.dll").c_str(),
                   (folder + "\\Dunmareler.dll").c_str(), FALSE))
        return false;
    return harness.UseEngineFrom(folder);
}

// The saved results put back into the result list, as the main window does at
// its start; the number read.
size_t Reload(CQuellivarnoApp& app) {
    const std::vector<ScanResult> results = LoadScanResults(app.GetDataFolder(), app.GetLog());
    app.ClearResults();
    for (const ScanResult& result : results) app.AddResult(result, true);
    return results.size();
}

std::vector<ScanResult> TrickyResults() {
    return {
        {"QuarantineFile \"C:\\\\a \\\"b\\\"\";", "SPY-1", "adware", "Bad \"One\" [x] $y", "C:\\a \"b\"", 2},
        {"QuarantineFile \"C:\\\\x}\";", "SPY-2", "spyware", "brace {open", "C:\\x}", 2},
        {"QuarantineCookie \"c:\\\\cookies\\\\me@t.txt\";", "CK-3", "tracking cookie", "new\nline \xE9\xFF",
         "c:\\cookies\\me@t.txt", 1},
    };
}

// --- saved scan results ---

TEST(SavedResults, RoundTripThroughTheResultList) {
    AppHarness harness;
    harness.UseRecordingEngine();
    CQuellivarnoApp& app = harness.App();
    CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
    for (const ScanResult& result : TrickyResults()) app.AddResult(result, false);
    ASSERT_EQ(SaveScanResults(app.CopyResults(), app.GetDataFolder(), app.GetLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(harness.Log().Has("Saving scan results..."));
    app.ResetThreatLevel();
    app.ClearResults();

    EXPECT_EQ(Reload(app), 3u);
    const std::vector<ScanResult> back = app.CopyResults();
    const std::vector<ScanResult> expected = TrickyResults();
    ASSERT_EQ(back.size(), expected.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].removal, expected[i].removal) << i;
        EXPECT_EQ(back[i].definitionId, expected[i].definitionId) << i;
        EXPECT_EQ(back[i].category, expected[i].category) << i;
        EXPECT_EQ(back[i].threatName, expected[i].threatName) << i;
        EXPECT_EQ(back[i].location, expected[i].location) << i;
        EXPECT_EQ(back[i].threatLevel, expected[i].threatLevel) << i;
    }
    EXPECT_EQ(app.GetThreatLevel(), 2);
    EXPECT_TRUE(app.TakeLiveRows().empty());  // restored results wait for no live list
    EXPECT_TRUE(harness.Log().Has("Loading Scan Results..."));
}

// An empty list writes nothing: the earlier scan's file stays.
TEST(SavedResults, AnEmptyListKeepsTheEarlierFile) {
    AppHarness harness;
    CQuellivarnoApp& app = harness.App();
    CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
    WriteAll(SavedResultsPath(app.GetDataFolder()), "earlier");
    EXPECT_EQ(SaveScanResults(app.CopyResults(), app.GetDataFolder(), app.GetLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ReadAll(SavedResultsPath(app.GetDataFolder())), "earlier");
}

// A save whose temporary file cannot be made fails and leaves the old file whole.
TEST(SavedResults, ABlockedTemporaryNameKeepsTheOldFile) {
    AppHarness harness;
    harness.UseRecordingEngine();
    CQuellivarnoApp& app = harness.App();
    CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
    app.AddResult(TrickyResults()[0], false);
    ASSERT_EQ(SaveScanResults(app.CopyResults(), app.GetDataFolder(), app.GetLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::string old = ReadAll(SavedResultsPath(app.GetDataFolder()));

    // The temporary file's name (common/FileIo.h) is taken by a folder.
    const std::string temporary = SavedResultsPath(app.GetDataFolder()) + ".tmp" +
                                  std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetCurrentThreadId());
    ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr));
    app.AddResult(TrickyResults()[1], false);
    EXPECT_NE(SaveScanResults(app.CopyResults(), app.GetDataFolder(), app.GetLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ReadAll(SavedResultsPath(app.GetDataFolder())), old);
    RemoveDirectoryA(temporary.c_str());

    app.ClearResults();
    EXPECT_EQ(Reload(app), 1u);
}

// A planted file: only the good records load, and no word of it reaches Tcl,
// although the real engine (with a "Sentinel" command) is right there.
TEST(SavedResults, AHostileFileNeverRunsAnything) {
    AppHarness harness;
    ASSERT_TRUE(UseRealEngine(harness));
    CQuellivarnoApp& app = harness.App();
    static std::atomic<int> sentinelCalls{0};
    sentinelCalls = 0;
    auto sentinel = [](ClientData, Tcl_Interp*, int, const char*[]) -> int {
        ++sentinelCalls;
        return TCL_OK;
    };
    ASSERT_EQ(app.GetEngine()->RegisterCommand("Sentinel", sentinel, nullptr), 1);
    ASSERT_EQ(app.GetEngine()->Eval("Sentinel"), TCL_OK);  // the command is live
    ASSERT_EQ(sentinelCalls.load(), 1);
    sentinelCalls = 0;

    CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
    WriteAll(SavedResultsPath(app.GetDataFolder()),
             Sealed("FoundResult \"A\" {QuarantineFile \"a\";} \"c\" \"n [Sentinel]\" \"L1\" \"2\" 1;\r\n"
                    "[Sentinel]\r\n"
                    "Sentinel;\r\n"
                    "FoundResult \"B\" {QuarantineFile \"x\"; Sentinel} \"c\" \"n\" \"L2\" \"2\" 1;\r\n"
                    "FoundResult \"C\" \"QuarantineFile \\\"c\\\";\" \"c\" \"\\$n\" \"L3\" \"2\" 1;\r\n"));
    EXPECT_EQ(Reload(app), 1u);
    EXPECT_EQ(sentinelCalls.load(), 0);
    const std::vector<ScanResult> loaded = app.CopyResults();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].location, "L3");
    EXPECT_EQ(loaded[0].threatName, "$n");
    for (int line = 1; line <= 4; ++line)
        EXPECT_TRUE(harness.Log().HasPart("Saved result on line " + std::to_string(line) + " skipped"))
            << line;
    app.SetEngine(nullptr);
}

// Missing, empty, undecipherable or oversized: no results and no crash.
TEST(SavedResults, DamagedFilesLoadNothing) {
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"noise", std::string(4096, '\x5A')},
        {"plain text", "FoundResult A {QuarantineFile a} c n L 2 1;"},  // "deciphered" into noise
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        AppHarness harness;
        harness.UseRecordingEngine();
        CQuellivarnoApp& app = harness.App();
        app.AddResult(TrickyResults()[0], true);
        CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
        WriteAll(SavedResultsPath(app.GetDataFolder()), bytes);
        EXPECT_TRUE(LoadScanResults(app.GetDataFolder(), app.GetLog()).empty());
    }
    AppHarness harness;
    CreateDirectoryA((harness.App().GetDataFolder() + "\\Settings").c_str(), nullptr);
    std::ofstream big(SavedResultsPath(harness.App().GetDataFolder()), std::ios::binary);
    big.seekp(static_cast<std::streamoff>(savedresults::kMaxSavedResultsLength));
    big.put('x');
    big.close();
    EXPECT_TRUE(LoadScanResults(harness.App().GetDataFolder(), harness.App().GetLog()).empty());
    EXPECT_TRUE(harness.Log().HasPart("could not be read"));
}

// --- hostile texts: a bounded log, the window shown ---

// `line` over and over, as much as fits in `size` bytes with the file's NUL.
std::string Repeated(const std::string& line, size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() < size) text += line;
    return text;
}

// Millions of refused lines cost a log line each no more: the first few are
// listed, then one line counts the rest, so the log stays a few lines long (each
// line is a write to the disk) whatever the size of the file; the same for the
// saved results and for a clean script.
TEST(SavedResults, RefusedLinesAreLoggedWithABound) {
    const struct {
        const char* what;
        std::string line;
    } texts[] = {
        {"open braces", "{\n"},
        {"command substitution", "FoundResult A {QuarantineFile a;} c [x] L 2 1;\r\n"},
    };
    const size_t sizes[] = {1u << 20, 16u << 20, savedresults::kMaxSavedResultsLength};
    for (const auto& text : texts) {
        for (const size_t size : sizes) {
            const std::string hostile = Repeated(text.line, size);
            const size_t refused = hostile.size() / text.line.size();
            const std::string file = Sealed(hostile);
            for (const bool cleanScript : {false, true}) {
                SCOPED_TRACE(std::string(text.what) + ", " + std::to_string(size >> 20) + " MiB" +
                             (cleanScript ? ", cs.ref" : ", saved results"));
                AppHarness harness;
                const std::string folder = harness.App().GetDataFolder();
                CreateDirectoryA((folder + "\\Settings").c_str(), nullptr);
                const size_t before = harness.Log().Lines().size();
                size_t read = 0;
                if (cleanScript) {
                    WriteAll(folder + "\\" + kCleanScriptName, file);
                    const CleanScriptReading reading = ReadCleanScript(folder, harness.App().GetLog());
                    EXPECT_TRUE(reading.read);
                    read = reading.results.size();
                } else {
                    WriteAll(SavedResultsPath(folder), file);
                    read = LoadScanResults(folder, harness.App().GetLog()).size();
                }
                EXPECT_EQ(read, 0u);
                std::vector<std::string> lines = harness.Log().Lines();
                lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
                size_t bytes = 0, listed = 0;
                for (const std::string& line : lines) {
                    bytes += line.size();
                    if (line.find("skipped:") != std::string::npos) ++listed;
                }
                EXPECT_EQ(listed, savedresults::kListedRefusals);
                EXPECT_LE(lines.size(), savedresults::kListedRefusals + 3);
                EXPECT_LT(bytes, 4096u);
                ASSERT_FALSE(lines.empty());
                EXPECT_NE(
                    lines.back().find(std::to_string(refused - savedresults::kListedRefusals) + " more"),
                    std::string::npos)
                    << lines.back();
            }
        }
    }
}

// The saved results are read off the window's thread: the main window shows at
// once whatever the file holds, and the results come into the list when read.
TEST(SavedResults, TheMainWindowShowsWhileTheSavedResultsAreRead) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.UseProgramServices();
    CQuellivarnoApp& app = harness.App();
    CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
    const std::string good = savedresults::FormatSavedResults({TrickyResults()[0]});
    WriteAll(SavedResultsPath(app.GetDataFolder()),
             Sealed(good + Repeated("{\n", savedresults::kMaxSavedResultsLength - good.size())));
    bool shown = false, arrived = false;
    const INT_PTR result = harness.RunMainWindow([&](CMainDlg& main) {
        shown = main.GetSafeHwnd() && main.IsWindowVisible();
        arrived = qv::testing::PumpUntil([&] { return app.GetResultCount() == 1u; }, 60000);
        AppHarness::Screenshot(main, "app_main_window_hostile_saved_results");
        main.EndDialog(3);
    });
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(arrived);
    ASSERT_EQ(app.CopyResults().size(), 1u);
    EXPECT_EQ(app.CopyResults()[0].location, TrickyResults()[0].location);
    EXPECT_LE(harness.Log().Lines().size(), 200u);
}

// --- the ignore list ---

std::vector<std::string> EngineIgnoreItems(qv::bridge::IKYR& engine) {
    std::vector<std::string> items;
    const int count = engine.EvalInt("GetNumberIgnoreItems;");
    for (int i = 0; i < count; ++i)
        items.push_back(engine.EvalString(("GetIgnoreItem " + std::to_string(i) + ";").c_str()));
    return items;
}

void AddIgnoreItem(qv::bridge::IKYR& engine, const std::string& item) {
    const char* words[] = {"IgnoreItem", item.c_str()};
    ASSERT_EQ(engine.Eval(qv::bridge::BuildQuotedCommand(2, words).c_str()), TCL_OK) << item;
}

TEST(IgnoreList, ItemsRoundTripThroughTheRealEngine) {
    AppHarness harness;
    ASSERT_TRUE(UseRealEngine(harness));
    CQuellivarnoApp& app = harness.App();
    qv::bridge::IKYR& engine = *app.GetEngine();
    CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
    const std::vector<std::string> items = {
        "adware|Cost $x|C:\\Program Files\\$x\\a.exe", "spyware|\"Quoted\" name|C:\\a \"b\"\\c.dll",
        "adware|[exec calc]|C:\\[exec calc]\\x",       "worm|Share|\\\\server\\share\\\\x\\",
        "cookie|{brace|C:\\cookies\\}x \xE9",
    };
    for (const std::string& item : items) AddIgnoreItem(engine, item);
    ASSERT_EQ(SaveIgnoreList(*app.GetEngine(), app.GetDataFolder(), app.GetLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::string expectedFile;
    for (const std::string& item : items) expectedFile += item + "\r\n";
    EXPECT_EQ(ReadAll(IgnoreListPath(app.GetDataFolder())), expectedFile);

    ASSERT_EQ(engine.Eval("ClearIgnoreItems;"), TCL_OK);
    EXPECT_EQ(LoadIgnoreList(*app.GetEngine(), app.GetDataFolder(), app.GetLog()), items.size());
    EXPECT_EQ(EngineIgnoreItems(engine), items);
    EXPECT_TRUE(harness.Log().Has("Loading ignore items..."));

    // The list is added to, not replaced.
    EXPECT_EQ(LoadIgnoreList(*app.GetEngine(), app.GetDataFolder(), app.GetLog()), items.size());
    EXPECT_EQ(EngineIgnoreItems(engine).size(), 2 * items.size());

    // Without items no file is left.
    ASSERT_EQ(engine.Eval("ClearIgnoreItems;"), TCL_OK);
    ASSERT_EQ(SaveIgnoreList(*app.GetEngine(), app.GetDataFolder(), app.GetLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetFileAttributesA(IgnoreListPath(app.GetDataFolder()).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(LoadIgnoreList(*app.GetEngine(), app.GetDataFolder(), app.GetLog()), 0u);
    app.SetEngine(nullptr);
}

// An engine that fails to answer leaves the saved list as it was.
TEST(IgnoreList, AnEngineThatFailsKeepsTheSavedList) {
    AppHarness harness;
    testing::RecordingEngine& engine = harness.UseRecordingEngine();
    ASSERT_EQ(engine.Eval("proc GetNumberIgnoreItems {} { return 2 }; proc GetIgnoreItem {i} { error gone }"),
              TCL_OK);
    CQuellivarnoApp& app = harness.App();
    CreateDirectoryA((app.GetDataFolder() + "\\Settings").c_str(), nullptr);
    WriteAll(IgnoreListPath(app.GetDataFolder()), "kept\r\n");
    EXPECT_NE(SaveIgnoreList(*app.GetEngine(), app.GetDataFolder(), app.GetLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ReadAll(IgnoreListPath(app.GetDataFolder())), "kept\r\n");
}

// --- old log files ---

FILETIME At(unsigned long long seconds) {
    ULARGE_INTEGER value;
    value.QuadPart = seconds * 10000000ull;
    return FILETIME{value.LowPart, value.HighPart};
}

TEST(LogPurge, WhichEntriesGo) {
    constexpr unsigned long long now = 13400000000ull;  // seconds since 1601
    const struct {
        const char* name;
        DWORD attributes;
        long long age;  // seconds before now
        bool purged;
    } rows[] = {
        {"old.log", FILE_ATTRIBUTE_ARCHIVE, 36001, true},
        {"exact.log", FILE_ATTRIBUTE_ARCHIVE, 36000, false},
        {"young.log", FILE_ATTRIBUTE_NORMAL, 60, false},
        {"future.log", FILE_ATTRIBUTE_ARCHIVE, -3600, false},
        {"UPPER.LOG", FILE_ATTRIBUTE_ARCHIVE, 90000, true},
        {"a.logx", FILE_ATTRIBUTE_ARCHIVE, 90000, false},
        {"a.log.txt", FILE_ATTRIBUTE_ARCHIVE, 90000, false},
        {"folder.log", FILE_ATTRIBUTE_DIRECTORY, 90000, false},
        {"link.log", FILE_ATTRIBUTE_REPARSE_POINT, 90000, false},
        {"read-only.log", FILE_ATTRIBUTE_READONLY, 90000, true},
    };
    for (const auto& row : rows) {
        WIN32_FIND_DATAA entry{};
        strcpy(entry.cFileName, row.name);
        entry.dwFileAttributes = row.attributes;
        entry.ftCreationTime = At(static_cast<unsigned long long>(static_cast<long long>(now) - row.age));
        EXPECT_EQ(IsPurgeableLog(entry, At(now)), row.purged) << row.name;
    }
}

// Real files and folders of a log folder: the creation time is the file's own
// (Wine keeps no creation time that a test sets), so "now" is set per row.
TEST(LogPurge, DeletesOnlyOldLogFiles) {
    const struct {
        const char* name;
        bool folder;
        long long age;
        bool deleted;
    } rows[] = {
        {"2026 Jan 01 - 01_00_00 AM_000.log", false, 36001, true},
        {"exact.log", false, 36000, false},
        {"young.log", false, 35999, false},
        {"b.LOG", false, 99999, true},
        {"a.logx", false, 99999, false},  // the pattern "*.log" finds it by its short name
        {"dir.log", true, 99999, false},
        {"notes.txt", false, 99999, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        const std::string data = harness.App().GetDataFolder();
        const std::string log = harness.MakeFolder("data\\Log");
        const std::string path = log + "\\" + row.name;
        if (row.folder) {
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        } else {
            WriteAll(path, "log");
        }
        WIN32_FIND_DATAA entry;
        ASSERT_TRUE(qv::FindHandle(FindFirstFileA(path.c_str(), &entry)));
        ULARGE_INTEGER created;
        created.LowPart = entry.ftCreationTime.dwLowDateTime;
        created.HighPart = entry.ftCreationTime.dwHighDateTime;
        const unsigned long long seconds = created.QuadPart / 10000000ull;
        EXPECT_EQ(PurgeOldLogs(data, harness.App().GetLog(),
                               At(seconds + static_cast<unsigned long long>(row.age))),
                  row.deleted ? 1u : 0u);
        EXPECT_EQ(GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES, row.deleted);
    }
}

TEST(LogPurge, RefusesAFolderThatIsNotAFullPath) {
    AppHarness harness;
    const std::string log = harness.MakeFolder("data\\Log");
    WriteAll(log + "\\old.log", "log");
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(harness.App().GetDataFolder().c_str()));
    const FILETIME farFuture = At(20000000000ull);
    EXPECT_EQ(PurgeOldLogs("", harness.App().GetLog(), farFuture), 0u);
    EXPECT_EQ(PurgeOldLogs(".", harness.App().GetLog(), farFuture), 0u);
    SetCurrentDirectoryA(previous);
    EXPECT_NE(GetFileAttributesA((log + "\\old.log").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(PurgeOldLogs(harness.App().GetDataFolder(), harness.App().GetLog(), farFuture), 1u);
}

// The program's own service: the data folder's logs at the real time.
TEST(LogPurge, TheMainWindowServiceUsesTheDataFolder) {
    AppHarness harness;
    const std::string log = harness.MakeFolder("data\\Log");
    WriteAll(log + "\\fresh.log", "log");
    MainWindowServices services;
    services.PurgeOldLogs(harness.App().GetDataFolder(), harness.App().GetLog());
    EXPECT_NE(GetFileAttributesA((log + "\\fresh.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace qv::app
