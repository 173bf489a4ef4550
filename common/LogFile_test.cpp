#include "common/LogFile.h"

#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "common/Handle.h"
#include "common/ProductInfo.h"
#include "common/SystemInfo.h"
#include "common/testing/TestFolders.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FilesIn(const std::string& folder, const char* pattern = "*.log") {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    qv::FindHandle find(FindFirstFileA((folder + "\\" + pattern).c_str(), &found));
    if (!find) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(find.get(), &found));
    std::sort(names.begin(), names.end());
    return names;
}

using qv::testing::RemoveTree;

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A product of its own per test, so each test starts without a log folder.
class LogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        productName_ = std::string("QvLogTest-") + info->name() + "-" + std::to_string(GetCurrentProcessId());
        product_ = std::make_unique<CProductInfo>(productName_);
        productFolder_ = GetAppDataPath(productName_);
        RemoveTree(productFolder_);
        ASSERT_FALSE(Exists(productFolder_));
    }
    void TearDown() override { RemoveTree(productFolder_); }

    std::string LogFolder() const { return productFolder_ + "\\Log"; }
    std::string OnlyLogFile() const {
        std::vector<std::string> files = FilesIn(LogFolder());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : LogFolder() + "\\" + files[0];
    }

    std::string productName_;
    std::string productFolder_;
    std::unique_ptr<CProductInfo> product_;
};

const std::regex kStampedLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3}: (.*))");
const int kHeaderLines = 4;

std::string TextOf(const std::string& line) {
    std::smatch match;
    return std::regex_match(line, match, kStampedLine) ? match[1].str() : "<not a log line: " + line + ">";
}

}  // namespace

TEST_F(LogFileTest, TwoLogsInARowGetDifferentNamesInANewFolderChain) {
    auto first = std::make_unique<CLogFile>(product_.get(), true, true);
    auto second = std::make_unique<CLogFile>(product_.get(), true, true);
    EXPECT_TRUE(first->HasFile());
    EXPECT_TRUE(second->HasFile());
    EXPECT_EQ(first->GetLogFolder(), LogFolder());
    EXPECT_NE(first->GetFileName(), second->GetFileName());

    std::vector<std::string> files = FilesIn(LogFolder());
    ASSERT_EQ(files.size(), 2u);
    const std::regex name(
        R"(\d{4} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d - (0[1-9]|1[0-2])_\d\d_\d\d (AM|PM)_\d{3}\.log)");
    for (const std::string& file : files) EXPECT_TRUE(std::regex_match(file, name)) << file;
}

TEST_F(LogFileTest, HeaderNamesTheSystemAndTheUser) {
    {
        CLogFile log(product_.get(), false, true);
        log.Write("first line");
    }
    std::vector<std::string> lines = ReadLines(OnlyLogFile());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], GetWindowsDisplayName());
    EXPECT_EQ(lines[1], GetWindowsVersionString());
    EXPECT_EQ(lines[0].rfind("Microsoft Windows", 0), 0u);
    EXPECT_EQ(lines[2], "Username: " + GetCurrentUserName());
    EXPECT_FALSE(GetCurrentUserName().empty());
    std::vector<std::string> groups;
    ASSERT_TRUE(GetTokenGroupNames(groups));
    std::string expected = "In groups:";
    for (const std::string& group : groups) expected += " " + group;
    EXPECT_EQ(lines[3], expected);
    EXPECT_EQ(TextOf(lines[4]), "first line");
}

TEST_F(LogFileTest, OffThenOnClosesOneFileAndStartsAnother) {
    CLogFile log(product_.get(), true, true);
    log.Write("before");
    std::string firstName = log.GetFileName();
    log.EnableLogging(false);
    EXPECT_FALSE(log.IsEnabled());
    EXPECT_FALSE(log.HasFile());
    log.Write("while off");
    log.EnableLogging(true);
    log.Write("after");
    std::string secondName = log.GetFileName();
    ASSERT_NE(firstName, secondName);

    std::vector<std::string> first = ReadLines(firstName);
    ASSERT_EQ(first.size(), kHeaderLines + 5u);
    EXPECT_EQ(TextOf(first[4]), "before");
    EXPECT_EQ(TextOf(first[5]), "Disable Logging");
    EXPECT_EQ(TextOf(first[6]), "Finish Logging ");
    EXPECT_EQ(first[7], "");
    EXPECT_EQ(first[8], "");

    std::vector<std::string> second = ReadLines(secondName);
    ASSERT_EQ(second.size(), kHeaderLines + 2u);
    EXPECT_EQ(TextOf(second[4]), "Start Logging");
    EXPECT_EQ(TextOf(second[5]), "after");
}

