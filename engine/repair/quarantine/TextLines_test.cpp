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

// Removing a line and inserting it again at its index gives back the same bytes, for
// every line of every file of the table.
TEST(TextFileLines, RemoveThenInsertAtTheSameIndexRestoresTheFile) {
    const char* files[] = {"a\r\nb\r\nc", "a\r\nb\r\nc\r\n", "a\nb\nc\n", "a\n\nb\n\n",
                           "only",        "only\r\n",        "\n\n\n",    "x\r\n\r\ny"};
    for (const char* text : files) {
        const size_t count = TextFileLines::Parse(text).Count();
        for (size_t i = 0; i < count; ++i) {
            TextFileLines lines = TextFileLines::Parse(text);
            const std::string line = lines.Line(i);
            lines.Remove(i);
            EXPECT_EQ(lines.Count(), count - 1);
            lines.Insert(i, line);
            EXPECT_EQ(lines.Serialize(), text) << "line " << i << " of " << text;
        }
    }
}

TEST(TextFileLines, EditsKeepTheFileLineEnds) {
    struct Case {
        const char* text;
        const char* operation;  // "r" remove, "i" insert, "p" replace
        size_t index;
        const char* line;
        const char* result;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "r", 0, "", "b\r\n"},
        {"a\nb", "r", 1, "", "a"},
        {"a", "r", 0, "", ""},
        {"a\nb\n", "i", 9, "c", "a\nb\nc\n"},  // beyond the end appends
        {"a\nb", "i", 2, "c", "a\nb\nc"},
        {"", "i", 0, "c", "c\r\n"},  // a file without line ends takes CR LF
        {"a\r\nb\r\n", "p", 1, "B", "a\r\nB\r\n"},
        {"a\r\n\r\nb\r\n", "r", 1, "", "a\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        TextFileLines lines = TextFileLines::Parse(c.text);
        if (c.operation[0] == 'r') lines.Remove(c.index);
        if (c.operation[0] == 'i') lines.Insert(c.index, c.line);
        if (c.operation[0] == 'p') lines.Replace(c.index, c.line);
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

TEST(LineItem, KeepsTheReplacementAfterTheRemovedLine) {
    struct Case {
        std::string removed;
        bool replaced;
        std::string replacement;
    };
    const Case cases[] = {
        {"127.0.0.1 bad", false, ""}, {"start=bad.exe", true, "start="}, {"", true, "x"}, {"a|b", true, ""}};
    for (const Case& c : cases) {
        std::string removed, replacement;
        bool replaced = !c.replaced;
        ParseLineItem(FormatLineItem(c.removed, c.replaced, c.replacement), removed, replaced, replacement);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(replacement, c.replacement);
    }
    EXPECT_EQ(FormatLineItem("line", false, "ignored"), "line");
}
