#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Handle.h"
#include "engine/repair/quarantine/FileQuarantine.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv::engine;
using namespace qv::engine::test;

// Each row: the file, the line looked for and its replacement; what the file becomes,
// the index in the record, and (restoring at once) the original back byte for byte.
TEST_F(QuarantineTest, LineInFileQuarantineAndRestoreInPlace) {
    struct Case {
        const char* text;
        const char* search;
        const char* replace;
        const char* after;
        int index;
    };
    const Case cases[] = {
        {"a\r\n\r\nbad\r\nc\r\n", "BAD", "", "a\r\n\r\nc\r\n", 2},  // empty lines keep their place
        {"a\nb\nbad", "bad", "", "a\nb", 2},                        // last line without line end
        {"bad\n\n", "bad", "", "\n", 0},
        {"a\r\n\r\nb", "b", "", "a\r\n\r\n", 2},  // the empty line before keeps its end
        {"\nb", "b", "", "\n", 1},
        {"a\n\n\nb", "B", "", "a\n\n\n", 3},
        {"[boot]\r\nshell=Bad.exe\r\nx=1\r\n", "shell=bad.exe", "shell=Explorer.exe",
         "[boot]\r\nshell=Explorer.exe\r\nx=1\r\n", 1},
        {"x\n127.0.0.1 a|b\n", "127.0.0.1 A|B", "", "x\n", 1},  // a bar in the line
    };
    for (const Case& c : cases) {
        RemoveTree(package_);
        number_ = 0;
        const std::string path = user_ + "\\settings.ini";
        WriteAll(path, c.text);
        ASSERT_TRUE(QuarantineLineInFile(*store_, path, c.search, c.replace, 0)) << c.text;
        EXPECT_EQ(ReadAll(path), c.after);
        const std::string line = TextFileLines::Parse(c.text).Line(static_cast<size_t>(c.index));
        const std::string record = "lineinfile|0|" + path + "|" + std::to_string(c.index) + "|" + line;
        EXPECT_EQ(ReadAll(Record(0)), record);
        EXPECT_TRUE(log_.Has("\t Line In File item: Path: " + path + " SearchValue " + c.search));

        FireFoxCookieFiles cookies;
        QuarantineRestorer restorer(quarantine_, cookies, &log_);
        EXPECT_TRUE(restorer.RestoreLine(Item(0), path, std::to_string(c.index), line));
        EXPECT_EQ(ReadAll(path), c.text);
    }
}

TEST_F(QuarantineTest, ReplacedLineComesBackInPlaceOfItsReplacementAfterTheFileChanged) {
    const std::string path = user_ + "\\system.ini";
    WriteAll(path, "[boot]\r\nshell=bad.exe\r\n");
    ASSERT_TRUE(QuarantineLineInFile(*store_, path, "shell=bad.exe", "shell=explorer.exe", 0));
    WriteAll(path, "; edited\r\n[boot]\r\nshell=explorer.exe\r\n");

    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    EXPECT_TRUE(restorer.RestoreLine(Item(0), path, "1", "shell=bad.exe"));
    EXPECT_EQ(ReadAll(path), "; edited\r\n[boot]\r\nshell=bad.exe\r\n");
}

TEST_F(QuarantineTest, LineRestoreBeyondTheEndAppends) {
    const std::string path = user_ + "\\hosts";
    WriteAll(path, "a\r\nb\r\nbad\r\n");
    ASSERT_TRUE(QuarantineLineInFile(*store_, path, "bad", "", 0));
    WriteAll(path, "a\r\n");
    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    EXPECT_TRUE(restorer.RestoreLine(Item(0), path, "2", "bad"));
    EXPECT_EQ(ReadAll(path), "a\r\nbad\r\n");
}

