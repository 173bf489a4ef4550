// The byte-pattern commands and the deep scan, driven as the database script drives
// them, on an engine object of their own over a folder tree in the temporary folder.
// Findings are recorded by a FoundResult command in the interpreter.
#include "engine/scan/deep/DeepScanCommands.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/Handle.h"
#include "common/MD5Checksum.h"
#include "common/testing/TestFolders.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/EngineCommand.h"
#include "engine/scan/PatternDatabase.h"
#include "engine/scan/PatternEngine.h"
#include "engine/scan/TestImage.h"
#include "engine/scan/deep/CheckPipeline.h"
#include "engine/scan/session/ScanCommands.h"
#include "engine/scan/session/WinFile.h"

namespace qv::engine {
namespace {

// The 68 bytes of the anti-virus test file, split so this program is not one.
const std::string kTestFile =
    std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI") + "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

std::string Hex(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

struct Finding {
    std::string id, removal, category, threat, item, level;
};

class DeepScan : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
        root_ = std::string(temp) + "QvDeepScan" + std::to_string(GetCurrentProcessId());
        qv::testing::RemoveTree(root_);
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
        engine_ = CreateEngine(nullptr);
        ASSERT_NE(nullptr, engine_);
        engine_->vars.DirCleanerAppData = root_ + "\\AppData";
        engine_->vars.DirWindows = "?:\\nowhere";  // a system drive that does not exist
        interp_ = Tcl_CreateInterp();
        Tcl_CreateCommand(interp_, "FoundResult", &Record, &found_, nullptr);
        Command("byte", EngineCommandProcedure("byte"));
        Command("bytescan", EngineCommandProcedure("bytescan"));
        Command("PostDbScan", EngineCommandProcedure("PostDbScan"));
        Command("PostLoadDatabase", EngineCommandProcedure("PostLoadDatabase"));
        Command("scancat", EngineCommandProcedure("scancat"));
    }
    void TearDown() override {
        if (interp_) Tcl_DeleteInterp(interp_);
        if (engine_) DestroyEngine(engine_);
        qv::testing::RemoveTree(root_);
    }
    void Command(const char* name, Tcl_CmdProc* proc) {
        Tcl_CreateCommand(interp_, name, proc, engine_, nullptr);
    }
    static int Record(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
        if (argc != 7) return TCL_ERROR;
        static_cast<std::vector<Finding>*>(data)->push_back(
            {argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]});
        return TCL_OK;
    }
    int Eval(const std::string& script) {
        return Tcl_EvalEx(interp_, script.c_str(), static_cast<int>(script.size()), 0);
    }
    std::string Result() const { return Tcl_GetStringResult(interp_); }
    std::string Ok(const std::string& script) {
        EXPECT_EQ(TCL_OK, Eval(script)) << script << ": " << Result();
        return Result();
    }
    void Context(const char* category, const char* name, std::uint32_t level) {
        engine_->scan.currentCategory = category;
        engine_->scan.currentThreatName = name;
        engine_->scan.currentThreatLevel = level;
    }
    // Loads byte definitions as a database load does.
    void Load(const std::string& definitions) {
        engine_->scan.byteDefinitionText.clear();
        Ok(definitions);
        EXPECT_EQ("1", Ok("PostLoadDatabase"));
    }
    std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }
    std::string Folder(const std::string& relative) const {
        CreateDirectoryA(Path(relative).c_str(), nullptr);
        return Path(relative);
    }
    std::string File(const std::string& relative, const std::string& content) const {
        std::ofstream(Path(relative), std::ios::binary) << content;
        return Path(relative);
    }
    // A file of `size` bytes: an executable image or zeros, with `plant` at 0x1000.
    std::string SizedFile(const std::string& relative, std::size_t size, bool executable,
                          const std::string& plant) const {
        std::vector<unsigned char> data(size, 0);
        if (executable) {
            const std::vector<unsigned char> image =
                qv::scan::testing::MakeLoadableTestImage(qv::scan::testing::TestImageSpec());
            std::copy(image.begin(), image.begin() + std::min(image.size(), size), data.begin());
        }
        if (size >= 0x1000 + plant.size()) std::copy(plant.begin(), plant.end(), data.begin() + 0x1000);
        std::ofstream(Path(relative), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return Path(relative);
    }
    std::vector<Finding> Take() {
        std::vector<Finding> taken;
        taken.swap(found_);
        return taken;
    }
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (const Finding& f : Take()) items.push_back(f.item);
        std::sort(items.begin(), items.end());
        return items;
    }
    std::string Lower(std::string text) const {
        CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
        return text;
    }
    std::string CurrentItem() const { return engine_->vars.StatsCurrentItem; }

    std::string root_;
    _DunmarelEngine* engine_ = nullptr;
    Tcl_Interp* interp_ = nullptr;
    std::vector<Finding> found_;
};

