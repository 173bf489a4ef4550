// The publisher's signature of a definitions database.
//
// A sealed database ("DataBase.ref", ScriptFile.h) carries a detached signature in
// the file of its name with ".sig" added ("DataBase.ref.sig"): 64 bytes, the ECDSA
// P-256 signature (r then s, 32 bytes each, big-endian) of the SHA-256 digest of the
// sealed file's bytes, exactly as they are. It is checked with the publisher's public
// key, which is built into the engine (the build makes it from its signing key, see
// scripts/database-signing); the private key never ships. The engine takes a
// replacement database only with a signature that checks (DatabaseStaging.h).
//
// The check uses the system's cryptography (CNG).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::database {

inline constexpr char kSignatureSuffix[] = ".sig";
inline constexpr std::size_t kSignatureLength = 64;

enum class SignatureCheck {
    Valid,             // the publisher's key signed exactly these bytes
    Missing,           // there is no signature file
    Malformed,         // the signature file is not 64 bytes
    NotThePublishers,  // the signature does not check with the publisher's key
    CannotCheck,       // the system's cryptography could not be used
};

// Checks `signature` (the signature file's bytes) for the sealed file `data`.
SignatureCheck CheckDatabaseSignature(const std::uint8_t* data, std::size_t length,
                                      const std::vector<std::uint8_t>& signature);

// The same with a public key of the caller's (x then y, 32 bytes each): for tests.
SignatureCheck CheckDatabaseSignatureWith(const std::uint8_t (&publicKey)[64], const std::uint8_t* data,
                                          std::size_t length, const std::vector<std::uint8_t>& signature);

// The SHA-256 digest of `data` (what the signature signs); false when the system's
// cryptography could not be used.
bool DatabaseDigest(const std::uint8_t* data, std::size_t length, std::uint8_t (&digest)[32]);

// The same digest over pieces, for a file read a piece at a time.
class DatabaseDigester {
  public:
    DatabaseDigester();
    ~DatabaseDigester();
    DatabaseDigester(const DatabaseDigester&) = delete;
    DatabaseDigester& operator=(const DatabaseDigester&) = delete;
    // False when the system's cryptography could not be used (then or before).
    bool Add(const std::uint8_t* data, std::size_t length);
    bool Finish(std::uint8_t (&digest)[32]);

  private:
    void* algorithm_ = nullptr;
    void* hash_ = nullptr;
    bool failed_ = false;
};

// Checks `signature` for the sealed file whose digest (DatabaseDigest) is `digest`.
SignatureCheck CheckDigestSignature(const std::uint8_t (&digest)[32],
                                    const std::vector<std::uint8_t>& signature);

// Why a database was refused, in words for the log ("it carries no signature", ...).
const char* SignatureCheckText(SignatureCheck check);

}  // namespace qv::database
