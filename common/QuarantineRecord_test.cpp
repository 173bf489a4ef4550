#include "common/QuarantineRecord.h"

#include <gtest/gtest.h>

#include <set>

using namespace qv;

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

// A record file that a quarantine ended part way left without a field, and what is
// a damaged record (shown as it stands) rather than an empty one.
TEST(QuarantineRecord, AnEmptyRecordHoldsNoFieldAtAll) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {std::string(4, '\0'), true},
        {" \r\n\t", true},
        {std::string("\0\r\n", 3), true},
        {"|", false},
        {"file", false},
        {"file|0|C:\\x", false},
        {std::string("\0x", 2), false},
    };
    for (const auto& [text, empty] : cases) {
        EXPECT_EQ(empty, IsEmptyQuarantineRecord(text)) << text.size() << " bytes: " << text;
        QuarantineRecord record;
        if (empty) {
            EXPECT_FALSE(ParseQuarantineRecord(text, record));
        }
    }
}

TEST(QuarantineRecord, ItemFileNames) {
    EXPECT_EQ(QuarantineItemName(0), "0.qit");
    EXPECT_EQ(QuarantineRecordName(42), "42.qnf");
    EXPECT_EQ(QuarantineOriginName(7), "7.qor");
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

TEST(QuarantineOrigin, KeepsWhatTheRecordHasNoFieldFor) {
    QuarantineOrigin line;
    line.record = {"lineinfile", 4, "C:\\Windows\\hosts", 7, "127.0.0.1 a|b\r"};
    line.lineEnd = "\r\n";
    line.previousLineEnd = "";
    line.replaced = true;
    line.replacement = "x\ny";
    line.size = 14;
    EXPECT_EQ(FormatQuarantineOrigin(line),
              "quarantine-origin 1\r\n"
              "record lineinfile|4|C:\\Windows\\hosts|7|127.0.0.1 a|b\r\r\n"
              "line-end 0D0A\r\n"
              "previous-line-end \r\n"
              "replacement 780A79\r\n"
              "size 14\r\n");
    QuarantineOrigin folder;
    folder.record = {"folder", 0, "C:\\Bad", 0, ""};
    EXPECT_EQ(FormatQuarantineOrigin(folder), "quarantine-origin 1\r\nrecord folder|0|C:\\Bad\r\n");

    for (const QuarantineOrigin& origin : {line, folder}) {
        QuarantineOrigin parsed;
        ASSERT_TRUE(ParseQuarantineOrigin(FormatQuarantineOrigin(origin), parsed));
        EXPECT_TRUE(SameQuarantineRecord(parsed.record, origin.record));
        EXPECT_EQ(parsed.lineEnd, origin.lineEnd);
        EXPECT_EQ(parsed.previousLineEnd, origin.previousLineEnd);
        EXPECT_EQ(parsed.replaced, origin.replaced);
        EXPECT_EQ(parsed.replacement, origin.replacement);
        EXPECT_EQ(parsed.size, origin.size);
        EXPECT_EQ(parsed.lineIndex, origin.lineIndex);
    }
    // The exact path of a file whose name the 8-bit text cannot carry, beside the short
    // name its record gives: UTF-16 units, low byte first.
    QuarantineOrigin hidden;
    hidden.record = {"file", 2, "C:\\8F3A~1", 0, ""};
    hidden.widePath = u"C:\\\u041f\u0440.";
    hidden.size = 0;
    EXPECT_EQ(FormatQuarantineOrigin(hidden),
              "quarantine-origin 1\r\n"
              "record file|2|C:\\8F3A~1\r\n"
              "size 0\r\n"
              "wide-location 43003A005C001F0440042E00\r\n");
    QuarantineOrigin parsedHidden;
    ASSERT_TRUE(ParseQuarantineOrigin(FormatQuarantineOrigin(hidden), parsedHidden));
    EXPECT_TRUE(parsedHidden.widePath == hidden.widePath);

    QuarantineOrigin cookie;
    cookie.record = {"firefoxcookie", 3, "C:\\p\\cookies.txt\\id@x.com", 0, ""};
    cookie.lineEnd = "\n";
    cookie.lineIndex = 6;
    QuarantineOrigin parsedCookie;
    ASSERT_TRUE(ParseQuarantineOrigin(FormatQuarantineOrigin(cookie), parsedCookie));
    EXPECT_EQ(parsedCookie.lineIndex, 6);
    EXPECT_EQ(parsedCookie.lineEnd, "\n");
    // Later words are passed over; lines may end in a bare line feed.
    QuarantineOrigin parsed;
    ASSERT_TRUE(ParseQuarantineOrigin("quarantine-origin 1\nrecord file|2|C:\\x\nlater 1\n", parsed));
    EXPECT_EQ(parsed.record.location, "C:\\x");
    EXPECT_EQ(parsed.size, -1);
}

TEST(QuarantineOrigin, RefusesWhatDoesNotRead) {
    const char* bad[] = {
        "",
        "record file|0|C:\\x\r\n",                                    // no heading
        "quarantine-origin 2\r\nrecord file|0|C:\\x\r\n",             // another heading
        "quarantine-origin 1\r\n",                                    // no record
        "quarantine-origin 1\r\nrecord file|x|C:\\x\r\n",             // a record that does not read
        "quarantine-origin 1\r\nrecord file|0|C:\\x\r\nsize -1\r\n",  // sizes are counts
        "quarantine-origin 1\r\nrecord file|0|C:\\x\r\nsize \r\n",
        "quarantine-origin 1\r\nrecord file|0|C:\\x\r\nline-end 0D0\r\n",
        "quarantine-origin 1\r\nrecord file|0|C:\\x\r\nreplacement ZZ\r\n",
        "quarantine-origin 1\r\nrecord file|0|C:\\x\r\nwide-location 43003\r\n",   // half a byte
        "quarantine-origin 1\r\nrecord file|0|C:\\x\r\nwide-location 43003A\r\n",  // half a unit
        "quarantine-origin 1\r\nrecord file|0|C:\\x\r\nwide-location C:\\x\r\n",
    };
    for (const char* text : bad) {
        QuarantineOrigin origin;
        origin.size = 9;
        EXPECT_FALSE(ParseQuarantineOrigin(text, origin)) << text;
        EXPECT_EQ(origin.size, 9);
    }
}
