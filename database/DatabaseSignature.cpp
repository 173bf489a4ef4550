#include "database/DatabaseSignature.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>

// The build's public key (kDatabasePublicKey), made from its signing key.
#include "qv_database_public_key.h"

namespace qv::database {

namespace {

// Owners of the CNG handles used here.
class Algorithm {
  public:
    explicit Algorithm(const wchar_t* name) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0))) handle_ = nullptr;
    }
    ~Algorithm() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Key {
  public:
    Key() = default;
    ~Key() {
        if (handle_) BCryptDestroyKey(handle_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    BCRYPT_KEY_HANDLE* out() { return &handle_; }
    BCRYPT_KEY_HANDLE get() const { return handle_; }

  private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

class Hash {
  public:
    explicit Hash(BCRYPT_ALG_HANDLE algorithm) {
        if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &handle_, nullptr, 0, nullptr, 0, 0)))
            handle_ = nullptr;
    }
    ~Hash() {
        if (handle_) BCryptDestroyHash(handle_);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    BCRYPT_HASH_HANDLE get() const { return handle_; }

  private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

bool DatabaseDigest(const std::uint8_t* data, std::size_t length, std::uint8_t (&digest)[32]) {
    const Algorithm sha256(BCRYPT_SHA256_ALGORITHM);
    if (!sha256.get()) return false;
    const Hash hash(sha256.get());
    if (!hash.get()) return false;
    // In pieces that a ULONG counts.
    for (std::size_t done = 0; done < length;) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(length - done, 1u << 30));
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), const_cast<PUCHAR>(data + done), piece, 0)))
            return false;
        done += piece;
    }
    return BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest, sizeof digest, 0));
}

DatabaseDigester::DatabaseDigester() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    failed_ = !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    if (!failed_) failed_ = !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    algorithm_ = algorithm;
    hash_ = hash;
}

DatabaseDigester::~DatabaseDigester() {
    if (hash_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
    if (algorithm_) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
}

bool DatabaseDigester::Add(const std::uint8_t* data, std::size_t length) {
    for (std::size_t done = 0; !failed_ && done < length;) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(length - done, 1u << 30));
        failed_ = !BCRYPT_SUCCESS(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_),
                                                 const_cast<PUCHAR>(data + done), piece, 0));
        done += piece;
    }
    return !failed_;
}

bool DatabaseDigester::Finish(std::uint8_t (&digest)[32]) {
    if (!failed_)
        failed_ = !BCRYPT_SUCCESS(
            BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), digest, sizeof digest, 0));
    return !failed_;
}

namespace {

SignatureCheck CheckDigestSignatureWith(const std::uint8_t (&publicKey)[64], const std::uint8_t (&digest)[32],
                                        const std::vector<std::uint8_t>& signature) {
    if (signature.size() != kSignatureLength) return SignatureCheck::Malformed;
    const Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!ecdsa.get()) return SignatureCheck::CannotCheck;
    // BCRYPT_ECCKEY_BLOB, then x and y.
    UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64] = {};
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, publicKey, 64);
    Key key;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(), blob,
                                            sizeof blob, 0)))
        return SignatureCheck::CannotCheck;
    const NTSTATUS verified =
        BCryptVerifySignature(key.get(), nullptr, const_cast<PUCHAR>(digest), sizeof digest,
                              const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0);
    return BCRYPT_SUCCESS(verified) ? SignatureCheck::Valid : SignatureCheck::NotThePublishers;
}

}  // namespace

SignatureCheck CheckDatabaseSignatureWith(const std::uint8_t (&publicKey)[64], const std::uint8_t* data,
                                          std::size_t length, const std::vector<std::uint8_t>& signature) {
    if (signature.size() != kSignatureLength) return SignatureCheck::Malformed;
    std::uint8_t digest[32] = {};
    if (!DatabaseDigest(data, length, digest)) return SignatureCheck::CannotCheck;
    return CheckDigestSignatureWith(publicKey, digest, signature);
}

SignatureCheck CheckDigestSignature(const std::uint8_t (&digest)[32],
                                    const std::vector<std::uint8_t>& signature) {
    return CheckDigestSignatureWith(kDatabasePublicKey, digest, signature);
}

SignatureCheck CheckDatabaseSignature(const std::uint8_t* data, std::size_t length,
                                      const std::vector<std::uint8_t>& signature) {
    return CheckDatabaseSignatureWith(kDatabasePublicKey, data, length, signature);
}

const char* SignatureCheckText(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Valid:
            return "its signature is the publisher's";
        case SignatureCheck::Missing:
            return "it carries no signature";
        case SignatureCheck::Malformed:
            return "its signature file is not a signature";
        case SignatureCheck::NotThePublishers:
            return "its signature is not the publisher's";
        case SignatureCheck::CannotCheck:
            return "its signature could not be checked";
    }
    return "its signature could not be checked";
}

}  // namespace qv::database