// A marker planted in the test files: plain bytes, found anywhere.
const std::string kMarker = "Quellivarno deep scan marker";

TEST_F(DeepScan, WrongWordCountsAnswerTheUsageText) {
    const struct {
        const char* script;
        const char* usage;
    } cases[] = {
        {"byte a b c", "Should be: byte {defid} {target} {offset} {pattern}"},
        {"byte a b c d e", "Should be: byte {defid} {target} {offset} {pattern}"},
        {"bytescan", "Should be: bytescan {filePath}"},
        {"PostDbScan x", "Should be: DeepScan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TCL_ERROR, Eval(c.script)) << c.script;
        EXPECT_EQ(c.usage, Result()) << c.script;
    }
    EXPECT_TRUE(engine_->scan.byteDefinitionText.empty());
}

TEST_F(DeepScan, ByteWritesOneRecordWithTheContextAndNoFieldCanShift) {
    Context("test: file", "Name:with\ncolon", 3);
    EXPECT_EQ("1", Ok("byte DEF-1 1 EP+0 4D5A"));
    EXPECT_EQ(
        qv::scan::FormatByteDefinition("Name:with\ncolon", "1", "EP+0", "4D5A", "test: file", "DEF-1", 3),
        engine_->scan.byteDefinitionText);
    EXPECT_EQ("1", Ok("PostLoadDatabase"));
    ASSERT_TRUE(engine_->scan.patterns);
    const auto& records = engine_->scan.patterns->Database().Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Name:with\ncolon", records[0].name);
    EXPECT_EQ("test: file", records[0].category);
    EXPECT_EQ("DEF-1", records[0].defid);
    EXPECT_EQ("3", records[0].level);
}

TEST_F(DeepScan, BytescanReportsTheTestFileUnlessIgnored) {
    Context("test file", "EICAR-Test-File", 1);
    Load("byte EICAR-BYTES 0 0 " + Hex(kTestFile));
    const std::string sample = File("sample.com", kTestFile);
    EXPECT_EQ("1", Ok("bytescan {" + sample + "}"));
    std::vector<Finding> found = Take();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("EICAR-BYTES", found[0].id);
    EXPECT_EQ("test file", found[0].category);
    EXPECT_EQ("EICAR-Test-File", found[0].threat);
    EXPECT_EQ(sample, found[0].item);
    EXPECT_EQ("1", found[0].level);
    EXPECT_EQ(1, engine_->vars.StatsInfectedFiles.load());

    // The pattern must start at offset 0; elsewhere, or in a missing file, nothing.
    EXPECT_EQ("0", Ok("bytescan {" + File("later.com", " " + kTestFile) + "}"));
    EXPECT_EQ("0", Ok("bytescan {" + Path("missing.com") + "}"));
    // Found but ignored: answered, not reported, not counted.
    engine_->scan.ignoreList.push_back("test file|EICAR-Test-File|" + sample);
    EXPECT_EQ("1", Ok("bytescan {" + sample + "}"));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(1, engine_->vars.StatsInfectedFiles.load());
}

TEST_F(DeepScan, WithoutByteDefinitionsNothingIsFound) {
    Load("");
    EXPECT_FALSE(engine_->scan.patterns);
    EXPECT_EQ("0", Ok("bytescan {" + File("sample.com", kTestFile) + "}"));
    // A record whose pattern cannot be read is set aside; the others load.
    Load("byte BAD 0 * 4D5A(4D|5; byte GOOD 0 0 " + Hex(kTestFile));
    EXPECT_EQ("1", Ok("bytescan {" + Path("sample.com") + "}"));
    ASSERT_EQ(1u, found_.size());
    EXPECT_EQ("GOOD", Take()[0].id);
}

TEST_F(DeepScan, SizeAndTypeDecideWhichFilesAreChecked) {
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    const std::string folder = Folder("Sizes");
    engine_->scan.selectedFolders = {folder};
    const std::string lower = Lower(folder) + "\\";
    const struct {
        const char* name;
        std::size_t size;
        bool executable;
        bool plain;  // checked without the deep scan option
        bool deep;   // checked with it
    } cases[] = {
        {"exe5120.exe", 5120, true, false, true},
        {"exe5121.exe", 5121, true, true, true},
        {"exe5242880.exe", 5242880, true, true, true},
        {"exe5242881.exe", 5242881, true, false, true},
        {"data6000.bin", 6000, false, false, true},
        {"data20971520.bin", 20971520, false, false, true},
        {"data20971521.bin", 20971521, false, false, false},
    };
    for (const auto& c : cases) SizedFile("Sizes\\" + std::string(c.name), c.size, c.executable, kMarker);
    for (const bool deep : {false, true}) {
        engine_->vars.OptDeepScan = deep ? 1 : 0;
        EXPECT_EQ("1", Ok("PostDbScan"));
        std::vector<std::string> expected;
        for (const auto& c : cases)
            if (deep ? c.deep : c.plain) expected.push_back(lower + c.name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, Items()) << "deep scan option " << deep;
    }
}

TEST_F(DeepScan, ADigestMatchIsReportedOnceAndAnEmptyFileIsChecked) {
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    const std::string content = kMarker + " and a digest";
    Md5Definition digest{"digests", "Digested", "MD5-1",
                         CMD5Checksum::DigestBuffer(content.data(), content.size()), 3};
    Md5Definition empty{"digests", "Empty", "MD5-EMPTY", CMD5Checksum::DigestBuffer("", 0), 1};
    engine_->scan.md5Definitions[digest.digest] = digest;
    engine_->scan.md5Definitions[empty.digest] = empty;
    const std::string folder = Folder("Digest");
    File("Digest\\both.bin", content);
    File("Digest\\empty.bin", "");
    File("Digest\\marker.bin", kMarker);
    engine_->scan.selectedFolders = {folder};
    engine_->vars.OptDeepScan = 1;
    EXPECT_EQ("1", Ok("PostDbScan"));
    std::vector<Finding> found = Take();
    std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.item < b.item; });
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ("MD5-1", found[0].id);  // both.bin: the digest, not also the pattern
    EXPECT_EQ("MD5-EMPTY", found[1].id);
    EXPECT_EQ("MARK", found[2].id);
    EXPECT_EQ(3, engine_->vars.StatsInfectedFiles.load());

    // The digest matches but the path is ignored: the pattern check, ignored too, says nothing.
    engine_->scan.ignoreList.push_back("x|y|" + Lower(folder) + "\\both.bin");
    File("Digest\\empty.bin", "x");
    Ok("PostDbScan");
    found = Take();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("MARK", found[0].id);
}

