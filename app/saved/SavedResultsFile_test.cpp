// The saved-results file: records that hold every character Tcl treats
// specially come back unchanged; the cipher layer is byte for byte the stored
// form (checked against Twofish blocks chained here by hand); hostile and
// damaged records are refused one by one without losing the good ones.
#include "app/saved/SavedResultsFile.h"

#include <gtest/gtest.h>
#include <mcrypt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qv::app::savedresults {
namespace {

struct Rejection {
    std::size_t line;
    std::string reason;
};

struct ReadBack {
    std::vector<ScanResult> results;
    std::vector<Rejection> rejections;
};

ReadBack Read(std::string_view text) {
    ReadBack back;
    ReadSavedResults(
        text, [&](ScanResult&& result) { back.results.push_back(std::move(result)); },
        [&](std::size_t line, const std::string& reason) {
            back.rejections.push_back({line, reason});
        });
    return back;
}

ScanResult Result(std::string removal, std::string id, std::string category, std::string name,
                  std::string location, int level) {
    return ScanResult{std::move(removal), std::move(id),       std::move(category),
                      std::move(name),    std::move(location), level};
}

void ExpectSame(const ScanResult& a, const ScanResult& b) {
    EXPECT_EQ(a.removal, b.removal);
    EXPECT_EQ(a.definitionId, b.definitionId);
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.threatName, b.threatName);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.threatLevel, b.threatLevel);
}

// Twofish-CBC chained here from single ECB blocks, with the database's key and
// vector: every whole block enciphered, the tail copied.
std::vector<unsigned char> HandChainedCbc(const std::vector<unsigned char>& plain) {
    MCRYPT td = mcrypt_module_open(const_cast<char*>("twofish"), nullptr, const_cast<char*>("ecb"), nullptr);
    EXPECT_TRUE(td != MCRYPT_FAILED);
    char key[] = "Wr4nTq8ZbLk2MvHs";
    EXPECT_GE(mcrypt_generic_init(td, key, 16, nullptr), 0);
    unsigned char chain[16];
    std::memcpy(chain, "pD7xGe3RuN9cYa5J", 16);
    std::vector<unsigned char> out = plain;
    for (std::size_t at = 0; at + 16 <= out.size(); at += 16) {
        for (int i = 0; i < 16; ++i) out[at + i] ^= chain[i];
        EXPECT_EQ(mcrypt_generic(td, &out[at], 16), 0);
        std::memcpy(chain, &out[at], 16);
    }
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
    return out;
}

std::vector<unsigned char> Bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// --- round trips ---

TEST(SavedResultsFile, FieldsWithTclCharactersComeBackUnchanged) {
    const std::string high = "\x80\xA9\xE9\xFF";
    const std::vector<ScanResult> results = {
        Result("QuarantineFile \"C:\\\\a \\\"b\\\"\";", "SPY-1", "adware", "Name \"quoted\"",
               "C:\\Program Files\\a \"b\"", 2),
        Result("RegKeyQuarantine \"HKEY_CURRENT_USER\\\\Software\\\\x\";", "$id[1]", "cat $HOME",
               "[exec calc]", "hkey_current_user\\software\\x$y", 1),
        Result("QuarantineCookie {me@site.example};", "ID{2}", "cat {open", "close} name", "C:\\x\\{y}\\z\\",
               3),
        Result("QuarantineFile \"C:\\\\line\\nbreak\";", "ID\n3", "tab\there", "new\nline\r\nend",
               "C:\\new\nline", 2),
        Result("QuarantineFile \"" + high + "\";", "ID-" + high, high, "caf" + high, "C:\\" + high, 2),
        // Braces Tcl would not give back: unbalanced, or a backslash before the end.
        Result("QuarantineFile \"C:\\\\x}\";", "U1", "c", "n", "C:\\x}", 2),
        Result("QuarantineFile \"C:\\\\x{\";", "U2", "c", "n", "C:\\x{", 2),
        Result("QuarantineFile C:\\x\\", "U3", "c", "n", "C:\\x\\", 2),
        Result("DeRegisterLsp \"1001\" \"C:\\\\lsp.dll\";", "", "", "", "C:\\lsp.dll", 0),
    };
    const std::string text = FormatSavedResults(results);
    const ReadBack back = Read(text);
    EXPECT_TRUE(back.rejections.empty())
        << back.rejections.front().line << ": " << back.rejections.front().reason;
    ASSERT_EQ(back.results.size(), results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(back.results[i], results[i]);
    }
    // Every record is one line.
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, results.size());
}