TEST_F(QuarantineTest, LineQuarantineThatFindsOrDoesNothing) {
    const std::string path = user_ + "\\hosts";
    WriteAll(path, "a\r\nbad line\r\n");

    EXPECT_FALSE(QuarantineLineInFile(*store_, path, "bad", "", 0));  // whole lines only
    EXPECT_FALSE(QuarantineLineInFile(*store_, user_ + "\\none.txt", "bad", "", 0));
    EXPECT_FALSE(PathExists(package_));

    qv::FileHandle exclusive(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(QuarantineLineInFile(*store_, path, "bad line", "", 0));
    exclusive.reset();
    EXPECT_EQ(ReadAll(path), "a\r\nbad line\r\n");
    EXPECT_FALSE(PathExists(package_));

    // A file that can be read but not replaced keeps its line, and the item and record
    // go again.
    qv::FileHandle reader(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(QuarantineLineInFile(*store_, path, "bad line", "", 0));
    reader.reset();
    EXPECT_EQ(ReadAll(path), "a\r\nbad line\r\n");
    EXPECT_FALSE(PathExists(Item(0)));
    EXPECT_FALSE(PathExists(Record(0)));

    // With the delete flag the line is saved as an item without a record.
    EXPECT_TRUE(QuarantineLineInFile(*store_, path, "bad line", "", 1));
    EXPECT_EQ(ReadAll(path), "a\r\n");
    EXPECT_EQ(ReadAll(Item(0)), "bad line");
    EXPECT_FALSE(PathExists(Record(0)));
}

// Each line comes back with its own line end, in files that mix them and in a file of
// one line; every attribute of the file stays through both rewrites.
TEST_F(QuarantineTest, LinesComeBackWithTheirOwnLineEndsAndTheFileKeepsItsAttributes) {
    const struct {
        const char* text;
        const char* search;
    } cases[] = {
        {"a\r\nbad\nc\r\n", "bad"},  // mixed line ends
        {"a\nb\r\nbad", "bad"},      // the last line, without one
        {"bad", "bad"},              // the only line, without one
        {"bad\n", "bad"},
        {"bad\r\n", "bad"},
        {"x\r\nbad|1\r\n\r\n", "bad|1"},
    };
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    for (const auto& c : cases) {
        const std::string path = user_ + "\\file.ini";
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        WriteAll(path, c.text);
        SetFileAttributesA(path.c_str(), attributes);
        ASSERT_TRUE(QuarantineLineInFile(*store_, path, c.search, "", 0)) << c.text;
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & attributes, attributes) << c.text;
        const int n = number_.load();
        const long index = TextFileLines::Parse(c.text).FindNoCase(c.search);
        EXPECT_TRUE(restorer.RestoreLine(Item(n), path, std::to_string(index), c.search)) << c.text;
        EXPECT_EQ(ReadAll(path), c.text);
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & attributes, attributes) << c.text;
    }
}

