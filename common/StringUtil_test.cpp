#include "common/StringUtil.h"

#include <gtest/gtest.h>

TEST(SplitToList, KeepsEmptyPieces) {
    struct Case {
        const char* text;
        char delimiter;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a;b;c", ';', {"a", "b", "c"}},
        {"abc", ';', {"abc"}},
        {"", ';', {""}},
        {"a;", ';', {"a", ""}},
        {";a", ';', {"", "a"}},
        {"a;;b", ';', {"a", "", "b"}},
        {";", ';', {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitToList(c.text, c.delimiter), c.pieces) << c.text;
}

TEST(ReplaceAllNoCase, ReplacesEveryOccurrenceWithoutRegardToCase) {
    struct Case {
        const char* find;
        const char* text;
        const char* replacement;
        const char* result;
    };
    const Case cases[] = {
        {"%ProgramFiles%", "%PROGRAMFILES%\\a;%programfiles%\\b", "X", "X\\a;X\\b"},
        {"ab", "xAbyaBz", "-", "x-y-z"},
        {"a", "aaa", "aa", "aaaaaa"},  // the replacement is not searched again
        {"abc", "ab", "x", "ab"},      // longer than the text
        {"q", "Keep Case", "z", "Keep Case"},
        {"", "text", "x", "text"},  // an empty find changes nothing
        {"x", "", "y", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceAllNoCase(c.find, c.text, c.replacement), c.result) << c.text;
}

TEST(ParseVersionNumbers, ReadsFourNumbersAtPointsAndCommas) {
    struct Case {
        const char* text;
        bool complete;
        uint16_t numbers[4];
    };
    const Case cases[] = {
        {"5, 1, 2600, 2180", true, {5, 1, 2600, 2180}},
        {"5.1.2600.2180", true, {5, 1, 2600, 2180}},
        {"1,2.3,4", true, {1, 2, 3, 4}},
        {"1.2.3.4.5", true, {1, 2, 3, 4}},
        {"6.0", false, {6, 0, 0, 0}},
        {"7.1.9", false, {7, 1, 9, 0}},
        {"", false, {0, 0, 0, 0}},
        {"x.y.z.w", true, {0, 0, 0, 0}},
        {"2 (build).3.4.5", true, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        uint16_t numbers[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseVersionNumbers(c.text, numbers), c.complete) << c.text;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(numbers[i], c.numbers[i]) << c.text << " part " << i;
    }
}

TEST(StringFormat, FormatsTextsOfAnyLength) {
    EXPECT_EQ(StringFormat("%s-%03d", "x", 7), "x-007");
    std::string longText(5000, 'q');
    EXPECT_EQ(StringFormat("<%s>", longText.c_str()), "<" + longText + ">");
}
