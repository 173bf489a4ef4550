#include "bridge/pipe/PipeMessage.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace qv::pipe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(PipeMessageHeader, CodesTravelAsTheirNamesReversed) {
    for (PipeCode code : kAllPipeCodes) {
        std::uint8_t raw[kPipeHeaderLength];
        PipeMessageHeader{std::uint32_t(code), 0}.Encode(raw);
        const std::string name = PipeCodeName(std::uint32_t(code));
        ASSERT_EQ(4u, name.size());
        EXPECT_EQ(std::string(name.rbegin(), name.rend()), std::string(raw, raw + 4)) << name;
    }
}

TEST(PipeMessageHeader, GoldenBytesOfACallHeader) {
    std::uint8_t raw[kPipeHeaderLength];
    PipeMessageHeader{std::uint32_t(PipeCode::CALL), 8}.Encode(raw);
    EXPECT_EQ("4C 4C 41 43 08 00 00 00", Hex(raw));
    const PipeMessageHeader back = PipeMessageHeader::Decode(raw);
    EXPECT_EQ(std::uint32_t(PipeCode::CALL), back.code);
    EXPECT_EQ(8u, back.length);

    const std::uint8_t big[kPipeHeaderLength] = {0x4E, 0x52, 0x54, 0x52, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::uint32_t(PipeCode::RTRN), PipeMessageHeader::Decode(big).code);
    EXPECT_EQ(0xFFFFFFFFu, PipeMessageHeader::Decode(big).length);
}

TEST(PipeMessageHeader, UnknownCodesAreNamedInHex) {
    EXPECT_EQ("CALL", PipeCodeName(0x43414C4C));
    EXPECT_EQ("0x00000000", PipeCodeName(0));
    EXPECT_EQ("0xDEADBEEF", PipeCodeName(0xDEADBEEF));
    EXPECT_FALSE(IsKnownPipeCode(0x4C4C4143));  // CALL with its bytes the wrong way round
}

TEST(PipeMessage, EveryPayloadHasANulOfItsOwn) {
    const Bytes payload = B("no terminator");
    PipeMessage message(std::uint32_t(PipeCode::RGFN), payload);
    EXPECT_EQ(payload.size(), message.length());
    EXPECT_EQ('\0', message.text()[payload.size()]);
    EXPECT_EQ("no terminator", std::string(message.text()));

    PipeMessage empty;
    EXPECT_EQ(0u, empty.length());
    EXPECT_EQ('\0', empty.text()[0]);

    ASSERT_TRUE(message.Allocate(std::uint32_t(PipeCode::CALL), 3));
    EXPECT_EQ(Bytes(3, 0), Bytes(message.payload().begin(), message.payload().end()));
    EXPECT_EQ('\0', message.text()[3]);
    message.Clear();
    EXPECT_EQ(0u, message.code());
    EXPECT_EQ(0u, message.length());
}

TEST(CallPayload, WordsRoundTrip) {
    const std::vector<std::string_view> words = {"ScanFile", "C:\\a b\\c.exe", "", "x"};
    const Bytes payload = BuildCallPayload(words);
    EXPECT_EQ(B(std::string("ScanFile\0C:\\a b\\c.exe\0\0x\0", 25)), payload);
    const auto back = ParseCallWords(payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(words, *back);
}

TEST(CallPayload, ParsesByTheTable) {
    struct Case {
        std::string payload;
        std::optional<std::vector<std::string_view>> words;
    } cases[] = {
        {"", std::vector<std::string_view>{}},  // no words: ERRR 1
        {std::string("a\0", 2), std::vector<std::string_view>{"a"}},
        {std::string("\0", 1), std::vector<std::string_view>{""}},
        {std::string("a\0bc\0", 5), std::vector<std::string_view>{"a", "bc"}},
        {"a", std::nullopt},  // last word without its NUL
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.words, ParseCallWords(B(c.payload))) << Hex(B(c.payload));
    }
}

TEST(TextPayload, ParsesByTheTable) {
    struct Case {
        std::string payload;
        std::optional<std::string_view> text;
    } cases[] = {
        {"", std::string_view()},  // CONN without a path
        {std::string("\0", 1), std::string_view()},
        {std::string("C:\\Prog\\Dunmareler.dll\0", 23), "C:\\Prog\\Dunmareler.dll"},
        {"KYRLog", std::nullopt},                      // no NUL
        {std::string("KYR\0Log\0", 8), std::nullopt},  // a NUL inside: the text would be cut
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, ParseTextPayload(B(c.payload))) << Hex(B(c.payload));
    }
    EXPECT_EQ(B(std::string("LoadScript\0", 11)), BuildTextPayload("LoadScript"));
}

TEST(ErrorPayload, IsExactlyFourLittleEndianBytes) {
    EXPECT_EQ("CD 04 00 00", Hex(BuildErrorPayload(1229)));
    EXPECT_EQ(1229u, ParseErrorPayload(BuildErrorPayload(1229)));
    EXPECT_EQ(0xFFFFFFFFu, ParseErrorPayload(BuildErrorPayload(0xFFFFFFFF)));
    EXPECT_FALSE(ParseErrorPayload(Bytes{}));
    EXPECT_FALSE(ParseErrorPayload(Bytes{1, 0, 0}));
    EXPECT_FALSE(ParseErrorPayload(Bytes{1, 0, 0, 0, 0}));
}

