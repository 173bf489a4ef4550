#include "PatternDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::scan {
namespace {

PatternDatabase Load(const std::string& text) {
    PatternDatabase database;
    database.LoadText(static_cast<std::ptrdiff_t>(text.size()), text.data());
    database.ParsePatterns();
    return database;
}

std::string Line(const std::string& location, const std::string& pattern, const std::string& target = "0") {
    return "Threat:" + target + ":" + location + ":" + pattern + ":spyware:77:2\n";
}

std::vector<std::uint16_t> CodesOf(const CodeEntry& entry, const std::vector<std::uint16_t>& codes) {
    return {codes.begin() + entry.codeStart, codes.begin() + entry.codeStart + entry.codeCount};
}

TEST(PatternDatabase, ReadsTheSevenFieldsOfALine) {
    const PatternDatabase database = Load("Adware.X:1:0:4D5A90:adware:1234:3\nToo:few:colons:4D5A:x\n");
    ASSERT_EQ(1u, database.Records().size());
    const DefinitionRecord& r = database.Records()[0];
    EXPECT_EQ("Adware.X", r.name);
    EXPECT_EQ("1", r.target);
    EXPECT_EQ("0", r.location);
    EXPECT_EQ("4D5A90", r.pattern);
    EXPECT_EQ("adware", r.category);
    EXPECT_EQ("1234", r.defid);
    EXPECT_EQ("3", r.level);
    EXPECT_EQ(PatternKind::Short, r.kind);
    EXPECT_EQ(1, r.executableOnly);
    EXPECT_EQ(kLocationAbsolute, r.locationType);
    EXPECT_EQ(0u, r.offset);
}

TEST(PatternDatabase, LastFieldKeepsFurtherColons) {
    const PatternDatabase database = Load("n:0:*:4D5A:c:d:3:extra:more");
    ASSERT_EQ(1u, database.Records().size());
    EXPECT_EQ("3:extra:more", database.Records()[0].level);
}

TEST(PatternDatabase, SortsPatternsIntoKinds) {
    struct Case {
        std::string pattern;
        PatternKind kind;
    } cases[] = {
        {"00112233445566778899", PatternKind::Plain},
        {"0011223344556677889", PatternKind::Ignored},  // odd: rejected
        {"001122334455667788", PatternKind::Short},
        {"4D5A", PatternKind::Short},
        {"4D5A??112233445566778899", PatternKind::Short},
        {"(4d|5a)1122334455667788990011", PatternKind::Short},
        {"4D5*5A", PatternKind::Ignored},  // "4D5" is an odd run
        {"4D*5A", PatternKind::Gapped},
        {"4D{3}5A", PatternKind::Gapped},
        {"4D5", PatternKind::Ignored},
        {"", PatternKind::Ignored},
    };
    for (const Case& c : cases) {
        const PatternDatabase database = Load(Line("*", c.pattern) + Line("*", "4D5A"));
        EXPECT_EQ(c.kind, database.Records()[0].kind) << c.pattern;
    }
}

TEST(PatternDatabase, DecodesTokens) {
    struct Case {
        const char* token;
        std::uint16_t code;
    } cases[] = {
        {"4D", 0x04D}, {"ff", 0x0FF},        {"Ff", 0x0FF},        {"??", 0x100},
        {"?A", 0x20A}, {"?0", 0x200},        {"A?", 0x3A0},        {"f?", 0x3F0},
        {"()", 0x400}, {"G0", kInvalidCode}, {"?G", kInvalidCode}, {"  ", kInvalidCode},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, DecodePatternToken(c.token[0], c.token[1])) << c.token;
}

TEST(PatternDatabase, SplitsGapPatternsIntoSegments) {
    struct Segment {
        std::vector<std::uint16_t> codes;
        std::uint64_t minGap, maxGap;
    };
    struct Case {
        std::string pattern;
        std::vector<Segment> segments;
    } cases[] = {
        {"4D5A*5045", {{{0x4D, 0x5A}, 0, 0}, {{0x50, 0x45}, 0, kNoGapLimit}}},
        {"4D{2-4}5A", {{{0x4D}, 0, 0}, {{0x5A}, 2, 4}}},
        {"4D{3}5A", {{{0x4D}, 0, 0}, {{0x5A}, 3, 3}}},
        {"4D{-8}5A", {{{0x4D}, 0, 0}, {{0x5A}, 0, 8}}},
        {"4D{8-}5A", {{{0x4D}, 0, 0}, {{0x5A}, 8, kNoGapLimit}}},
        {"*4D5A", {{{0x4D, 0x5A}, 0, 0}}},
        {"4D??{1}(01|02)5A*?A50",
         {{{0x4D, 0x100}, 0, 0}, {{0x400, 0x5A}, 1, 1}, {{0x20A, 0x50}, 0, kNoGapLimit}}},
        {"4D{18446744073709551615}5A", {{{0x4D}, 0, 0}, {{0x5A}, kNoGapLimit, kNoGapLimit}}},
    };
    for (const Case& c : cases) {
        const PatternDatabase database = Load(Line("*", c.pattern));
        ASSERT_EQ(PatternKind::Gapped, database.Records()[0].kind) << c.pattern;
        const auto& segments = database.Segments();
        ASSERT_EQ(c.segments.size(), segments.size()) << c.pattern;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(c.segments[i].codes, CodesOf(segments[i], database.SegmentCodes())) << c.pattern;
            EXPECT_EQ(c.segments[i].minGap, segments[i].minGap) << c.pattern << " segment " << i;
            EXPECT_EQ(c.segments[i].maxGap, segments[i].maxGap) << c.pattern << " segment " << i;
            EXPECT_EQ(0u, segments[i].record);
        }
    }
}

