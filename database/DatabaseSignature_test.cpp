// The publisher's signature: only the build key's signature of exactly the sealed
// bytes checks; the database the build ships is signed so (by openssl, outside the
// program), and the engine's check reads that signature as it is.
#include "database/DatabaseSignature.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/FileIo.h"
#include "database/testing/DatabaseTestSigner.h"

namespace qv::database {
namespace {

using testing::SignatureFor;
using testing::TestSignature;

std::string BinFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    folder = folder.substr(0, folder.find_last_of('\\'));
    return folder.substr(0, folder.find_last_of('\\')) + "\\bin";
}

TEST(DatabaseSignature, OnlyThePublishersSignatureOfTheseBytesChecks) {
    const std::vector<std::uint8_t> sealed = testing::SealedScript("proc version {} {return {Test 7}}\n");
    ASSERT_FALSE(sealed.empty());
    const struct {
        TestSignature how;
        SignatureCheck expected;
    } cases[] = {
        {TestSignature::Publishers, SignatureCheck::Valid},
        {TestSignature::None, SignatureCheck::Malformed},
        {TestSignature::Strangers, SignatureCheck::NotThePublishers},
        {TestSignature::Damaged, SignatureCheck::NotThePublishers},
        {TestSignature::Truncated, SignatureCheck::Malformed},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> signature = SignatureFor(sealed, c.how);
        EXPECT_EQ(c.expected, CheckDatabaseSignature(sealed.data(), sealed.size(), signature))
            << static_cast<int>(c.how);
    }
    // One byte of the database changed, or one more: the signature no longer checks.
    const std::vector<std::uint8_t> signature = SignatureFor(sealed, TestSignature::Publishers);
    std::vector<std::uint8_t> changed = sealed;
    changed[changed.size() / 2] ^= 1;
    EXPECT_EQ(SignatureCheck::NotThePublishers,
              CheckDatabaseSignature(changed.data(), changed.size(), signature));
    changed = sealed;
    changed.push_back(0);
    EXPECT_EQ(SignatureCheck::NotThePublishers,
              CheckDatabaseSignature(changed.data(), changed.size(), signature));
    std::vector<std::uint8_t> flipped = signature;
    flipped[3] ^= 0x80;
    EXPECT_EQ(SignatureCheck::NotThePublishers,
              CheckDatabaseSignature(sealed.data(), sealed.size(), flipped));
}

// The order of the P-256 group (n), big-endian.
constexpr std::uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                     0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// n - s for the 32-byte big-endian s (the other s that the same r pairs with).
std::vector<std::uint8_t> Negated(const std::uint8_t* s) {
    std::vector<std::uint8_t> out(32);
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        const int d = kOrder[i] - s[i] - borrow;
        borrow = d < 0;
        out[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return out;
}

// r and s as a DER SEQUENCE of two INTEGERs (what other tools write).
std::vector<std::uint8_t> Der(const std::vector<std::uint8_t>& raw) {
    const auto integer = [](const std::uint8_t* value) {
        std::vector<std::uint8_t> bytes(value, value + 32);
        while (bytes.size() > 1 && bytes[0] == 0 && !(bytes[1] & 0x80)) bytes.erase(bytes.begin());
        if (bytes[0] & 0x80) bytes.insert(bytes.begin(), 0);
        bytes.insert(bytes.begin(), {0x02, static_cast<std::uint8_t>(bytes.size())});
        return bytes;
    };
    std::vector<std::uint8_t> body = integer(raw.data()), s = integer(raw.data() + 32);
    body.insert(body.end(), s.begin(), s.end());
    body.insert(body.begin(), {0x30, static_cast<std::uint8_t>(body.size())});
    return body;
}

std::vector<std::uint8_t> Joined(const std::vector<std::uint8_t>& r, const std::vector<std::uint8_t>& s) {
    std::vector<std::uint8_t> out = r;
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Signature files as a forger would shape them: none checks but the publisher's of
// exactly these bytes; every other length is not a signature at all.
TEST(DatabaseSignature, ForgedShapesOfASignatureDoNotCheck) {
    const std::vector<std::uint8_t> sealed = testing::SealedScript("proc version {} {return {Test 8}}\n");
    ASSERT_FALSE(sealed.empty());
    const std::vector<std::uint8_t> good = SignatureFor(sealed, TestSignature::Publishers);
    const std::vector<std::uint8_t> other = SignatureFor(sealed, TestSignature::Damaged);
    ASSERT_EQ(kSignatureLength, good.size());
    const std::vector<std::uint8_t> r(good.begin(), good.begin() + 32), s(good.begin() + 32, good.end());
    const std::vector<std::uint8_t> zero(32, 0), order(kOrder, kOrder + 32);
    std::vector<std::uint8_t> withNewline = good;
    withNewline.push_back('\n');
    const struct {
        const char* what;
        std::vector<std::uint8_t> signature;
        SignatureCheck expected;
    } cases[] = {
        {"empty", {}, SignatureCheck::Malformed},
        {"one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         SignatureCheck::Malformed},
        {"a line end after it", withNewline, SignatureCheck::Malformed},
        {"twice over", Joined(good, good), SignatureCheck::Malformed},
        {"DER", Der(good), SignatureCheck::Malformed},
        {"DER, padded to 64 bytes",
         [&] {
             std::vector<std::uint8_t> der = Der(good);
             der.resize(kSignatureLength, 0);
             return der;
         }(),
         SignatureCheck::NotThePublishers},
        {"r and s zero", Joined(zero, zero), SignatureCheck::NotThePublishers},
        {"r zero", Joined(zero, s), SignatureCheck::NotThePublishers},
        {"s zero", Joined(r, zero), SignatureCheck::NotThePublishers},
        {"r the group order", Joined(order, s), SignatureCheck::NotThePublishers},
        {"s the group order", Joined(r, order), SignatureCheck::NotThePublishers},
        {"all bits set", std::vector<std::uint8_t>(kSignatureLength, 0xFF), SignatureCheck::NotThePublishers},
        {"s and r swapped", Joined(s, r), SignatureCheck::NotThePublishers},
        {"the other s of a signature of other bytes",
         Joined(std::vector<std::uint8_t>(other.begin(), other.begin() + 32), Negated(other.data() + 32)),
         SignatureCheck::NotThePublishers},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CheckDatabaseSignature(sealed.data(), sealed.size(), c.signature)) << c.what;
    // The signature of an empty file checks an empty file, and nothing else.
    const std::vector<std::uint8_t> empty = SignatureFor({}, TestSignature::Publishers);
    EXPECT_EQ(SignatureCheck::Valid, CheckDatabaseSignature(nullptr, 0, empty));
    EXPECT_EQ(SignatureCheck::NotThePublishers, CheckDatabaseSignature(sealed.data(), sealed.size(), empty));
}

TEST(DatabaseSignature, TheShippedDatabaseCarriesThePublishersSignature) {
    std::vector<std::uint8_t> database, signature;
    ASSERT_EQ(ERROR_SUCCESS, ReadFileBytes(BinFolder() + "\\DataBase.ref", database, 1 << 26));
    ASSERT_EQ(ERROR_SUCCESS, ReadFileBytes(BinFolder() + "\\DataBase.ref.sig", signature, 4096));
    EXPECT_EQ(SignatureCheck::Valid, CheckDatabaseSignature(database.data(), database.size(), signature));
}

}  // namespace
}  // namespace qv::database