TEST(SavedResultsFile, RemovalCommandsAreBracedOnlyWhenTclGivesThemBack) {
    const struct {
        const char* removal;
        bool braced;
    } cases[] = {
        {"QuarantineFile \"C:\\\\a\";", true}, {"QuarantineCookie {a b};", true},
        {"QuarantineFile \"x}\";", false},      // closes the braces early
        {"QuarantineFile \"{x\";", false},      // never closes them
        {"QuarantineFile \"x\\\\\"\\", false},  // a backslash before the closing brace
        {"QuarantineFile \\{x;", true},         // an escaped brace does not count
        {"QuarantineFile \"a\nb\";", false},    // keeps one record a line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removal);
        EXPECT_EQ(IsBraceSafe(c.removal), c.braced);
        const std::string line = FormatSavedResult(Result(c.removal, "ID", "c", "n", "l", 2));
        EXPECT_EQ(line.compare(0, 18, std::string("FoundResult \"ID\" ") + (c.braced ? "{" : "\"")), 0)
            << line;
    }
}

// The id is quoted, every field escaped, the level quoted, the restored flag 1.
TEST(SavedResultsFile, RecordLayout) {
    EXPECT_EQ(
        FormatSavedResult(Result("QuarantineFile \"C:\\\\x\";", "SPY-9", "adware", "A $b", "C:\\x", 2)),
        "FoundResult \"SPY-9\" {QuarantineFile \"C:\\\\x\";} \"adware\" \"A \\$b\" \"C:\\\\x\" \"2\" 1;\r\n");
}

// --- the cipher layer ---

// Text lengths around the block: 15 (text and NUL fill one block), 16 and 17
// (a plain tail of one and two bytes), 32 (two blocks and a plain NUL).
TEST(SavedResultsFile, CipherCoversWholeBlocksAndLeavesTheTailPlain) {
    for (std::size_t length : {0u, 15u, 16u, 17u, 31u, 32u, 33u}) {
        SCOPED_TRACE(length);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        std::vector<unsigned char> file;
        ASSERT_TRUE(SealSavedResults(text, file));
        std::vector<unsigned char> plain = Bytes(text);
        plain.push_back(0);
        ASSERT_EQ(file.size(), length + 1);
        EXPECT_EQ(file, HandChainedCbc(plain));
        const std::size_t tail = (length + 1) % 16;
        EXPECT_TRUE(std::equal(file.end() - static_cast<std::ptrdiff_t>(tail), file.end(),
                               plain.end() - static_cast<std::ptrdiff_t>(tail)));
        std::string back = "old";
        ASSERT_EQ(OpenSavedResults(file.data(), file.size(), back), OpenError::None);
        EXPECT_EQ(back, text);
    }
}

// Whole records whose text ends on and around block boundaries.
TEST(SavedResultsFile, RecordTextsOfEveryBlockRemainderReadBackComplete) {
    const std::size_t base = FormatSavedResult(Result("QuarantineFile \"x\";", "I", "c", "", "l", 2)).size();
    for (std::size_t target : {15u, 16u, 17u, 32u}) {
        // Pad the name until the text length is `target` modulo 32 (and at least one record long).
        std::size_t length = base;
        while (length % 32 != target % 32) ++length;
        const std::string name(length - base, 'n');
        const ScanResult result = Result("QuarantineFile \"x\";", "I", "c", name, "l", 2);
        const std::string text = FormatSavedResult(result);
        ASSERT_EQ(text.size() % 32, target % 32);
        std::vector<unsigned char> file;
        ASSERT_TRUE(SealSavedResults(text, file));
        std::string opened;
        ASSERT_EQ(OpenSavedResults(file.data(), file.size(), opened), OpenError::None);
        const ReadBack back = Read(opened);
        ASSERT_EQ(back.results.size(), 1u) << text.size();
        ExpectSame(back.results[0], result);
    }
}