TEST(PipeSuffix, IsEightLettersAndANul) {
    struct Case {
        std::string payload;
        bool valid;
    } cases[] = {
        {std::string("AbCdEfGh\0", 9), true},
        {std::string("zzzzzzzz\0", 9), true},
        {"AbCdEfGh", false},
        {std::string("AbCdEfG\0", 8), false},
        {std::string("AbCdEfGhi\0", 10), false},
        {std::string("AbCd1fGh\0", 9), false},
        {std::string("AbCd\\fGh\0", 9), false},
        {std::string("AbCd\0fGh\0", 9), false},
        {std::string("AbCdEfGhX", 9), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, IsPipeSuffix(B(c.payload))) << c.payload;
}

// A random source that hands out the given bytes, then fails.
RandomBytes Scripted(Bytes bytes) {
    auto queue = std::make_shared<std::deque<std::uint8_t>>(bytes.begin(), bytes.end());
    return [queue](std::uint8_t* data, std::size_t length) {
        if (queue->size() < length) return false;
        for (std::size_t i = 0; i < length; ++i) {
            data[i] = queue->front();
            queue->pop_front();
        }
        return true;
    };
}

TEST(PipeSuffix, DrawsEvenlyFromTheLettersAndRejectsBiasedBytes) {
    // 0 -> 'A', 25 -> 'Z', 26 -> 'a', 51 -> 'z', 52 -> 'A' again, 207 -> 'z'; 208
    // and up are drawn again because they would favour the first letters.
    Bytes bytes = {0, 208, 25, 255, 26, 51, 52, 207, 230, 1, 2, 3, 4, 5, 6, 7};
    char suffix[kPipeSuffixLength];
    ASSERT_TRUE(DrawPipeSuffix(Scripted(bytes), suffix));
    EXPECT_EQ(std::string("AZazAzBC"), std::string(suffix));
    EXPECT_TRUE(IsPipeSuffix({reinterpret_cast<const std::uint8_t*>(suffix), sizeof suffix}));

    // More than one round when too many bytes were rejected.
    bytes.assign(16, 250);
    bytes.insert(bytes.end(), 16, 1);
    ASSERT_TRUE(DrawPipeSuffix(Scripted(bytes), suffix));
    EXPECT_EQ(std::string("BBBBBBBB"), std::string(suffix));
}

TEST(PipeSuffix, AFailingSourceDrawsNothing) {
    char suffix[kPipeSuffixLength] = "untouch";
    EXPECT_FALSE(DrawPipeSuffix(Scripted({}), suffix));
    EXPECT_EQ(std::string("untouch"), std::string(suffix));
    // A source stuck on rejected bytes is given up on.
    EXPECT_FALSE(DrawPipeSuffix([](std::uint8_t* d, std::size_t n) { return std::fill(d, d + n, 255), true; },
                                suffix));
    EXPECT_EQ(std::string("untouch"), std::string(suffix));
}

TEST(CallResultPayload, AnEmptyResultIsThirteenBytes) {
    const Bytes payload = CallResultPayload{0, ""}.Build();
    EXPECT_EQ("00 00 00 00 01 00 00 00 00 00 00 00 00", Hex(payload));
    const auto back = CallResultPayload::Parse(payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(0, back->code);
    EXPECT_EQ("", back->text);
}

TEST(CallResultPayload, CarriesCodeAndText) {
    const Bytes payload = CallResultPayload{1, "invalid command name \"x\""}.Build();
    EXPECT_EQ(24u + 13u, payload.size());
    const auto back = CallResultPayload::Parse(payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(1, back->code);
    EXPECT_EQ("invalid command name \"x\"", back->text);

    const Bytes with_nul = CallResultPayload{-1, std::string_view("a\0b", 3)}.Build();
    const auto negative = CallResultPayload::Parse(with_nul);
    ASSERT_TRUE(negative);
    EXPECT_EQ(-1, negative->code);
    EXPECT_EQ(std::string_view("a\0b", 3), negative->text);
}

TEST(CallResultPayload, RejectsMalformedPayloads) {
    const Bytes good = CallResultPayload{0, "ok"}.Build();  // n = 3, 15 bytes
    auto with_n = [&](std::uint32_t n) {
        Bytes p = good;
        p[4] = std::uint8_t(n);
        p[5] = std::uint8_t(n >> 8);
        p[6] = std::uint8_t(n >> 16);
        p[7] = std::uint8_t(n >> 24);
        return p;
    };
    Bytes no_nul = good;
    no_nul[10] = 'x';
    const Bytes cases[] = {
        {},
        Bytes(good.begin(), good.begin() + 12),  // no text at all
        Bytes(good.begin(), good.end() - 1),     // cut short
        with_n(0),
        with_n(2),
        with_n(4),
        with_n(0xFFFFFFFF),  // would reach far past the end
        no_nul,
    };
    for (const Bytes& c : cases) EXPECT_FALSE(CallResultPayload::Parse(c)) << Hex(c);
    EXPECT_TRUE(CallResultPayload::Parse(good));
}

}  // namespace
}  // namespace qv::pipe