TEST_F(LogFileTest, DestructorWritesTheClosingLine) {
    std::string name;
    {
        CLogFile log(product_.get(), false, true);
        name = log.GetFileName();
    }
    std::vector<std::string> lines = ReadLines(name);
    ASSERT_EQ(lines.size(), kHeaderLines + 3u);
    EXPECT_EQ(TextOf(lines[4]), "Finish Logging ");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "");
}

TEST_F(LogFileTest, ThreadsWriteWholeLines) {
    const int kThreads = 8, kLines = 1000;
    std::string name;
    {
        CLogFile log(product_.get(), true, true);
        name = log.GetFileName();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) LogMessage(&log, "thread %d line %d", t, i);
            });
        for (std::thread& thread : threads) thread.join();
    }
    std::vector<std::string> lines = ReadLines(name);
    ASSERT_EQ(lines.size(), kHeaderLines + kThreads * kLines + 3u);
    std::set<std::pair<int, int>> seen;
    const std::regex body(R"(thread (\d) line (\d+))");
    for (int i = kHeaderLines; i < kHeaderLines + kThreads * kLines; ++i) {
        std::smatch match;
        std::string text = TextOf(lines[i]);
        ASSERT_TRUE(std::regex_match(text, match, body)) << lines[i];
        seen.insert({std::stoi(match[1]), std::stoi(match[2])});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogFileTest, SwitchingOffWhileThreadsWriteLosesNoWholeLine) {
    CLogFile log(product_.get(), true, true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, &stop, t] {
            for (int i = 0; !stop; ++i) LogMessage(&log, "writer %d line %d", t, i);
        });
    for (int round = 0; round < 5; ++round) {
        log.EnableLogging(false);
        log.EnableLogging(true);
    }
    stop = true;
    for (std::thread& writer : writers) writer.join();
    log.EnableLogging(false);

    // Every file is a header, whole lines, and the closing lines.
    std::vector<std::string> files = FilesIn(LogFolder());
    EXPECT_EQ(files.size(), 6u);
    const std::regex body(R"(writer \d line \d+|Start Logging|Disable Logging|Finish Logging )");
    for (const std::string& file : files) {
        std::vector<std::string> lines = ReadLines(LogFolder() + "\\" + file);
        ASSERT_GE(lines.size(), kHeaderLines + 4u) << file;
        for (size_t i = kHeaderLines; i + 2 < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(TextOf(lines[i]), body)) << file << ": " << lines[i];
        EXPECT_EQ(TextOf(lines[lines.size() - 3]), "Finish Logging ") << file;
    }
}

