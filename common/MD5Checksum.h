// The MD5 digest (RFC 1321) of a buffer or a file, as 32 lowercase hexadecimal
// digits. The engine compares files against MD5 definitions with it; the windowed
// program identifies upload samples with it.
//
//   CMD5Checksum::DigestBuffer("abc", 3) == "900150983cd24fb0d6963f7d28e17f72"
//
// Every failure (a file that cannot be opened or read, or that is not a regular
// file) gives the empty text; callers take the empty text as "no digest".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qv {

class CMD5Checksum {
  public:
    // Files are read in blocks of this many bytes.
    static constexpr std::size_t kReadBlockLength = 64 * 1024;

    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    // Opens the file for binary reading, denying writes to others (on Windows), and
    // digests its content up to the size it had when it was opened; empty when it
    // cannot be opened (also when another process holds it open for writing) or
    // read, or when it is not a regular file (a device, such as a link to one that
    // never ends, or a pipe), which is never read.
    static std::string DigestFile(const char* path);
    // Digests at most `length` bytes of an open file from its current position
    // (fewer when the file ends first); empty when a read fails.
    static std::string DigestOpenFile(std::FILE* file, std::uint64_t length);
    static std::string DigestBuffer(const void* data, std::size_t length);

    void Update(const void* data, std::size_t length);
    // Pads, appends the bit length and gives the digest text; the object starts over.
    std::string Final();

  private:
    void Reset();
    void Transform(const std::uint8_t block[64]);

    std::uint8_t buffer_[64];
    std::uint32_t bitCount_[2];  // message length in bits: low, high
    std::uint32_t state_[4];
};

}  // namespace qv
