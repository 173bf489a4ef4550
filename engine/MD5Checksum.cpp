// MD5 as RFC 1321 gives it: 64-byte blocks, four rounds of sixteen steps over the
// chaining words A, B, C, D; the message is padded with 0x80 and zeros to 56 bytes
// modulo 64, then its bit length (little-endian, 64 bits) completes the last block.
#include "engine/MD5Checksum.h"

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <share.h>
#endif

namespace qv::engine {

namespace {

inline std::uint32_t RotateLeft(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// T[i] = floor(abs(sin(i + 1)) * 2^32), the table of RFC 1321.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

CMD5Checksum::CMD5Checksum() {
    Reset();
}

void CMD5Checksum::Reset() {
    std::memset(buffer_, 0, sizeof(buffer_));
    bitCount_[0] = bitCount_[1] = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
}

void CMD5Checksum::Transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<std::uint32_t>(block[i * 4]) |
               (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void CMD5Checksum::Update(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = (bitCount_[0] >> 3) & 0x3f;
    const std::uint64_t bits = (static_cast<std::uint64_t>(bitCount_[1]) << 32 | bitCount_[0]) +
                               (static_cast<std::uint64_t>(length) << 3);
    bitCount_[0] = static_cast<std::uint32_t>(bits);
    bitCount_[1] = static_cast<std::uint32_t>(bits >> 32);
    while (length > 0) {
        const std::size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(buffer_ + used, bytes, take);
        used += take;
        bytes += take;
        length -= take;
        if (used == 64) {
            Transform(buffer_);
            used = 0;
        }
    }
}

std::string CMD5Checksum::Final() {
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = static_cast<std::uint8_t>(bitCount_[0] >> (8 * i));
        lengthBytes[4 + i] = static_cast<std::uint8_t>(bitCount_[1] >> (8 * i));
    }
    const std::size_t used = (bitCount_[0] >> 3) & 0x3f;
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    static const std::uint8_t kPadding[64] = {0x80};
    Update(kPadding, padLength);
    Update(lengthBytes, 8);

    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (const std::uint32_t word : state_) {
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(word >> (8 * i));
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 15]);
        }
    }
    Reset();
    return text;
}

std::string CMD5Checksum::DigestBuffer(const void* data, std::size_t length) {
    CMD5Checksum md5;
    md5.Update(data, length);
    return md5.Final();
}

std::string CMD5Checksum::DigestOpenFile(std::FILE* file) {
    if (!file) return std::string();
    CMD5Checksum md5;
    std::vector<std::uint8_t> block(kReadBlockLength);
    for (;;) {
        const std::size_t read = std::fread(block.data(), 1, block.size(), file);
        if (read > 0) md5.Update(block.data(), read);
        if (read < block.size()) {
            if (std::ferror(file)) return std::string();
            break;
        }
    }
    return md5.Final();
}

std::string CMD5Checksum::DigestFile(const char* path) {
    if (!path) return std::string();
#ifdef _WIN32
    std::FILE* file = _fsopen(path, "rb", _SH_DENYWR);
#else
    std::FILE* file = std::fopen(path, "rb");
#endif
    if (!file) return std::string();
    std::string digest = DigestOpenFile(file);
    std::fclose(file);
    return digest;
}

}  // namespace qv::engine
