#include "ScriptFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace qv::scriptfile {
namespace {

std::vector<unsigned char> Seal(const std::string& script) {
    std::vector<unsigned char> file;
    EXPECT_TRUE(SealScriptFile(script, file));
    return file;
}

// A file whose gzip stream holds `inflated` but whose header claims `claimed` bytes.
std::vector<unsigned char> WithLength(std::vector<unsigned char> file, std::uint32_t claimed) {
    for (int i = 0; i < 4; ++i) file[i] = static_cast<unsigned char>(claimed >> (8 * i));
    return file;
}

// The file with `count` bytes of `fill` after its ciphertext (whole blocks when
// `count` is a multiple of 16).
std::vector<unsigned char> WithTail(std::vector<unsigned char> file, std::size_t count, unsigned char fill) {
    file.insert(file.end(), count, fill);
    return file;
}

// The ciphertext of `second` after the whole of `first`: two databases run together.
std::vector<unsigned char> Joined(std::vector<unsigned char> first,
                                  const std::vector<unsigned char>& second) {
    first.insert(first.end(), second.begin() + 4, second.end());
    return first;
}

OpenError Open(const std::vector<unsigned char>& file, std::string* script = nullptr) {
    std::string out = script ? *script : std::string();
    const OpenError error = OpenScriptFile(file.data(), file.size(), out);
    if (script) *script = out;
    return error;
}

TEST(ScriptFile, SealedScriptsOpenByteForByte) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    for (const std::string& script :
         {std::string("proc StartScan {} {}"), std::string(), everyByte, std::string(100000, 'x')}) {
        const auto file = Seal(script);
        EXPECT_EQ(0u, (file.size() - 4) % kBlockLength);
        std::string back;
        ASSERT_EQ(OpenError::None, Open(file, &back));
        EXPECT_EQ(script, back);
    }
}

TEST(ScriptFile, TheHeaderIsThePlainLittleEndianLength) {
    const auto file = Seal(std::string(0x1234, 'a'));
    EXPECT_EQ(0x34, file[0]);
    EXPECT_EQ(0x12, file[1]);
    EXPECT_EQ(0, file[2]);
    EXPECT_EQ(0, file[3]);
}

TEST(ScriptFile, RefusesEveryDamagedForm) {
    const std::string script = "proc StartScan {} { return 1 }\n";
    const auto good = Seal(script);
    std::vector<unsigned char> wrongKey = good;
    // Re-encrypt the gzip stream under another vector: the cipher text is whole but wrong.
    for (size_t i = 4; i < wrongKey.size(); ++i) wrongKey[i] ^= 0x5A;
    std::vector<unsigned char> truncated(good.begin(), good.end() - 16);
    std::vector<unsigned char> seventeen(4 + 17, 0);
    struct Case {
        const char* name;
        std::vector<unsigned char> file;
        OpenError expected;
    } cases[] = {
        {"empty", {}, OpenError::TooShort},
        {"three bytes", {1, 2, 3}, OpenError::TooShort},
        {"17-byte ciphertext", seventeen, OpenError::NotWholeBlocks},
        {"length above the cap", WithLength(good, kMaxScriptLength + 1), OpenError::LengthTooLarge},
        {"length larger than the script", WithLength(good, static_cast<std::uint32_t>(script.size() + 1)),
         OpenError::Damaged},
        {"length shorter than the script", WithLength(good, static_cast<std::uint32_t>(script.size() - 1)),
         OpenError::Damaged},
        {"truncated gzip", truncated, OpenError::Damaged},
        {"wrong key", wrongKey, OpenError::Damaged},
        {"only a header", {0, 0, 0, 0}, OpenError::Damaged},
        {"a block of junk after the stream", WithTail(good, 16, 0x00), OpenError::TrailingData},
        {"three blocks of junk after the stream", WithTail(good, 48, 0xA5), OpenError::TrailingData},
        {"a second sealed stream after the first", Joined(good, Seal("proc StartScan {} { exit }\n")),
         OpenError::TrailingData},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(c.expected, Open(c.file, &out)) << c.name;
        EXPECT_EQ("untouched", out) << c.name;
    }
}

TEST(ScriptFile, CbcChainsFromTheFixedVector) {
    // Two equal plain blocks give different cipher blocks, and decrypting restores them.
    std::vector<unsigned char> data(32, 0x41);
    ASSERT_TRUE(EncryptCbc(data.data(), data.size()));
    EXPECT_NE(std::vector<unsigned char>(data.begin(), data.begin() + 16),
              std::vector<unsigned char>(data.begin() + 16, data.end()));
    ASSERT_TRUE(DecryptCbc(data.data(), data.size()));
    EXPECT_EQ(std::vector<unsigned char>(32, 0x41), data);
    EXPECT_FALSE(EncryptCbc(data.data(), 15));
}

}  // namespace
}  // namespace qv::scriptfile