// A file of the stored form written elsewhere (a bare id, as earlier versions
// wrote it) reads back; ours deciphers by hand to the text, a NUL and nothing more.
TEST(SavedResultsFile, ByteCompatibleWithTheStoredForm) {
    const std::string stored =
        "FoundResult SPY-1 {QuarantineFile \"C:\\\\bad.exe\";} \"adware\" \"Bad\" \"C:\\\\bad.exe\" \"2\" "
        "1;\r\n"
        "FoundResult CK-2 {QuarantineCookie \"C:\\\\c\\\\me@x.txt\";} \"tracking cookie\" \"X\" "
        "\"C:\\\\c\\\\me@x.txt\" \"1\" 1;\r\n";
    std::vector<unsigned char> plain = Bytes(stored);
    plain.push_back(0);
    const std::vector<unsigned char> file = HandChainedCbc(plain);
    std::string text;
    ASSERT_EQ(OpenSavedResults(file.data(), file.size(), text), OpenError::None);
    const ReadBack back = Read(text);
    ASSERT_EQ(back.results.size(), 2u);
    ExpectSame(back.results[0],
               Result("QuarantineFile \"C:\\\\bad.exe\";", "SPY-1", "adware", "Bad", "C:\\bad.exe", 2));
    ExpectSame(back.results[1], Result("QuarantineCookie \"C:\\\\c\\\\me@x.txt\";", "CK-2", "tracking cookie",
                                       "X", "C:\\c\\me@x.txt", 1));

    const std::string ours = FormatSavedResults(back.results);
    std::vector<unsigned char> written;
    ASSERT_TRUE(SealSavedResults(ours, written));
    std::vector<unsigned char> expected = Bytes(ours);
    expected.push_back(0);
    EXPECT_EQ(written, HandChainedCbc(expected));
}

TEST(SavedResultsFile, OversizedFileIsRefused) {
    std::vector<unsigned char> big(kMaxSavedResultsLength + 1, 'a');
    std::string text = "kept";
    EXPECT_EQ(OpenSavedResults(big.data(), big.size(), text), OpenError::TooLarge);
    EXPECT_EQ(text, "kept");
}

// --- hostile and damaged records ---

TEST(SavedResultsFile, HostileRecordsAreSkippedAndTheGoodOnesKept) {
    const std::string text =
        "FoundResult \"A\" {QuarantineFile \"a\";} \"c\" \"n\" \"L1\" \"2\" 1;\r\n"
        "[Sentinel]\r\n"
        "Sentinel;\r\n"
        "FoundResult \"B\" {QuarantineFile \"x\"; Sentinel} \"c\" \"n\" \"L2\" \"2\" 1;\r\n"
        "FoundResult \"C\" {QuarantineFile \"c\";} \"c\" \"n\" \"L3\" \"2\" 1;\r\n";
    const ReadBack back = Read(text);
    ASSERT_EQ(back.results.size(), 2u);
    EXPECT_EQ(back.results[0].location, "L1");
    EXPECT_EQ(back.results[1].location, "L3");
    ASSERT_EQ(back.rejections.size(), 3u);
    EXPECT_EQ(back.rejections[0].line, 2u);
    EXPECT_EQ(back.rejections[0].reason, "command substitution \"[\"");
    EXPECT_EQ(back.rejections[1].line, 3u);
    EXPECT_EQ(back.rejections[1].reason, "not a FoundResult record");
    EXPECT_EQ(back.rejections[2].line, 4u);
    EXPECT_EQ(back.rejections[2].reason, "the removal command is not one engine removal command");
}