// Lines of several files taken in one quarantine run come back, in every order they
// can be restored in, each to its own place: every file byte for byte.
TEST_F(QuarantineTest, LinesRestoredInEveryOrderComeBackByteForByte) {
    struct Taking {
        const char* file;
        const char* search;
    };
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files;
        std::vector<Taking> steps;
    } cases[] = {
        {"two hosts-file lines and duplicates",
         {{"hosts", "127.0.0.1 localhost\r\n127.0.0.1 bad.one\r\n::1 localhost\r\n127.0.0.1 bad.two\r\n"},
          {"dup.txt", "a\r\ndup\r\nb\r\ndup\r\nc\r\n"}},
         {{"hosts", "127.0.0.1 bad.one"},
          {"dup.txt", "dup"},
          {"hosts", "127.0.0.1 bad.two"},
          {"dup.txt", "dup"}}},
        {"last lines without a line end, mixed ends",
         {{"tail.ini", "x\r\ny\nz"}, {"head.ini", "bad\nkeep\r\nbad"}},
         {{"tail.ini", "z"}, {"head.ini", "bad"}, {"tail.ini", "y"}, {"head.ini", "bad"}}},
    };
    FireFoxCookieFiles cookies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> order(c.steps.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        do {
            std::string named;
            for (size_t i : order) named += std::to_string(i);
            SCOPED_TRACE("order " + named);
            RemoveTree(package_);
            number_ = 0;
            for (const auto& [name, text] : c.files) WriteAll(user_ + "\\" + name, text);
            for (const Taking& step : c.steps)
                ASSERT_TRUE(QuarantineLineInFile(*store_, user_ + "\\" + step.file, step.search, "", 0));
            QuarantineRestorer restorer(quarantine_, cookies, &log_);
            for (size_t n : order) {
                qv::QuarantineRecord record;
                ASSERT_TRUE(qv::ParseQuarantineRecord(ReadAll(Record(static_cast<int>(n))), record));
                EXPECT_TRUE(restorer.RestoreLine(Item(static_cast<int>(n)), record.location,
                                                 std::to_string(record.lineIndex), record.lineText));
            }
            for (const auto& [name, text] : c.files) EXPECT_EQ(ReadAll(user_ + "\\" + name), text) << name;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Lines of one file taken by two or three packages, one after the other, go back to
// their own places in every order of restores, byte for byte: whichever package
// took the lines around them, and with empty lines, CRLF and no final line end.
TEST_F(QuarantineTest, LinesTakenBySeveralPackagesComeBackInEveryOrder) {
    struct Taking {
        int package;
        const char* search;
    };
    const struct {
        const char* what;
        std::string text;
        std::vector<Taking> steps;
    } cases[] = {
        {"a later package takes the line before", "a\nb\nc\n", {{0, "b"}, {1, "a"}}},
        {"a later package takes the line after", "a\nb\nc\n", {{0, "b"}, {1, "c"}}},
        {"three packages, CRLF", "1\r\n2\r\n3\r\n4\r\n5\r\n", {{0, "3"}, {1, "1"}, {2, "4"}, {1, "5"}}},
        {"empty lines and no final line end", "a\r\n\r\nb\r\n\r\nc", {{0, "c"}, {1, "b"}, {2, "a"}}},
        {"an empty line before a last line", "a\r\n\r\nb", {{0, "b"}, {1, "a"}}},
        {"duplicates across packages", "dup\nx\ndup\ny\ndup", {{0, "dup"}, {1, "dup"}, {2, "dup"}}},
        {"mixed line ends", "a\r\nb\nc\r\nd", {{1, "d"}, {0, "b"}, {2, "c"}}},
    };
    FireFoxCookieFiles cookies;
    const std::string path = user_ + "\\hosts";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> order(c.steps.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        do {
            std::string named;
            for (size_t i : order) named += std::to_string(i);
            SCOPED_TRACE("order " + named);
            RemoveTree(quarantine_);
            WriteAll(path, c.text);
            // One store per package, each with its own numbers, as separate quarantine runs.
            std::vector<std::string> items;
            std::vector<qv::QuarantineRecord> records;
            {
                std::atomic<int> numbers[3] = {0, 0, 0};
                std::vector<std::unique_ptr<QuarantineStore>> stores;
                for (int p = 0; p < 3; ++p)
                    stores.push_back(std::make_unique<QuarantineStore>(
                        quarantine_ + "\\13-12-2026-10-00-0" + std::to_string(p), numbers[p], &log_));
                for (const Taking& step : c.steps) {
                    QuarantineStore& store = *stores[static_cast<size_t>(step.package)];
                    ASSERT_TRUE(QuarantineLineInFile(store, path, step.search, "", 0)) << step.search;
                    const int n = store.CurrentNumber();
                    items.push_back(store.ItemPath(n));
                    qv::QuarantineRecord record;
                    ASSERT_TRUE(qv::ParseQuarantineRecord(ReadAll(store.RecordPath(n)), record));
                    records.push_back(record);
                }
            }
            QuarantineRestorer restorer(quarantine_, cookies, &log_);
            for (size_t n : order)
                EXPECT_TRUE(restorer.RestoreLine(items[n], records[n].location,
                                                 std::to_string(records[n].lineIndex), records[n].lineText));
            EXPECT_EQ(ReadAll(path), c.text);
            EXPECT_EQ(log_.All().find("can no longer be known"), std::string::npos);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A package made before the order of takes was kept took a line after another
// package's line that has been put back since: its place can no longer be known,
// and the restore says so (the line goes back by its line number).
TEST_F(QuarantineTest, ALinePlaceThatCanNoLongerBeKnownIsSaid) {
    const std::string path = user_ + "\\hosts";
    WriteAll(path, "a\nb\nc\n");
    std::atomic<int> first{0}, second{0};
    std::string items[2];
    {
        QuarantineStore older(quarantine_ + "\\01-01-2020-10-00-00", first, &log_);
        ASSERT_TRUE(QuarantineLineInFile(older, path, "b", "", 0));
        items[0] = older.ItemPath(0);
        QuarantineStore newer(quarantine_ + "\\02-01-2020-10-00-00", second, &log_);
        ASSERT_TRUE(QuarantineLineInFile(newer, path, "a", "", 0));
        items[1] = newer.ItemPath(0);
    }
    // Both as packages of an earlier version wrote them: no order of takes.
    for (const std::string& item : items) {
        const std::string originPath = item.substr(0, item.size() - 4) + ".qor";
        qv::QuarantineOrigin origin;
        ASSERT_TRUE(qv::ParseQuarantineOrigin(ReadAll(originPath), origin));
        origin.takenSequence = 0;
        origin.absentLines.clear();
        WriteAll(originPath, qv::FormatQuarantineOrigin(origin));
    }
    FireFoxCookieFiles cookies;
    QuarantineRestorer restorer(quarantine_, cookies, &log_);
    // b's place is sure (the line taken after it is still out); then a's is not.
    EXPECT_TRUE(restorer.RestoreLine(items[0], path, "1", "b"));
    EXPECT_EQ(ReadAll(path), "b\nc\n");
    EXPECT_EQ(log_.All().find("can no longer be known"), std::string::npos);
    EXPECT_TRUE(restorer.RestoreLine(items[1], path, "0", "a"));
    EXPECT_EQ(ReadAll(path), "a\nb\nc\n");
    EXPECT_NE(log_.All().find("can no longer be known"), std::string::npos);
}

// A line put back before later packages take lines of the same file: their places
// count it as in the file again, whatever order their own lines go back in.
TEST_F(QuarantineTest, LinesTakenAfterARestoreComeBackToTheirPlaces) {
    const std::string path = user_ + "\\hosts";
    const std::string text = "a\r\nb\r\nc\r\nd";
    for (const bool laterFirst : {true, false}) {
        SCOPED_TRACE(laterFirst ? "the last taken first" : "the first taken first");
        RemoveTree(quarantine_);
        WriteAll(path, text);
        std::atomic<int> numbers[3] = {0, 0, 0};
        std::string items[3];
        std::vector<std::unique_ptr<QuarantineStore>> stores;
        for (int p = 0; p < 3; ++p)
            stores.push_back(std::make_unique<QuarantineStore>(
                quarantine_ + "\\14-12-2026-10-00-0" + std::to_string(p), numbers[p], &log_));
        FireFoxCookieFiles cookies;
        ASSERT_TRUE(QuarantineLineInFile(*stores[0], path, "b", "", 0));
        items[0] = stores[0]->ItemPath(0);
        {
            QuarantineRestorer restorer(quarantine_, cookies, &log_);
            ASSERT_TRUE(restorer.RestoreLine(items[0], path, "1", "b"));
        }
        ASSERT_EQ(ReadAll(path), text);
        ASSERT_TRUE(QuarantineLineInFile(*stores[1], path, "a", "", 0));
        items[1] = stores[1]->ItemPath(0);
        ASSERT_TRUE(QuarantineLineInFile(*stores[2], path, "d", "", 0));
        items[2] = stores[2]->ItemPath(0);
        EXPECT_EQ(ReadAll(path), "b\r\nc");
        stores.clear();
        QuarantineRestorer restorer(quarantine_, cookies, &log_);
        const std::pair<int, const char*> lines[] = {{1, "a"}, {2, "d"}};
        for (int step = 0; step < 2; ++step) {
            const auto& [n, line] = lines[laterFirst ? 1 - step : step];
            EXPECT_TRUE(restorer.RestoreLine(items[n], path, n == 1 ? "0" : "2", line));
        }
        EXPECT_EQ(ReadAll(path), text);
        EXPECT_EQ(log_.All().find("can no longer be known"), std::string::npos);
    }
}