TEST(PatternDatabase, CollapsesAlternativesGroupsIntoVariants) {
    const PatternDatabase database = Load(Line("*", "4D(4d|5a)00(01|02|03)"));
    ASSERT_EQ(1u, database.ShortEntries().size());
    const CodeEntry& e = database.ShortEntries()[0];
    EXPECT_EQ((std::vector<std::uint16_t>{0x4D, 0x400, 0x00, 0x400}), CodesOf(e, database.ShortCodes()));
    ASSERT_EQ(2u, e.groupCount);
    const AlternativesGroup& first = database.Groups()[e.groupStart];
    EXPECT_EQ(2u, first.byteCount);
    EXPECT_EQ(0x4D, database.GroupBytes()[first.byteStart]);
    EXPECT_EQ(0x5A, database.GroupBytes()[first.byteStart + 1]);
    EXPECT_TRUE(first.Contains(0x5A));
    EXPECT_FALSE(first.Contains(0x5B));
    // Variants combine alternatives by position; a shorter group repeats its first.
    ASSERT_EQ(3u, database.VariantCount(e));
    EXPECT_EQ((std::vector<std::uint16_t>{0x4D, 0x4D, 0x00, 0x01}),
              database.Variant(e, database.ShortCodes(), 0));
    EXPECT_EQ((std::vector<std::uint16_t>{0x4D, 0x5A, 0x00, 0x02}),
              database.Variant(e, database.ShortCodes(), 1));
    EXPECT_EQ((std::vector<std::uint16_t>{0x4D, 0x4D, 0x00, 0x03}),
              database.Variant(e, database.ShortCodes(), 2));
}

TEST(PatternDatabase, ReadsLocations) {
    struct Case {
        std::string location;
        std::uint8_t type;
        std::uint64_t offset, limit;
        std::uint16_t section;
        bool any;
    } cases[] = {
        {"*", kLocationAbsolute, 0, ~std::uint64_t{0}, 0, true},
        {"0", kLocationAbsolute, 0, 0, 0, false},
        {"100,200", kLocationAbsolute, 100, 200, 0, false},
        {"EOF-16", kLocationFromEnd, 16, 0, 0, false},
        {"EOF+16", kLocationFromEnd, 16, 0, 0, false},
        {"SL+0", kLocationSectionPlus, 0, 0, kLastSection, false},
        {"SL-8", kLocationSectionMinus, 8, 0, kLastSection, false},
        {"S1-4", kLocationSectionMinus, 4, 0, 1, false},
        {"S0+32", kLocationSectionPlus, 32, 0, 0, false},
        {"EP+0", kLocationEntryPlus, 0, 0, 0, false},
        {"EP-2,9", kLocationEntryMinus, 2, 9, 0, false},
        {"", kLocationAbsolute, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const PatternDatabase database = Load(Line(c.location, "4D5A"));
        const DefinitionRecord& r = database.Records()[0];
        ASSERT_EQ(PatternKind::Short, r.kind) << c.location;
        EXPECT_EQ(c.type, r.locationType) << c.location;
        EXPECT_EQ(c.offset, r.offset) << c.location;
        EXPECT_EQ(c.limit, r.limit) << c.location;
        EXPECT_EQ(c.section, r.section) << c.location;
        EXPECT_EQ(c.any, r.anyOffset) << c.location;
    }
}

TEST(PatternDatabase, TheTargetsFirstCharacterDecidesExecutableOnly) {
    const struct {
        const char* target;
        std::uint8_t executableOnly;
    } cases[] = {{"1", 1}, {"10", 1}, {"1 ", 1}, {"0", 0}, {"01", 0}, {"2", 0}, {"", 0}};
    std::string text;
    for (const auto& c : cases) text += Line("*", "4D5A", c.target);
    const PatternDatabase database = Load(text);
    ASSERT_EQ(std::size(cases), database.Records().size());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].executableOnly, database.Records()[i].executableOnly)
            << '"' << cases[i].target << '"';
}

