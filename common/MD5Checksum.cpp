// MD5 as RFC 1321 gives it: 64-byte blocks, four rounds of sixteen steps over the
// chaining words A, B, C, D; the message is padded with 0x80 and zeros to 56 bytes
// modulo 64, then its bit length (little-endian, 64 bits) completes the last block.
#include "common/MD5Checksum.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Owned.h"

#ifdef _WIN32
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv {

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

// One step: a = b + ((a + F(b, c, d) + x[k] + T[i]) <<< s). The 64 steps are
// written out so the compiler keeps the words in registers; the order of x and
// the shifts follow the kShift and kSine tables above. b is the word the step
// before made, so each function is written with as few operations after b as it
// can: G's two halves have no bit in common, so their sum is their union, and the
// half without b is added to a while b is still being made; H takes c ^ d first.
#define QV_MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += (x) + (t) + f((b), (c), (d));    \
    (a) = RotateLeft((a), (s)) + (b)
#define QV_MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define QV_MD5_G(b, c, d) (((c) & ~(d)) + ((b) & (d)))
#define QV_MD5_H(b, c, d) ((b) ^ ((c) ^ (d)))
#define QV_MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

void CMD5Checksum::Transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<std::uint32_t>(block[i * 4]) |
               (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
#define QV_MD5_ROUND(f, i, k0, k1, k2, k3)                          \
    QV_MD5_STEP(f, a, b, c, d, x[k0], kSine[i], kShift[i]);         \
    QV_MD5_STEP(f, d, a, b, c, x[k1], kSine[i + 1], kShift[i + 1]); \
    QV_MD5_STEP(f, c, d, a, b, x[k2], kSine[i + 2], kShift[i + 2]); \
    QV_MD5_STEP(f, b, c, d, a, x[k3], kSine[i + 3], kShift[i + 3])
    QV_MD5_ROUND(QV_MD5_F, 0, 0, 1, 2, 3);
    QV_MD5_ROUND(QV_MD5_F, 4, 4, 5, 6, 7);
    QV_MD5_ROUND(QV_MD5_F, 8, 8, 9, 10, 11);
    QV_MD5_ROUND(QV_MD5_F, 12, 12, 13, 14, 15);
    QV_MD5_ROUND(QV_MD5_G, 16, 1, 6, 11, 0);
    QV_MD5_ROUND(QV_MD5_G, 20, 5, 10, 15, 4);
    QV_MD5_ROUND(QV_MD5_G, 24, 9, 14, 3, 8);
    QV_MD5_ROUND(QV_MD5_G, 28, 13, 2, 7, 12);
    QV_MD5_ROUND(QV_MD5_H, 32, 5, 8, 11, 14);
    QV_MD5_ROUND(QV_MD5_H, 36, 1, 4, 7, 10);
    QV_MD5_ROUND(QV_MD5_H, 40, 13, 0, 3, 6);
    QV_MD5_ROUND(QV_MD5_H, 44, 9, 12, 15, 2);
    QV_MD5_ROUND(QV_MD5_I, 48, 0, 7, 14, 5);
    QV_MD5_ROUND(QV_MD5_I, 52, 12, 3, 10, 1);
    QV_MD5_ROUND(QV_MD5_I, 56, 8, 15, 6, 13);
    QV_MD5_ROUND(QV_MD5_I, 60, 4, 11, 2, 9);
#undef QV_MD5_ROUND
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

#undef QV_MD5_STEP
#undef QV_MD5_F
#undef QV_MD5_G
#undef QV_MD5_H
#undef QV_MD5_I

void CMD5Checksum::Update(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = (bitCount_[0] >> 3) & 0x3f;
    const std::uint64_t bits = (static_cast<std::uint64_t>(bitCount_[1]) << 32 | bitCount_[0]) +
                               (static_cast<std::uint64_t>(length) << 3);
    bitCount_[0] = static_cast<std::uint32_t>(bits);
    bitCount_[1] = static_cast<std::uint32_t>(bits >> 32);
    // Whole blocks are taken straight from the input; only a partial block is copied.
    while (used == 0 && length >= 64) {
        Transform(bytes);
        bytes += 64;
        length -= 64;
    }
    while (length > 0) {
        const std::size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(buffer_ + used, bytes, take);
        used += take;
        bytes += take;
        length -= take;
        if (used == 64) {
            Transform(buffer_);
            used = 0;
            while (length >= 64) {
                Transform(bytes);
                bytes += 64;
                length -= 64;
            }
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

std::string CMD5Checksum::DigestOpenFile(std::FILE* file, std::uint64_t length) {
    if (!file) return std::string();
    CMD5Checksum md5;
    std::vector<std::uint8_t> block(kReadBlockLength);
    std::uint64_t left = length;
    while (left > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        const std::size_t read = std::fread(block.data(), 1, wanted, file);
        if (read > 0) md5.Update(block.data(), read);
        left -= read;
        if (read < wanted) {
            if (std::ferror(file)) return std::string();
            break;  // the file ended first (it shrank since it was measured)
        }
    }
    return md5.Final();
}

std::string CMD5Checksum::DigestFile(const char* path) {
    // Only a regular file is read, and no further than the size it had when it was
    // opened: a device (such as a link to one that never ends), a pipe, or a file
    // another program keeps appending to would otherwise be read for ever.
    if (!path) return std::string();
#ifdef _WIN32
    const CFile file(_fsopen(path, "rb", _SH_DENYWR));
    if (!file) return std::string();
    struct _stati64 info;
    if (_fstati64(_fileno(file.get()), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return std::string();
#else
    // Opened without waiting for a writer, so that a pipe is turned away below
    // instead of blocking the open.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::string();
    const CFile file(fdopen(descriptor, "rb"));
    if (!file) {
        close(descriptor);
        return std::string();
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
#endif
    if (info.st_size < 0) return std::string();
    return DigestOpenFile(file.get(), static_cast<std::uint64_t>(info.st_size));
}

}  // namespace qv
