#include "ExecutableType.h"

#include <cstring>
#include <optional>

#include "IFile.h"

namespace qv::scan {
namespace {

std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads count bytes at offset; bytes beyond the end of the file stay 0. Returns the
// count read.
std::size_t ReadAt(IFile& file, std::uint64_t offset, unsigned char* buffer, std::size_t count) {
    std::memset(buffer, 0, count);
    file.Seek(static_cast<std::int64_t>(offset), 0);
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = file.Read(buffer + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool EndsWith(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The kind by the headers of a file with a DOS header; nothing for any other file.
std::optional<BinaryType> ByHeaders(IFile& file, std::uint64_t size) {
    unsigned char dos[64];
    if (size < sizeof dos || ReadAt(file, 0, dos, sizeof dos) < sizeof dos || dos[0] != 'M' || dos[1] != 'Z')
        return std::nullopt;
    const std::uint64_t header = Le32(dos + 60);
    unsigned char next[24];
    if (header + sizeof next > size || ReadAt(file, header, next, sizeof next) < sizeof next)
        return BinaryType::Dos;
    if (std::memcmp(next, "PE\0\0", 4) == 0) {
        const std::uint16_t machine = Le16(next + 4);
        const std::uint16_t sectionCount = Le16(next + 6);
        const std::uint16_t optionalLength = Le16(next + 20);
        const std::uint16_t characteristics = Le16(next + 22);
        unsigned char optional[60];
        ReadAt(file, header + 24, optional, sizeof optional);
        const std::uint16_t magic = Le16(optional);
        BinaryType type = BinaryType::None;
        if (magic == 0x10B && machine == 0x14C) type = BinaryType::Image32;
        if (magic == 0x20B && machine == 0x8664) type = BinaryType::Image64;
        const std::uint64_t tableEnd = header + 24 + optionalLength + std::uint64_t{40} * sectionCount;
        if (type == BinaryType::None || (characteristics & 0x2000) || Le32(optional + 56) == 0 ||
            (sectionCount > 0 && tableEnd > size))
            return BinaryType::None;
        return type;
    }
    if (next[0] == 'N' && next[1] == 'E') {
        unsigned char targetOs = 0;
        if (header + 0x36 < size) ReadAt(file, header + 0x36, &targetOs, 1);
        return targetOs == 2 ? BinaryType::Win16 : BinaryType::Os2;
    }
    return BinaryType::Dos;
}

}  // namespace

BinaryType ExecutableTypeOf(IFile& file, std::uint64_t size, std::string_view name) {
    const std::optional<BinaryType> type = ByHeaders(file, size);
    file.Seek(0, 0);
    if (type) return *type;
    if (size > 0 && EndsWith(name, ".com")) return BinaryType::Dos;
    if (size > 0 && EndsWith(name, ".pif")) return BinaryType::Pif;
    return BinaryType::None;
}

}  // namespace qv::scan