TEST(PatternDatabase, SetsMalformedRecordsAsideWithTheirReason) {
    struct Case {
        std::string location;
        std::string pattern;
        PatternError error;
    } cases[] = {
        {"*", "4D(4d|5a", PatternError::MalformedGroup},
        {"*", "4D(4d|5)", PatternError::MalformedGroup},
        {"*", "4D()5A", PatternError::MalformedGroup},
        {"*", "4D(4d|5a)5", PatternError::OddLength},
        {"*", "4DZZ", PatternError::InvalidToken},
        {"*", "4D5A)", PatternError::OddLength},
        {"*", "4D5A001122334455667Z", PatternError::InvalidToken},
        {"*", "4D{3", PatternError::UnclosedGap},
        {"*", "4D{x}5A", PatternError::MalformedGap},
        {"*", "4D{-}5A", PatternError::MalformedGap},
        {"*", "4D{}5A", PatternError::MalformedGap},
        {"*", "4D5A}00", PatternError::InvalidToken},
        {"*", "4D{2}5A}00", PatternError::MalformedGap},
        {"*", "4D{99999999999999999999}5A", PatternError::MalformedGap},
        {"*", "4D{5-2}5A", PatternError::ReversedGap},
        {"*", "4D5A*", PatternError::EmptySegment},
        {"*", "4D**5A", PatternError::EmptySegment},
        {"*", "????", PatternError::NoPlainByte},
        {"*", "4D*????", PatternError::NoPlainByte},
        {"XY+3", "4D5A", PatternError::UnknownLocationPrefix},
        {"S+3", "4D5A", PatternError::UnknownLocationPrefix},
        {"Sx+3", "4D5A", PatternError::UnknownLocationPrefix},
        {"S70000+3", "4D5A", PatternError::SectionOutOfRange},
        {"EP+x", "4D5A", PatternError::MalformedLocationNumber},
        {"12abc", "4D5A", PatternError::MalformedLocationNumber},
        {"99999999999999999999", "4D5A", PatternError::MalformedLocationNumber},
    };
    for (const Case& c : cases) {
        const PatternDatabase database = Load(Line("*", "0102") + Line(c.location, c.pattern));
        EXPECT_EQ(PatternKind::Ignored, database.Records()[1].kind) << c.location << " " << c.pattern;
        ASSERT_EQ(1u, database.Rejections().size()) << c.location << " " << c.pattern;
        EXPECT_EQ(1u, database.Rejections()[0].record);
        EXPECT_EQ(c.error, database.Rejections()[0].error)
            << c.location << " " << c.pattern << ": " << PatternErrorText(database.Rejections()[0].error);
        // Nothing of the rejected record reaches a table.
        EXPECT_EQ(1u, database.ShortEntries().size());
        EXPECT_TRUE(database.Segments().empty());
        EXPECT_TRUE(database.Groups().empty());
    }
}

TEST(PatternDatabase, RejectsPatternsAboveTheLengthLimit) {
    const std::string longPattern(2 * (kMaxPatternLength + 1), 'A');
    const PatternDatabase database =
        Load(Line("*", longPattern) + Line("*", "4D" + longPattern.substr(2) + "??"));
    ASSERT_EQ(2u, database.Rejections().size());
    EXPECT_EQ(PatternError::PatternTooLong, database.Rejections()[0].error);
    EXPECT_EQ(PatternError::PatternTooLong, database.Rejections()[1].error);
}

TEST(PatternDatabase, SplitsLinesAlike) {
    const std::string a = Line("*", "4D5A");
    const std::string b = Line("0", "00112233445566778899");
    const std::string crlf = "A:0:*:4D5A:c:1:2\r\n\r\nB:0:0:00112233445566778899:c:2:2\r\n";
    const std::string lf = "A:0:*:4D5A:c:1:2\n\n\nB:0:0:00112233445566778899:c:2:2";
    for (const std::string& text : {crlf, lf}) {
        const PatternDatabase database = Load(text);
        ASSERT_EQ(2u, database.Records().size()) << text;
        EXPECT_EQ("A", database.Records()[0].name);
        EXPECT_EQ("B", database.Records()[1].name);
        EXPECT_EQ("2", database.Records()[1].level);
    }
    // Carriage returns without line feeds do not end lines.
    EXPECT_EQ(1u, Load("A:0:*:4D5A:c:1:2\rB:0:0:4D5A:c:2:2").Records().size());
}

