#include "PortableExecutable.h"

#include <cstring>
#include <stdexcept>

#include "IFile.h"

namespace qv::scan {
namespace {

constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
// The optional header with its 16 data directories.
constexpr std::uint32_t kPe32Length = 224;
constexpr std::uint32_t kPe32PlusLength = 240;

std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads exactly count bytes, or fewer at the end of the file.
bool ReadFully(IFile& file, void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = file.Read(out + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got == count;
}

[[noreturn]] void Fail(const char* text) {
    throw std::runtime_error(text);
}

}  // namespace

void PortableExecutable::Parse(IFile* file) {
    if (file == nullptr) throw std::invalid_argument("Null pointer to file object");
    *this = PortableExecutable();
    try {
        ParseHeaders(*file);
    } catch (...) {
        *this = PortableExecutable();
        file->Seek(0, 0);
        throw;
    }
    file->Seek(0, 0);
}

void PortableExecutable::ParseHeaders(IFile& file) {
    file.Seek(0, 0);
    unsigned char stub[64];
    if (!ReadFully(file, stub, sizeof stub)) Fail("Not a valid Portable Executable: Missing Stub Header");
    if (Le16(stub) != 0x5A4D) Fail("Not a valid Portable Executable: Signature for stub is invalid");
    const std::uint32_t imageHeader = Le32(stub + 60);

    unsigned char header[24];
    file.Seek(imageHeader, 0);
    if (!ReadFully(file, header, sizeof header))
        Fail("Not a valid Portable Executable: Missing Image Header");
    if (std::memcmp(header, "PE\0\0", 4) != 0)
        Fail("Not a valid Portable Executable: Signature for image header is invalid.");
    machine_ = Le16(header + 4);
    const std::uint16_t sectionCount = Le16(header + 6);
    const std::uint16_t optionalLength = Le16(header + 20);

    // The optional header is read at its full standard length (the 24 standard bytes,
    // BaseOfData for PE32, then the Windows fields and the 16 data directories),
    // whatever SizeOfOptionalHeader says; only a file that ends too early fails.
    unsigned char optional[kPe32PlusLength];
    if (!ReadFully(file, optional, 24)) Fail("Not a valid Portable Executable: Missing Optional Header");
    magic_ = Le16(optional);
    addressOfEntryPoint_ = Le32(optional + 16);
    std::uint32_t done = 24;
    std::uint32_t length = 0;
    if (magic_ == kMagicPe32) {
        if (!ReadFully(file, optional + 24, 4))
            Fail("Not a valid Portable Executable: Missing BaseOfData field for PE32");
        done = 28;
        length = kPe32Length;
    } else if (magic_ == kMagicPe32Plus) {
        length = kPe32PlusLength;
    } else {
        Fail("Optional Header unsupported by this library.");
    }
    if (!ReadFully(file, optional + done, length - done))
        Fail("Not a valid Portable Executable: Missing Optional Windows Header");

    // The section table; a short table keeps the sections read in full.
    file.Seek(static_cast<std::int64_t>(std::uint64_t{imageHeader} + 24 + optionalLength), 0);
    sections_.reserve(sectionCount);
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        unsigned char raw[40];
        if (!ReadFully(file, raw, sizeof raw)) break;
        SectionHeader s{};
        std::memcpy(s.name, raw, 8);
        s.virtualSize = Le32(raw + 8);
        s.virtualAddress = Le32(raw + 12);
        s.sizeOfRawData = Le32(raw + 16);
        s.pointerToRawData = Le32(raw + 20);
        s.characteristics = Le32(raw + 36);
        sections_.push_back(s);
    }

    for (const SectionHeader& s : sections_) {
        const std::uint64_t start = s.virtualAddress;
        const std::uint64_t end = start + (s.virtualSize > s.sizeOfRawData ? s.virtualSize : s.sizeOfRawData);
        if (addressOfEntryPoint_ >= start && addressOfEntryPoint_ < end) {
            entryPointKnown_ = true;
            entryPointOffset_ = addressOfEntryPoint_ - start + s.pointerToRawData;
            break;
        }
    }
    valid_ = true;
}

}  // namespace qv::scan
