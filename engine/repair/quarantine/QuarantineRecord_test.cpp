#include "engine/repair/quarantine/QuarantineRecord.h"

#include <gtest/gtest.h>

#include <set>

using namespace qv::engine;

TEST(QuarantineRecord, FormatsEachTypeAsItsFieldsJoinedByBars) {
    struct Case {
        QuarantineRecord record;
        const char* text;
    };
    const Case cases[] = {
        {{"file", 0, "C:\\a\\bad.exe", 0, ""}, "file|0|C:\\a\\bad.exe"},
        {{"folder", 12, "C:\\a\\Bad", 0, ""}, "folder|12|C:\\a\\Bad"},
        {{"cookie", 3, "C:\\c\\me@x.txt", 0, ""}, "cookie|3|C:\\c\\me@x.txt"},
        {{"firefoxcookie", 4, "C:\\p\\cookies.txt\\id@x.com", 0, ""},
         "firefoxcookie|4|C:\\p\\cookies.txt\\id@x.com"},
        {{"lineinfile", 5, "C:\\hosts", 7, "127.0.0.1 x|y"}, "lineinfile|5|C:\\hosts|7|127.0.0.1 x|y"},
        {{"lineinfile", 6, "C:\\f.ini", 0, ""}, "lineinfile|6|C:\\f.ini|0|"},
        {{"registry", 7, "HKEY_CURRENT_USER\\Software\\Bad", 0, ""},
         "registry|7|HKEY_CURRENT_USER\\Software\\Bad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatQuarantineRecord(c.record), c.text);
        QuarantineRecord parsed;
        ASSERT_TRUE(ParseQuarantineRecord(c.text, parsed)) << c.text;
        EXPECT_EQ(parsed.type, c.record.type);
        EXPECT_EQ(parsed.number, c.record.number);
        EXPECT_EQ(parsed.location, c.record.location);
        EXPECT_EQ(parsed.lineIndex, c.record.lineIndex);
        EXPECT_EQ(parsed.lineText, c.record.lineText) << c.text;
    }
}

TEST(QuarantineRecord, RefusesRecordsWithoutTheFieldsOfTheirType) {
    const char* bad[] = {
        "",
        "file",
        "file|0",
        "file|0|",
        "|0|C:\\x",
        "file|x|C:\\x",
        "file|-1|C:\\x",
        "file||C:\\x",
        "file|99999999999|C:\\x",
        "lineinfile|1|C:\\x",
        "lineinfile|1|C:\\x|2",
        "lineinfile|1|C:\\x|a|t",
        "lineinfile|1|C:\\x||t",
    };
    for (const char* text : bad) {
        QuarantineRecord record;
        record.location = "kept";
        EXPECT_FALSE(ParseQuarantineRecord(text, record)) << text;
        EXPECT_EQ(record.location, "kept") << text;
    }
}

TEST(QuarantineRecord, ItemFileNames) {
    EXPECT_EQ(QuarantineItemName(0), "0.qit");
    EXPECT_EQ(QuarantineRecordName(42), "42.qnf");
    struct Case {
        const char* name;
        bool ok;
        int number;
    };
    const Case cases[] = {{"0.qit", true, 0},          {"17.QIT", true, 17},
                          {"17.qnf", false, 0},        {"007.qit", false, 0},
                          {".qit", false, 0},          {"a.qit", false, 0},
                          {"1.qit.txt", false, 0},     {"2147483647.qit", true, 2147483647},
                          {"2147483648.qit", false, 0}};
    for (const Case& c : cases) {
        int number = -1;
        EXPECT_EQ(ParseQuarantineItemName(c.name, number), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

TEST(QuarantineNumbering, TakesTheFirstFreeNumberFromTheCurrentOne) {
    struct Case {
        int start;
        std::set<int> taken;  // numbers whose item file or record exists
        int next;
    };
    const Case cases[] = {
        {0, {}, 0},     {0, {0, 1, 2}, 3}, {2, {0, 1, 2}, 3},
        {2, {1, 2}, 3},  // a gap below the current number is not reused
        {0, {0, 2}, 1}, {5, {}, 5},        {-3, {0}, 1},
    };
    for (const Case& c : cases) {
        int next = -1;
        ASSERT_TRUE(FindFreeQuarantineNumber(
            c.start, [&](int n) { return c.taken.count(n) > 0; }, next));
        EXPECT_EQ(next, c.next);
    }
    int next = -1;
    EXPECT_FALSE(FindFreeQuarantineNumber(
        kMaxQuarantineItemNumber, [](int) { return true; }, next));
    EXPECT_EQ(next, -1);
}