// Each row is one bad record between two good ones: both good ones stay.
TEST(SavedResultsFile, EachDamagedRecordIsRefusedAlone) {
    const struct {
        const char* record;
        const char* reason;
    } cases[] = {
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"$n\" \"L\" \"2\" 1;",
         "variable substitution \"$\""},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" n[x] \"L\" \"2\" 1;", "command substitution \"[\""},
        {"FoundResult {*}{B {QuarantineFile \"b\";} c n L 2 1}", "argument expansion {*}"},
        {"# FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"n\" \"L\" \"2\" 1;", "a comment"},
        {"FoundResult \"B\" {QuarantineFile \"b\";}x \"c\" \"n\" \"L\" \"2\" 1;",
         "extra characters after close-brace"},
        {"FoundResult \"B\"x {QuarantineFile \"b\";} \"c\" \"n\" \"L\" \"2\" 1;",
         "extra characters after close-quote"},
        {"FoundResult \"B {QuarantineFile \"b\";} \"c\" \"n\" \"L\" \"2\" 1;",
         "extra characters after close-quote"},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"n\" \"L\";", "FoundResult with 6 words"},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"n\" \"L\" \"2\" 1 1;",
         "FoundResult with 9 words"},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"n\" \"L\" \"two\" 1;",
         "the threat level is not a decimal number"},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"n\" \"L\" \"-1\" 1;",
         "the threat level is not a decimal number"},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"n\" \"L\" \"2\" yes;",
         "the restored flag is not a decimal number"},
        {"FoundResult \"B\" {Sentinel \"b\";} \"c\" \"n\" \"L\" \"2\" 1;",
         "the removal command is not one engine removal command"},
        {"FoundResult \"B\" {QuarantineFile [Sentinel];} \"c\" \"n\" \"L\" \"2\" 1;",
         "the removal command is not one engine removal command"},
        {"FoundResult \"B\" {QuarantineFile $path;} \"c\" \"n\" \"L\" \"2\" 1;",
         "the removal command is not one engine removal command"},
        {"FoundResult \"B\" {} \"c\" \"n\" \"L\" \"2\" 1;",
         "the removal command is not one engine removal command"},
        {"FoundResult \"B\" \"QuarantineFile x\\nSentinel\" \"c\" \"n\" \"L\" \"2\" 1;",
         "the removal command is not one engine removal command"},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"\\u0100\" \"L\" \"2\" 1;",
         "a character beyond one byte"},
        {"FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"a\\0b\" \"L\" \"2\" 1;", "a NUL character"},
    };
    const std::string good1 = "FoundResult \"A\" {QuarantineFile \"a\";} \"c\" \"n\" \"L1\" \"2\" 1;\r\n";
    const std::string good2 = "FoundResult \"C\" {QuarantineFile \"c\";} \"c\" \"n\" \"L3\" \"2\" 1;\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const ReadBack back = Read(good1 + c.record + "\r\n" + good2);
        ASSERT_EQ(back.results.size(), 2u);
        EXPECT_EQ(back.results[0].location, "L1");
        EXPECT_EQ(back.results[1].location, "L3");
        ASSERT_EQ(back.rejections.size(), 1u);
        EXPECT_EQ(back.rejections[0].line, 2u);
        EXPECT_EQ(back.rejections[0].reason, c.reason);
    }
}

// A brace left open swallows the rest of the text for Tcl; the reader refuses
// that record and reads on at the next line.
TEST(SavedResultsFile, UnclosedBraceCostsOnlyItsOwnRecord) {
    const ReadBack back = Read(
        "FoundResult \"B\" {QuarantineFile \"b\"; \"c\" \"n\" \"L2\" \"2\" 1;\n"
        "FoundResult \"C\" {QuarantineFile \"c\";} \"c\" \"n\" \"L3\" \"2\" 1;\n");
    ASSERT_EQ(back.rejections.size(), 1u);
    EXPECT_EQ(back.rejections[0].reason, "missing close-brace");
    ASSERT_EQ(back.results.size(), 1u);
    EXPECT_EQ(back.results[0].location, "L3");

    // Neither a brace nor a double quote stays open across a line end: the record
    // breaks at its line, and the next line is a record of its own.
    const ReadBack split = Read(
        "FoundResult \"B\" {QuarantineFile\n\"b\";} \"c\" \"n\" \"L2\" \"2\" 1;\n"
        "FoundResult \"C\" {QuarantineFile \"c\";} \"c\" \"n\nm\" \"L3\" \"2\" 1;\n"
        "FoundResult \"D\" {QuarantineFile \"d\";} \"c\" \"n\" \"L4\" \"2\" 1;\n");
    // Line 1 breaks at its open brace and line 2 is refused on its own; so are
    // line 3 at its open quote and line 4.
    ASSERT_FALSE(split.rejections.empty());
    EXPECT_EQ(split.rejections[0].line, 1u);
    EXPECT_EQ(split.rejections[0].reason, "missing close-brace");
    std::vector<std::size_t> lines;
    for (const Rejection& rejection : split.rejections) {
        lines.push_back(rejection.line);
        if (rejection.line == 3) {
            EXPECT_EQ(rejection.reason, "missing close-quote");
        }
    }
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 3, 4}));
    ASSERT_EQ(split.results.size(), 1u);
    EXPECT_EQ(split.results[0].location, "L4");
}

