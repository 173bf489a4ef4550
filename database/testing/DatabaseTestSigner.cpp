#include "database/testing/DatabaseTestSigner.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstring>
#include <fstream>

#include "database/DatabaseSignature.h"
#include "database/ScriptFile.h"
// The build's key pair (kDatabaseTestKeyPair: x, y, d), for the tests only.
#include "qv_database_test_key.h"

namespace qv::database::testing {

namespace {

struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    explicit Provider(const wchar_t* name) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) handle = nullptr;
    }
    ~Provider() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};

struct KeyHandle {
    BCRYPT_KEY_HANDLE handle = nullptr;
    ~KeyHandle() {
        if (handle) BCryptDestroyKey(handle);
    }
};

std::vector<std::uint8_t> Sign(const std::vector<std::uint8_t>& data, bool publishers) {
    const Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    std::uint8_t digest[32] = {};
    if (!ecdsa.handle || !DatabaseDigest(data.data(), data.size(), digest)) return {};
    KeyHandle key;
    if (publishers) {
        UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 96] = {};
        const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
        std::memcpy(blob, &header, sizeof header);
        std::memcpy(blob + sizeof header, kDatabaseTestKeyPair, 96);
        if (!BCRYPT_SUCCESS(BCryptImportKeyPair(ecdsa.handle, nullptr, BCRYPT_ECCPRIVATE_BLOB, &key.handle,
                                                blob, sizeof blob, 0)))
            return {};
    } else if (!BCRYPT_SUCCESS(BCryptGenerateKeyPair(ecdsa.handle, &key.handle, 256, 0)) ||
               !BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key.handle, 0))) {
        return {};
    }
    std::vector<std::uint8_t> signature(kSignatureLength);
    ULONG made = 0;
    if (!BCRYPT_SUCCESS(BCryptSignHash(key.handle, nullptr, digest, sizeof digest, signature.data(),
                                       static_cast<ULONG>(signature.size()), &made, 0)) ||
        made != kSignatureLength)
        return {};
    return signature;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

std::vector<std::uint8_t> SignatureFor(const std::vector<std::uint8_t>& data, TestSignature how) {
    switch (how) {
        case TestSignature::None:
            return {};
        case TestSignature::Publishers:
            return Sign(data, true);
        case TestSignature::Strangers:
            return Sign(data, false);
        case TestSignature::Damaged: {
            std::vector<std::uint8_t> other = data;
            other.push_back(0);
            return Sign(other, true);
        }
        case TestSignature::Truncated: {
            std::vector<std::uint8_t> signature = Sign(data, true);
            signature.resize(signature.size() / 2);
            return signature;
        }
    }
    return {};
}

std::vector<std::uint8_t> SealedScript(const std::string& script) {
    std::vector<unsigned char> sealed;
    if (!qv::scriptfile::SealScriptFile(script, sealed)) return {};
    return sealed;
}

bool WriteTestDatabase(const std::string& path, const std::string& script, TestSignature how) {
    const std::vector<std::uint8_t> sealed = SealedScript(script);
    if (sealed.empty() || !WriteBytes(path, sealed)) return false;
    const std::string signaturePath = path + kSignatureSuffix;
    if (how == TestSignature::None) {
        DeleteFileA(signaturePath.c_str());
        return true;
    }
    const std::vector<std::uint8_t> signature = SignatureFor(sealed, how);
    return !signature.empty() && WriteBytes(signaturePath, signature);
}

}  // namespace qv::database::testing