TEST_F(LogFileTest, ShareFlagLetsOthersReadButNotWrite) {
    struct Case {
        bool share;
        bool othersMayWrite;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        CLogFile log(product_.get(), c.share, true);
        ASSERT_TRUE(log.HasFile());
        qv::FileHandle reader(CreateFileA(log.GetFileName().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
        EXPECT_TRUE(reader) << "share " << c.share;
        reader.reset();
        qv::FileHandle writer(CreateFileA(log.GetFileName().c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
        EXPECT_EQ(static_cast<bool>(writer), c.othersMayWrite) << "share " << c.share;
    }
}

TEST_F(LogFileTest, OpenPlacesRelativeNamesInTheExecutableFolder) {
    const std::string relative = "qvlog-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string absolute = productFolder_ + "\\deep\\er\\abs.txt";
    struct Case {
        std::string given;
        std::string expectedPath;
    };
    for (const Case& c : {Case{relative, GetExeFolder() + "\\" + relative}, Case{absolute, absolute}}) {
        {
            CLogFile log(product_.get(), false, false);
            ASSERT_TRUE(log.Open(c.given, false)) << c.given;
            EXPECT_EQ(log.GetFileName(), c.given);
            log.EnableLogging(false);
        }
        EXPECT_TRUE(Exists(c.expectedPath)) << c.expectedPath;
        DeleteFileA(c.expectedPath.c_str());
    }
}

TEST_F(LogFileTest, DisabledAndFileLessLogsWriteNothing) {
    CLogFile disabled(product_.get(), true, false);
    EXPECT_FALSE(disabled.IsEnabled());
    disabled.Write("nothing");
    EXPECT_FALSE(Exists(productFolder_));

    CLogFile fileLess;
    EXPECT_TRUE(fileLess.IsEnabled());
    EXPECT_FALSE(fileLess.HasFile());
    fileLess.Write("nothing");
    LogMessage(&fileLess, "%s", "nothing");
    LogMessage(nullptr, "%s", "nothing");
    EXPECT_FALSE(Exists(productFolder_));
}

// The rows of the process's console down to the cursor, trailing spaces removed, and
// its height; false when the process has no console that can be read.
bool ReadConsoleRows(std::vector<std::string>& rows, int& height) {
    qv::FileHandle console(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
    if (!console) return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    bool ok = GetConsoleScreenBufferInfo(console.get(), &info);
    if (ok) {
        height = info.dwSize.Y;
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            std::vector<char> row(info.dwSize.X);
            DWORD read = 0;
            ReadConsoleOutputCharacterA(console.get(), row.data(), info.dwSize.X, COORD{0, y}, &read);
            std::string text(row.data(), read);
            text.erase(text.find_last_not_of(' ') + 1);
            rows.push_back(text);
        }
    }
    return ok;
}

// Wine constraint "no console for redirected streams": a process whose standard streams
// are pipes (as under ctest) gets no console it can open, so the echo stays on standard
// output. The test checks the echo where it lands: in the console's rows when there is a
// console, else in the redirected standard output.
TEST_F(LogFileTest, ConsoleEchoShowsTheTextWithoutTimeStamp) {
    fflush(stdout);
    fflush(stderr);
    const int savedOut = _dup(1), savedErr = _dup(2);
    const std::string captured = GetAppDataPath(productName_ + "-echo.txt");
    qv::CFile capture(fopen(captured.c_str(), "w"));
    ASSERT_TRUE(capture);
    _dup2(_fileno(capture.get()), 1);

    std::vector<std::string> rows;
    int height = 0;
    bool hadConsole = false;
    {
        CLogFile log(product_.get(), false, true);
        log.EnableConsole(true);
        log.Write("echoed line");
        fflush(stdout);
        hadConsole = ReadConsoleRows(rows, height);
        log.EnableConsole(false);
    }
    fflush(stdout);
    _dup2(savedOut, 1);
    _dup2(savedErr, 2);
    _close(savedOut);
    _close(savedErr);
    capture.reset();

    if (hadConsole) {
        EXPECT_EQ(height, 500);
        EXPECT_NE(std::find(rows.begin(), rows.end(), "echoed line"), rows.end());
    } else {
        EXPECT_EQ(ReadLines(captured), std::vector<std::string>{"echoed line"});
    }
    DeleteFileA(captured.c_str());
}

TEST_F(LogFileTest, OnWindows9xTheLogLivesBesideTheProgram) {
    SetOsFamilyOverride(OsFamily::Win9x);
    std::string name, folder;
    {
        CLogFile log(product_.get(), false, true);
        name = log.GetFileName();
        folder = log.GetLogFolder();
    }
    SetOsFamilyOverride(OsFamily::Detect);
    EXPECT_EQ(folder, GetExeFolder() + "\\Log");
    EXPECT_EQ(name.rfind(folder + "\\", 0), 0u) << name;
    std::vector<std::string> lines = ReadLines(name);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "In groups:");
    DeleteFileA(name.c_str());
    RemoveDirectoryA(folder.c_str());  // only when no other log lies there
}

TEST_F(LogFileTest, MakeDirectoryChainCreatesFoldersButNotTheFile) {
    std::string path = productFolder_ + "\\a\\b\\c\\file.log";
    MakeDirectoryChain(path);
    EXPECT_TRUE(Exists(productFolder_ + "\\a\\b\\c"));
    EXPECT_FALSE(Exists(path));
}