// Hostile texts, each followed by one good record: every one is read in work
// linear in its length (counted in characters looked at, not in time), nothing
// in it becomes a record but the good one, and no record is evaluated (the
// reader has nothing to evaluate with: a "[...]" stays text or refuses its line).
TEST(SavedResultsFile, HostileTextsAreReadInLinearWork) {
    const std::string good = "FoundResult \"G\" {QuarantineFile \"g\";} \"c\" \"n\" \"LG\" \"2\" 1;\r\n";
    const auto repeat = [](const std::string& unit, std::size_t total) {
        std::string text;
        text.reserve(total + unit.size());
        while (text.size() < total) text += unit;
        return text;
    };
    std::string highBytes;
    for (int i = 0; i < 1 << 16; ++i) highBytes += static_cast<char>(0x80 + (i * 37) % 0x80);
    const struct {
        const char* what;
        std::string text;
        bool goodRead;  // the good record after it is read (false: the hostile part hides it)
    } cases[] = {
        {"256 KiB of lines with an unclosed brace",
         repeat("FoundResult \"A\" {QuarantineFile \"a\"; \"c\" \"n\" \"L\" \"2\" 1;\r\n", 256 * 1024), true},
        {"256 KiB of lines of open braces only", repeat("{{{{{{{{\n", 256 * 1024), true},
        {"256 KiB of lines with an unclosed quote",
         repeat("FoundResult \"A {QuarantineFile a} c n L 2 1;\n", 256 * 1024), true},
        {"one 10 MB line in an open brace", "FoundResult \"A\" {" + std::string(10 << 20, 'x') + "\n", true},
        {"one 10 MB line in an open quote", "FoundResult \"" + std::string(10 << 20, 'x') + "\n", true},
        {"one 10 MB bare word", std::string(10 << 20, 'y') + "\n", true},
        {"one 10 MB line of nested braces", std::string(10 << 20, '{') + "\n", true},
        {"10 MB of blanks after a command", "FoundResult" + std::string(10 << 20, ' ') + "\n", true},
        {"10 MB of brackets and dollars", repeat("[exec calc] $x ", 10 << 20) + "\n", true},
        {"lines continued into an open brace",
         "FoundResult \"A\" {" + repeat("QuarantineFile \\\n", 256 * 1024) + "\n", true},
        {"bytes that are no UTF-8", repeat(highBytes + "{\"\n", 256 * 1024), true},
        {"escaped NULs", repeat("FoundResult \"\\0\" {QuarantineFile \"\\x00\";} c n L 2 1;\n", 256 * 1024),
         true},
        {"a text cut by a NUL", "FoundResult \"A\" {" + std::string(1 << 20, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = c.text + good;
        std::size_t steps = 0;
        std::vector<ScanResult> results;
        ReadSavedResults(
            text, [&](ScanResult&& result) { results.push_back(std::move(result)); }, nullptr, &steps);
        EXPECT_LE(steps, 3 * text.size() + 64) << "characters looked at for " << text.size();
        if (c.goodRead) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].location, "LG");
        } else {
            EXPECT_TRUE(results.empty());
        }
    }
}

