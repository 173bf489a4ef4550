// The one meeting place of 8-bit and wide text: what round-trips, what never stands in
// for a character the code page lacks, and what the exact forms refuse.
#include "common/AnsiText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Every byte that is a character of the code page comes back as itself.
TEST(AnsiText, EveryCharacterOfTheCodePageRoundTrips) {
    for (int byte = 1; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        std::wstring wide = L"untouched";
        if (!WideFromAnsiExact(text, wide)) {
            EXPECT_EQ(wide, L"untouched") << byte;
            continue;
        }
        EXPECT_EQ(wide, WideFromAnsi(text)) << byte;
        std::string back;
        EXPECT_TRUE(AnsiFromWideExact(wide, back)) << byte;
        EXPECT_EQ(back, text) << byte;
        EXPECT_EQ(AnsiFromWide(wide), text) << byte;
    }
    // NULs inside the text are text.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(WideFromAnsi(withNul), std::wstring(L"a\0b", 3));
    EXPECT_EQ(AnsiFromWide(std::wstring(L"a\0b", 3)), withNul);
}

// A character without a byte of its own is never given a look-alike byte: a path
// built from it cannot turn into one that climbs a folder or names another file.
TEST(AnsiText, NoLookAlikeStandsInForACharacter) {
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "constraint: a UTF-8 code page carries every character";
    const struct {
        const wchar_t* text;
        const char* never;
    } cases[] = {
        {L"\xFF0E", "."},      // full-width full stop
        {L"\xFF3C", "\\"},     // full-width reverse solidus
        {L"\x2215", "/"},      // division slash
        {L"\x2024", "."},      // one dot leader
        {L"\x4E2D", nullptr},  // no byte at all in a Western code page
    };
    for (const auto& c : cases) {
        std::string exact = "untouched";
        const std::string shown = AnsiFromWide(c.text);
        if (AnsiFromWideExact(c.text, exact)) continue;  // the code page has it
        EXPECT_EQ(exact, "untouched");
        if (c.never) {
            EXPECT_NE(shown, c.never);
        }
        EXPECT_EQ(shown, "?");
    }
}

TEST(AnsiText, Utf8OfWideText) {
    EXPECT_EQ(Utf8FromWide(L""), "");
    EXPECT_EQ(Utf8FromWide(L"a\x00E9\x4E2D"), "a\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(Utf8FromWide(std::wstring(L"x\0y", 3)), std::string("x\0y", 3));
}

}  // namespace
}  // namespace qv