TEST_F(DeepScan, TheWalkBuildsLowerCasedPathsAndPassesOverSkippedEntries) {
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    engine_->vars.OptDeepScan = 1;
    Folder("Data");
    Folder("Data\\Sub");
    Folder("Data\\Upper");
    Folder("AppData");
    Folder("AppData\\QUARANTINE");
    File("Data\\Setup.EXE", kMarker);
    File("Data\\desktop.ini", kMarker);
    File("Data\\Upper\\Desktop.ini", kMarker);
    File("Data\\Sub\\deep.bin", kMarker);
    File("AppData\\QUARANTINE\\kept.bin", kMarker);
    const std::string data = Lower(Path("Data")) + "\\";
    const std::string appData = Lower(Path("AppData")) + "\\";
    const std::vector<std::string> expected = {data + "Setup.EXE", data + "sub\\deep.bin",
                                               data + "upper\\Desktop.ini"};
    // With or without a trailing backslash, in any case: the same walk.
    for (const std::string& selected : {Path("Data"), Path("Data") + "\\ "}) {
        engine_->scan.selectedFolders = {selected};
        EXPECT_EQ("1", Ok("PostDbScan"));
        EXPECT_EQ(expected, Items()) << selected;
    }
    // The whole tree: the quarantine store is not entered; a root inside it is walked.
    engine_->scan.selectedFolders = {root_};
    Ok("PostDbScan");
    EXPECT_EQ(3u, Items().size());
    engine_->scan.selectedFolders = {Path("AppData\\Quarantine")};
    Ok("PostDbScan");
    EXPECT_EQ(std::vector<std::string>{appData + "quarantine\\kept.bin"}, Items());
    EXPECT_EQ("(Deep Scan) " + appData + "quarantine\\kept.bin", CurrentItem());
}