// A record longer than the cap is refused where it passes it; the line after it
// is read.
TEST(SavedResultsFile, RecordsLongerThanTheCapAreRefused) {
    const std::string name(kMaxRecordLength, 'n');
    const ReadBack back = Read("FoundResult \"A\" {QuarantineFile \"a\";} \"c\" \"" + name +
                               "\" \"L1\" \"2\" 1;\n"
                               "FoundResult \"B\" {QuarantineFile \"b\";} \"c\" \"n\" \"L2\" \"2\" 1;\n");
    ASSERT_EQ(back.rejections.size(), 1u);
    EXPECT_EQ(back.rejections[0].line, 1u);
    EXPECT_EQ(back.rejections[0].reason, "a record longer than 1048576 bytes");
    ASSERT_EQ(back.results.size(), 1u);
    EXPECT_EQ(back.results[0].location, "L2");
}

// A text longer than the files the program reads is read up to its last whole
// line within the cap; the rest is refused as one.
TEST(SavedResultsFile, TextBeyondTheCapIsNotRead) {
    const std::string record = "FoundResult \"A\" {QuarantineFile \"a\";} \"c\" \"n\" \"L\" \"2\" 1;\n";
    std::string text;
    std::size_t within = 0;
    while (text.size() + record.size() <= kMaxSavedResultsLength) {
        text += record;
        ++within;
    }
    text += record + record;
    const ReadBack back = Read(text);
    EXPECT_EQ(back.results.size(), within);
    ASSERT_EQ(back.rejections.size(), 1u);
    EXPECT_EQ(back.rejections[0].line, within + 1);
    EXPECT_EQ(back.rejections[0].reason, "the text beyond 33554432 bytes is not read");
}

// Tcl's other rules as the records use them: escapes are replaced, a line may
// continue, blanks and ";" separate, a NUL ends the text.
TEST(SavedResultsFile, TclWordRules) {
    static const char text[] =
        "  FoundResult B \"QuarantineFile \\x41\\101\\u0042\\t\" c\\ d \"n\\\n   m\" {L\\\n  x} 7\r\n"
        ";;FoundResult C {RegValueQuarantine \"k\" \"v\" \"\" \"\";} c n \\$L\\[ 0 1\n"
        "FoundResult D {QuarantineFile d} c n L 2 1;\0FoundResult E {QuarantineFile e} c n L 2 1;";
    const ReadBack back = Read(std::string_view(text, sizeof text - 1));
    EXPECT_TRUE(back.rejections.empty()) << back.rejections.front().reason;
    ASSERT_EQ(back.results.size(), 3u);
    ExpectSame(back.results[0], Result("QuarantineFile AAB\t", "B", "c d", "n m", "L x", 7));
    ExpectSame(back.results[1], Result("RegValueQuarantine \"k\" \"v\" \"\" \"\";", "C", "c", "n", "$L[", 0));
    ExpectSame(back.results[2], Result("QuarantineFile d", "D", "c", "n", "L", 2));
}

TEST(SavedResultsFile, RemovalCommandTable) {
    const struct {
        const char* command;
        bool accepted;
    } cases[] = {
        {"QuarantineFile \"C:\\\\x\";", true},
        {"QuarantineCookie \"c\";", true},
        {"QuarantineFireFoxCookie \"f\\\\id\";", true},
        {"QuarantineLineInFile \"h\" \"3\" \"line\";", true},
        {"RegValueQuarantine \"k\" \"v\" \"\" \"\";", true},
        {"RegKeyQuarantine \"k\";", true},
        {"DeRegisterLsp \"1001\";", true},
        {"  QuarantineFile x  ;  ", true},
        {"QuarantineFile \"\\$x \\[y\\]\";", true},  // escaped: plain characters
        {"QuarantineFile {$x [y]};", true},          // braced: no substitution
        {"", false},
        {";", false},
        {"quarantinefile x;", false},
        {"QuarantineFile x; QuarantineFile y;", false},
        {"QuarantineFile x\nQuarantineFile y", false},
        {"QuarantineFile \"$x\";", false},
        {"QuarantineFile [x];", false},
        {"{QuarantineFile} x", true},
        {"{*}{QuarantineFile x}", false},
        {"# QuarantineFile x", false},
        {"exec calc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAcceptedRemovalCommand(c.command), c.accepted) << c.command;
    }
}

}  // namespace
}  // namespace qv::app::savedresults
