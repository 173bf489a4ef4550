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

TEST(DatabaseSignature, TheShippedDatabaseCarriesThePublishersSignature) {
    std::vector<std::uint8_t> database, signature;
    ASSERT_EQ(ERROR_SUCCESS, ReadFileBytes(BinFolder() + "\\DataBase.ref", database, 1 << 26));
    ASSERT_EQ(ERROR_SUCCESS, ReadFileBytes(BinFolder() + "\\DataBase.ref.sig", signature, 4096));
    EXPECT_EQ(SignatureCheck::Valid, CheckDatabaseSignature(database.data(), database.size(), signature));
}

}  // namespace
}  // namespace qv::database
