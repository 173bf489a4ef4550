// The escaping rule by its table, and the round trip through a reading of the
// escaped text by Tcl's backslash rules (the real Tcl round trip is in
// EvalQuotedCommand_test.cpp).
#include "bridge/TclEscape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "bridge/TclUnescapeForTest.h"

namespace qv::bridge {
namespace {

TEST(TclEscape, EscapesByTheTable) {
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain text", "plain text"},
        {"\t", "\\t"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"\x1b", "\\033"},
        {"\x01", "\\001"},
        {"\x1f", "\\037"},
        {"\x06\x0e", "\\006\\016"},
        {"$x", "\\$x"},
        {"\\\"[]{}", "\\\\\\\"\\[\\]\\{\\}"},
        {"C:\\a \"b\" $x", "C:\\\\a \\\"b\\\" \\$x"},
        {"\xe9\x7f\x80\xff", "\xe9\x7f\x80\xff"},
        {";# ", ";# "},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.escaped, TclEscape(c.text)) << c.text;
    }
}

TEST(TclEscape, RandomBytesComeBack) {
    std::mt19937 random(11);
    for (int round = 0; round < 500; ++round) {
        std::string bytes(random() % 48, '\0');
        for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
        std::string back;
        ASSERT_TRUE(TclUnescapeForTest(TclEscape(bytes), back)) << bytes;
        EXPECT_EQ(bytes, back);
    }
}

TEST(TclEscape, QuotedCommandEscapesEveryWord) {
    const char* words[] = {"cmd [x]", "a b", "$v", ""};
    EXPECT_EQ("\"cmd \\[x\\]\" \"a b\" \"\\$v\" \"\";", BuildQuotedCommand(4, words));
    const char* only[] = {"Only"};
    EXPECT_EQ("\"Only\";", BuildQuotedCommand(1, only));
    EXPECT_EQ("", BuildQuotedCommand(0, words));
}

}  // namespace
}  // namespace qv::bridge