// Names the ANSI file functions cannot take as they are: each file is found, and
// reported by a name those functions reach it by again.
TEST_F(DeepScan, NamesTheAnsiPathCannotCarryAreReportedByANameThatReachesThem) {
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    engine_->vars.OptDeepScan = 1;
    const std::wstring top = L"\\\\?\\" + Wide(root_) + L"\\Hidden";
    ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
    // A chain of folders that brings the path of the file at its end to 319 characters.
    std::wstring deep = top;
    const std::wstring leaf = L"\\deepest.bin";
    while (deep.size() - 4 + 1 + 60 + leaf.size() < 319) {
        deep += L"\\" + std::wstring(60, L'd');
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    deep += L"\\" + std::wstring(319 - (deep.size() - 4) - leaf.size() - 1, L'e');
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((top + L"\\folder.").c_str(), nullptr));
    const std::wstring names[] = {
        L"trailing dot.",
        L"trailing space ",
        L"\u0432\u0438\u0440\u0443\u0441.exe",  // Cyrillic, outside the ANSI code page
        std::wstring(240, L'n') + L".exe",      // a 244-character name
        deep.substr(top.size() + 1) + leaf,     // a 319-character path
        L"folder.\\inside.bin",                 // below a folder whose name ends in a dot
    };
    ASSERT_EQ(319u, (top + L"\\" + names[4]).size() - 4);
    for (const std::wstring& name : names) {
        const FileHandle file(
            CreateFileW((top + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file) << names[&name - names];
        DWORD written = 0;
        WriteFile(file.get(), kMarker.data(), static_cast<DWORD>(kMarker.size()), &written, nullptr);
    }
    engine_->scan.selectedFolders = {Path("Hidden")};
    EXPECT_EQ("1", Ok("PostDbScan"));
    const std::vector<std::string> items = Items();
    EXPECT_EQ(std::size(names), items.size());
    for (const std::string& item : items) {
        // The ANSI functions open the reported name, and it is the file the scan read.
        const FileHandle file(
            CreateFileA(item.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file) << item;
        std::string content(kMarker.size() + 1, '\0');
        DWORD read = 0;
        ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
        content.resize(read);
        EXPECT_EQ(kMarker, content) << item;
    }
    qv::testing::RemoveTreeW(top);
}

TEST_F(DeepScan, ReportsComeInTheOrderOfTheWalkWhateverTheFileSizes) {
    // Several files are checked at a time; large ones finish after the small ones
    // behind them, and still their reports come first.
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    engine_->vars.OptDeepScan = 1;
    Folder("Order");
    std::vector<std::string> expected;
    for (int i = 0; i < 24; ++i) {
        const std::string folder = i % 8 == 7 ? "Order\\Below" + std::to_string(i) : "Order";
        if (folder != "Order") Folder(folder);
        const std::string name = folder + "\\f" + std::to_string(10 + i) + ".bin";
        SizedFile(name, i % 3 == 0 ? 6 * 1024 * 1024 : 0x1000 + kMarker.size(), false, kMarker);
    }
    // The walk's order: each folder's entries as the search lists them, a folder's
    // contents where the folder comes.
    std::function<void(const std::string&)> list = [&](const std::string& folder) {
        WIN32_FIND_DATAA entry;
        const FindHandle find(FindFirstFileA((folder + "\\*").c_str(), &entry));
        ASSERT_TRUE(find);
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                list(folder + "\\" + name);
            else
                expected.push_back(Lower(folder) + "\\" + name);
        } while (FindNextFileA(find.get(), &entry));
    };
    list(Path("Order"));
    engine_->scan.selectedFolders = {Path("Order")};
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ("1", Ok("PostDbScan"));
        std::vector<std::string> reported;
        for (const Finding& f : Take()) reported.push_back(f.item);
        EXPECT_EQ(expected, reported) << "run " << run;
    }
    EXPECT_EQ(3 * 24, engine_->vars.StatsInfectedFiles.load());
}

TEST_F(DeepScan, RootsComeFromTheOptionsOrTheSelectedFolders) {
    // No option, no folder: only the log lines and the current item.
    EXPECT_EQ("1", Ok("PostDbScan"));
    EXPECT_EQ("Listing files...", CurrentItem());
    EXPECT_TRUE(engine_->scan.deepScanRoots.empty());
    // The scheduled deep scan takes the system drive, appended each time.
    engine_->vars.OptDeepScanScheduleScan = 1;
    engine_->vars.OptScheduleScan = 1;
    Ok("PostDbScan");
    Ok("PostDbScan");
    EXPECT_EQ((std::vector<std::string>{"?:\\", "?:\\"}), engine_->scan.deepScanRoots);
    // Selected folders replace them, whatever the options (all drives included).
    engine_->vars.OptDeepScan = 1;
    engine_->vars.OptAllDrives = 1;
    engine_->scan.selectedFolders = {Folder("One"), Folder("Two")};
    Ok("PostDbScan");
    EXPECT_EQ(engine_->scan.selectedFolders, engine_->scan.deepScanRoots);
}

TEST_F(DeepScan, EntriesAreCountedAndAStopEndsTheWalk) {
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    engine_->vars.OptDeepScan = 1;
    Folder("Count");
    Folder("Count\\Below");
    File("Count\\a.bin", kMarker);
    File("Count\\Below\\b.bin", kMarker);
    File("Count\\Below\\c.bin", "c");
    engine_->scan.selectedFolders = {Path("Count")};
    Ok("PostDbScan");
    // The root's two entries twice (listing and walk), the two below once.
    EXPECT_EQ(6, engine_->vars.StatsTotalScanned.load());
    EXPECT_EQ(2u, Take().size());

    engine_->vars.StatsTotalScanned = 0;
    engine_->scan.stopRequested = 1;
    engine_->scan.selectedFolders = {Path("Count"), Path("Count\\Below")};
    EXPECT_EQ("1", Ok("PostDbScan"));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(4, engine_->vars.StatsTotalScanned.load());  // each pass of each root ends at its first entry
}

TEST_F(DeepScan, AStopAtAReportEndsTheReports) {
    // Several files are in flight when the first report asks for a stop: none of
    // them is reported after it.
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    engine_->vars.OptDeepScan = 1;
    Folder("Stop");
    for (int i = 0; i < 40; ++i) File("Stop\\f" + std::to_string(i) + ".bin", kMarker);
    struct Stopper {
        std::vector<Finding>* found;
        _DunmarelEngine* engine;
    } stopper{&found_, engine_};
    Tcl_CreateCommand(
        interp_, "FoundResult",
        [](ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
            auto* s = static_cast<Stopper*>(data);
            s->engine->scan.stopRequested = 1;
            return Record(s->found, interp, argc, argv);
        },
        &stopper, nullptr);
    engine_->scan.selectedFolders = {Path("Stop")};
    EXPECT_EQ("1", Ok("PostDbScan"));
    EXPECT_EQ(1u, Take().size());
}

TEST_F(DeepScan, FilesThatNeverEndEndTheScanByThemselves) {
    // A file another thread keeps writing, and, where the fixture made them, links to
    // devices that never end and a pipe (listed as empty files): the scan ends, reads
    // the growing file as far as it was listed, and passes the devices over, even
    // with a definition for an empty file's digest.
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    Md5Definition empty{"digests", "Empty", "MD5-EMPTY", CMD5Checksum::DigestBuffer("", 0), 1};
    engine_->scan.md5Definitions[empty.digest] = empty;
    engine_->vars.OptDeepScan = 1;
    const std::string folder = Folder("Endless");
    File("Endless\\marker.bin", kMarker);
    File("Endless\\empty.bin", "");
    const std::string growing = Path("Endless\\growing.bin");
    FileHandle writer(CreateFileA(growing.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(writer);
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(writer.get(), kMarker.data(), static_cast<DWORD>(kMarker.size()), &written, nullptr));
    std::atomic<bool> scanned{false};
    std::thread grow([&] {
        const std::string block(64 * 1024, 'g');
        DWORD n = 0;
        // Up to 16 MiB, so that the file is a candidate whenever the walk lists it.
        for (int i = 0; i < 256 && !scanned; ++i)
            WriteFile(writer.get(), block.data(), static_cast<DWORD>(block.size()), &n, nullptr);
    });
    const std::string devices = qv::testing::EndlessFilesFolder();
    engine_->scan.selectedFolders = {folder};
    if (!devices.empty()) engine_->scan.selectedFolders.push_back(devices);
    EXPECT_EQ("1", Ok("PostDbScan"));
    scanned = true;
    grow.join();
    std::vector<Finding> found = Take();
    std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.item < b.item; });
    const std::string lower = Lower(folder) + "\\";
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(lower + "empty.bin", found[0].item);
    EXPECT_EQ("MD5-EMPTY", found[0].id);
    EXPECT_EQ(lower + "growing.bin", found[1].item);
    EXPECT_EQ(lower + "marker.bin", found[2].item);
    // The devices are not read by bytescan either: it says why in the log.
    if (devices.empty())
        GTEST_SKIP()
            << "constraint: no links to devices (the ctest fixture deep_scan_endless_files makes them)";
    EXPECT_EQ("0", Ok("bytescan {" + devices + "\\zero}"));
}

