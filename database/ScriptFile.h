// The sealed script file: "DataBase.ref", the saved scan results and the
// log-analysis script all share this form.
//
//   offset 0, 4 bytes   L, the length of the script, 32-bit little-endian, plain
//   offset 4, the rest  Twofish-128 in CBC mode over a gzip stream (RFC 1952)
//                       whose inflated content is the L-byte script; the stream
//                       is zero-padded to the 16-byte block before encryption
//
// The key and the first chaining block are fixed (kScriptKey, kScriptIv).
//
// OpenScriptFile refuses anything that is not exactly such a file, so a damaged
// database is never half-evaluated: a file shorter than 4 bytes, a ciphertext
// that is not whole blocks, an L above kMaxScriptLength, an inflate that does
// not end the gzip stream with exactly L bytes, and a ciphertext longer than the
// stream needs (a whole block or more after its end: the padding is always
// shorter than one block).
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::scriptfile {

inline constexpr char kScriptKey[] = "Wr4nTq8ZbLk2MvHs";
inline constexpr char kScriptIv[] = "pD7xGe3RuN9cYa5J";
inline constexpr std::size_t kBlockLength = 16;
inline constexpr std::uint32_t kMaxScriptLength = 256u * 1024u * 1024u;
// The largest file the readers take: a script at the cap, compressed, is at most a
// little longer than the cap.
inline constexpr std::uint64_t kMaxFileLength = kMaxScriptLength + 4096u;

enum class OpenError {
    None,
    TooShort,        // no room for the 4-byte length
    NotWholeBlocks,  // the ciphertext is not a multiple of 16 bytes
    LengthTooLarge,  // L above kMaxScriptLength
    CipherFailed,    // the Twofish module could not be opened
    Damaged,         // not a gzip stream, or one that does not end with exactly L bytes
    TrailingData,    // a whole block or more after the end of the gzip stream
};

// Seals `script` (any bytes) into the file form. Returns false when the cipher
// or the deflate cannot be set up.
bool SealScriptFile(const std::string& script, std::vector<unsigned char>& file);

// Opens a sealed file. On success `script` holds exactly the L script bytes.
OpenError OpenScriptFile(const unsigned char* data, std::size_t length, std::string& script);

// Twofish-128 CBC over whole blocks, in place, with the fixed key and vector.
bool EncryptCbc(unsigned char* data, std::size_t length);
bool DecryptCbc(unsigned char* data, std::size_t length);

}  // namespace qv::scriptfile
