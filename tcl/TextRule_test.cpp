#include "TextRule.h"

#include <gtest/gtest.h>

#include <random>

namespace qv::tcltext {
namespace {

TEST(TextRule, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = AnsiToUtf8(all);
    EXPECT_EQ(all.size() + 128, utf8.size());
    EXPECT_EQ(all, Utf8ToAnsi(utf8));
}

TEST(TextRule, ConvertsByTheTable) {
    struct Case {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\x89", "\xC9"},                // U+00C9
        {"\xC2\x80", "\x80"},                // U+0080
        {"\xC0\x80", std::string(1, '\0')},  // Tcl's NUL
        {"\xE2\x82\xAC", "?"},               // U+20AC has no byte
        {"\xF0\x9F\x98\x80", "?"},           // beyond the BMP
        {"\xC3", "\xC3"},                    // cut short: kept as a byte
        {"\xFF\xFE", "\xFF\xFE"},            // not UTF-8: kept byte by byte
        {"\xE2\x28\xA1", "\xE2(\xA1"},       // broken continuation
    };
    for (const Case& c : cases) EXPECT_EQ(c.ansi, Utf8ToAnsi(c.utf8)) << c.utf8;
}

TEST(TextRule, RandomBytesRoundTrip) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 256);
        EXPECT_EQ(bytes, Utf8ToAnsi(AnsiToUtf8(bytes)));
    }
}

}  // namespace
}  // namespace qv::tcltext