TEST_F(DeepScan, AStopEndsTheCheckOfALargeFileInItsMiddle) {
    // Set before the check, or while the worker reads: the check ends at its next
    // read and the file is passed over, unreported.
    Context("test", "Marker", 2);
    Load("byte MARK 0 * " + Hex(kMarker));
    const std::string large = SizedFile("large.bin", 20 * 1024 * 1024, false, kMarker);
    std::atomic<int> stop{1};
    qv::scan::ScanContext context;
    context.SetStopFlag(&stop);
    const CheckPipeline::Job job{large, Wide("\\\\?\\" + large), 20 * 1024 * 1024, false};
    const CheckPipeline::Outcome stopped = CheckPipeline::Check(engine_->scan.patterns.get(), job, context);
    EXPECT_FALSE(stopped.checked);
    EXPECT_TRUE(context.Stopped());
    EXPECT_EQ(-1, stopped.pattern);
    // Without the stop, the same check finds the marker.
    stop = 0;
    const CheckPipeline::Outcome checked = CheckPipeline::Check(engine_->scan.patterns.get(), job, context);
    EXPECT_TRUE(checked.checked);
    EXPECT_EQ(0, checked.pattern);
    EXPECT_EQ(32u, checked.digest.size());
}

TEST_F(DeepScan, AWindowsFileReadsSeeksAndReportsItsErrors) {
    const std::string path = File("file.bin", "0123456789");
    auto file = OpenWinFile(path);
    EXPECT_EQ(path, file->Name());
    EXPECT_EQ(10u, file->Size());
    char buffer[16] = {};
    EXPECT_EQ(4u, file->Read(buffer, 4));
    EXPECT_EQ("0123", std::string(buffer, 4));
    EXPECT_EQ(4u, file->Position());
    EXPECT_EQ(7u, file->Seek(-3, 2));
    EXPECT_EQ(3u, file->Read(buffer, 16));
    EXPECT_FALSE(file->AtEnd());
    EXPECT_EQ(0u, file->Read(buffer, 16));
    EXPECT_TRUE(file->AtEnd());
    EXPECT_EQ(2u, file->Seek(2, 0));
    EXPECT_FALSE(file->AtEnd());
    EXPECT_EQ(5u, file->Seek(3, 1));
    EXPECT_EQ(0u, file->Read(buffer, 0));
    EXPECT_THROW(file->Seek(-100, 0), std::runtime_error);
    EXPECT_TRUE(file->AtEnd());
    EXPECT_THROW(file->Write("x", 1), std::runtime_error);  // opened for reading
    try {
        OpenWinFile(Path("missing.bin"));
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("unable to open or create the file specified", error.what());
    }
}

}  // namespace
}  // namespace qv::engine
