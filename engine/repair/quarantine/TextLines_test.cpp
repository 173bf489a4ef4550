#include "engine/repair/quarantine/TextLines.h"

#include <gtest/gtest.h>

using namespace qv::engine;

TEST(TextFileLines, SplitsAtLineFeedsAndKeepsEveryByte) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\n\nb", {"a", "", "", "b"}},
        {"\r\n", {""}},
        {"a\rb\n", {"a\rb"}},  // a carriage return inside a line is text
        {"a\r\nb\nc\r", {"a", "b", "c\r"}},
    };
    for (const Case& c : cases) {
        const TextFileLines lines = TextFileLines::Parse(c.text);
        EXPECT_EQ(lines.Texts(), c.lines) << c.text;
        EXPECT_EQ(lines.Serialize(), c.text);
    }
}

// Removing a line and inserting what was removed at its index gives back the same
// bytes, for every line of every file of the table: mixed line ends and a file's only
// line included.
TEST(TextFileLines, RemoveThenInsertAtTheSameIndexRestoresTheFile) {
    const char* files[] = {"a\r\nb\r\nc", "a\r\nb\r\nc\r\n", "a\nb\nc\n", "a\n\nb\n\n", "only",
                           "only\r\n",    "only\n",          "\n\n\n",    "x\r\n\r\ny", "a\r\nb\nc",
                           "a\nb\r\nc\n", "a\nb\r\n",        "a\r\nb\n",  "x\ry\r\nz\r"};
    for (const char* text : files) {
        const size_t count = TextFileLines::Parse(text).Count();
        for (size_t i = 0; i < count; ++i) {
            TextFileLines lines = TextFileLines::Parse(text);
            const RemovedLine removed = lines.Remove(i);
            EXPECT_EQ(removed.text, TextFileLines::Parse(text).Line(i));
            EXPECT_EQ(lines.Count(), count - 1);
            lines.Insert(i, removed);
            EXPECT_EQ(lines.Serialize(), text) << "line " << i << " of " << text;
        }
    }
}

// Lines taken out one after another and put back newest first give the file back.
TEST(TextFileLines, SeveralRemovalsUndoneNewestFirst) {
    const std::string text = "dup\r\nkeep\ndup\r\nlast";
    TextFileLines lines = TextFileLines::Parse(text);
    std::vector<std::pair<size_t, RemovedLine>> removed;
    for (const char* line : {"dup", "last", "dup"}) {
        const long index = lines.FindNoCase(line);
        ASSERT_GE(index, 0) << line;
        removed.emplace_back(static_cast<size_t>(index), lines.Remove(static_cast<size_t>(index)));
    }
    EXPECT_EQ(lines.Serialize(), "keep");
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) lines.Insert(it->first, it->second);
    EXPECT_EQ(lines.Serialize(), text);
}

TEST(TextFileLines, EditsKeepTheFileLineEnds) {
    struct Case {
        const char* text;
        const char* operation;  // "r" remove, "i" insert, "p" replace
        size_t index;
        RemovedLine line;  // inserted, or expected from the removal
        const char* result;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "r", 0, {"a", "\r\n", ""}, "b\r\n"},
        {"a\nb", "r", 1, {"b", "", "\n"}, "a"},
        {"a", "r", 0, {"a", "", ""}, ""},
        {"a\r\n\r\nb\r\n", "r", 1, {"", "\r\n", ""}, "a\r\nb\r\n"},
        {"a\nb\n", "i", 9, {"c", "\r\n", ""}, "a\nb\nc\r\n"},  // beyond the end appends, with its own end
        {"a\nb", "i", 2, {"c", "", "\r\n"}, "a\nb\r\nc"},      // the last line gets back what it gave up
        {"a\nb", "i", 2, {"c", "\n", ""}, "a\nb\nc"},          // the file keeps ending without one
        {"a\r\nb", "i", 2, {"c", "", ""}, "a\r\nb\r\nc"},
        {"", "i", 0, {"c", "", ""}, "c"},
        {"", "i", 0, {"c", "\n", ""}, "c\n"},
        {"a\r\nb", "i", 0, {"c", "", ""}, "c\r\na\r\nb"},  // before others a line needs an end
        {"a\r\nb\r\n", "p", 1, {"B", "", ""}, "a\r\nB\r\n"},
    };
    for (const Case& c : cases) {
        TextFileLines lines = TextFileLines::Parse(c.text);
        if (c.operation[0] == 'r') {
            EXPECT_EQ(lines.Take(c.index), c.line) << c.text;
            EXPECT_EQ(lines.Remove(c.index), c.line) << c.text;
        }
        if (c.operation[0] == 'i') lines.Insert(c.index, c.line);
        if (c.operation[0] == 'p') lines.Replace(c.index, c.line.text);
        EXPECT_EQ(lines.Serialize(), c.result) << c.text << " " << c.operation << c.index;
    }
}

TEST(TextFileLines, FindsTheFirstWholeLineWithoutRegardToCase) {
    const TextFileLines lines = TextFileLines::Parse("one\r\nTWO\r\ntwo\r\ntwofold\r\n");
    EXPECT_EQ(lines.FindNoCase("two"), 1);
    EXPECT_EQ(lines.FindNoCase("wo"), -1);
    EXPECT_EQ(lines.FindNoCase(""), -1);
    EXPECT_EQ(TextFileLines::Parse("a\n\nb").FindNoCase(""), 1);
}

TEST(FireFoxCookieKey, IsNameAtDomainWithoutOneLeadingDot) {
    struct Case {
        const char* line;
        bool ok;
        const char* key;
    };
    const Case cases[] = {
        {".ads.example.com\tTRUE\t/\tFALSE\t1999999999\tid\tv", true, "id@ads.example.com"},
        {"ads.example.com\tFALSE\t/\tFALSE\t0\tuid\t", true, "uid@ads.example.com"},
        {"..two.com\tTRUE\t/\tFALSE\t0\tn\tv", true, "n@.two.com"},
        {"a\tb\tc\td\te", false, ""},
        {"# Netscape HTTP Cookie File", false, ""},
    };
    for (const Case& c : cases) {
        std::string key;
        EXPECT_EQ(FireFoxCookieKey(c.line, key), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(key, c.key);
        }
    }
}