TEST(PatternDatabase, SecondLoadKeepsOnlyTheNewText) {
    PatternDatabase database;
    const std::string first = Line("*", "4D5A") + Line("*", "4D*5A") + Line("*", "00112233445566778899");
    database.LoadText(-1, first.c_str());
    database.ParsePatterns();
    const std::string second = "New:0:*:(01|02)03:c:9:1\n";
    database.LoadText(-1, second.c_str());
    database.ParsePatterns();
    ASSERT_EQ(1u, database.Records().size());
    EXPECT_EQ("New", database.Records()[0].name);
    EXPECT_EQ(1u, database.ShortEntries().size());
    EXPECT_TRUE(database.PlainEntries().empty());
    EXPECT_TRUE(database.Segments().empty());
    EXPECT_EQ(1u, database.Groups().size());
    database.Reset();
    EXPECT_TRUE(database.Records().empty());
    EXPECT_TRUE(database.ShortEntries().empty());
}

TEST(PatternDatabase, EmptyDatabaseThrows) {
    PatternDatabase database;
    database.LoadText(-1, "no colons here\n");
    try {
        database.ParsePatterns();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("PatternDatabase::ParsePatterns(): Unable to parse patterns with an empty database",
                     e.what());
    }
}

TEST(PatternDatabase, NamesWithColonsAndLineBreaksKeepTheirRecord) {
    const std::string text =
        FormatByteDefinition("Evil: the\r\nsequel 100%", "1", "EP+0", "4D5A", "cat:egory", "id\n7", 5) +
        FormatByteDefinition("Plain", "0", "*", "0102", "c", "8", 1);
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
    const PatternDatabase database = Load(text);
    ASSERT_EQ(2u, database.Records().size());
    const DefinitionRecord& r = database.Records()[0];
    EXPECT_EQ("Evil: the\r\nsequel 100%", r.name);
    EXPECT_EQ("1", r.target);
    EXPECT_EQ("EP+0", r.location);
    EXPECT_EQ("cat:egory", r.category);
    EXPECT_EQ("id\n7", r.defid);
    EXPECT_EQ("5", r.level);
    EXPECT_EQ(kLocationEntryPlus, r.locationType);
    EXPECT_EQ("Plain", database.Records()[1].name);
}

TEST(PatternDatabase, MatchLengthsBoundTheShortestAndLongest) {
    const PatternDatabase database = Load(Line("*", "4D(01|02|03)(04|05)") + Line("*", "4D{100}5A") +
                                          Line("*", "00112233445566778899AABB"));
    EXPECT_EQ(3u, database.ShortestPattern());
    EXPECT_EQ(102u, database.LongestPattern());
    EXPECT_EQ(12u, database.LongestEntry());
}

// Each entry is found through the run of its plain bytes whose windows the key
// filter samples occur least often: not one with a run of zeros, however rare the
// bytes beside them.
TEST(PatternDatabase, FindsEachEntryThroughItsRarestRun) {
    const struct {
        const char* what;
        const char* pattern;
        std::uint32_t findStart, findLength;
    } cases[] = {
        {"a short pattern's only long run", "000000??E84F9A17", 4, 4},
        {"rare bytes before zeros, common ones after", "F1F2F3F4F5F6F7000000 48894508488945104889", 10, 10},
        {"a run of padding bytes", "CCCCCCCCCCCCCCCCCCCC8B4DFC33CDE8D1 2A0000", 9, 10},
    };
    for (const auto& c : cases) {
        std::string pattern = c.pattern;
        pattern.erase(std::remove(pattern.begin(), pattern.end(), ' '), pattern.end());
        const PatternDatabase database = Load(Line("*", pattern));
        const bool plain = !database.PlainEntries().empty();
        const std::uint32_t start =
            plain ? database.PlainEntries()[0].findStart : database.ShortEntries()[0].findStart;
        const std::uint32_t length =
            plain ? database.PlainEntries()[0].findLength : database.ShortEntries()[0].findLength;
        EXPECT_EQ(c.findStart, start) << c.what;
        EXPECT_EQ(c.findLength, length) << c.what;
    }
}

}  // namespace
}  // namespace qv::scan
