// Builds small executable images for tests, fuzz seeds and the benchmark: a stub
// header, the image and optional headers, a section table and zeroed section data.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::scan::testing {

struct TestSection {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

struct TestImageSpec {
    bool pe32Plus = false;
    std::uint32_t imageHeaderOffset = 0x80;
    // 0 takes the usual length (224 for PE32, 240 for PE32+).
    std::uint16_t optionalHeaderLength = 0;
    std::uint32_t entryPoint = 0x1000;
    std::vector<TestSection> sections = {{0x1000, 0x200, 0x400, 0x200}, {0x2000, 0x100, 0x600, 0x200}};
    std::size_t minimumSize = 0;
};

inline void Put16(std::vector<unsigned char>& image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<unsigned char>(value);
    image[at + 1] = static_cast<unsigned char>(value >> 8);
}

inline void Put32(std::vector<unsigned char>& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::vector<unsigned char> MakeTestImage(const TestImageSpec& layout) {
    const std::uint16_t optionalLength =
        layout.optionalHeaderLength != 0 ? layout.optionalHeaderLength : (layout.pe32Plus ? 240 : 224);
    const std::size_t tableAt = layout.imageHeaderOffset + 24 + optionalLength;
    std::size_t size = std::max(layout.minimumSize, tableAt + 40 * layout.sections.size());
    for (const TestSection& s : layout.sections) size = std::max<std::size_t>(size, s.rawOffset + s.rawSize);
    std::vector<unsigned char> image(size, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 60, layout.imageHeaderOffset);
    const std::size_t pe = layout.imageHeaderOffset;
    std::memcpy(image.data() + pe, "PE\0\0", 4);
    Put16(image, pe + 4, layout.pe32Plus ? 0x8664 : 0x14C);
    Put16(image, pe + 6, static_cast<std::uint16_t>(layout.sections.size()));
    Put16(image, pe + 20, optionalLength);
    Put16(image, pe + 22, 0x0102);
    const std::size_t optional = pe + 24;
    Put16(image, optional, layout.pe32Plus ? 0x20B : 0x10B);
    Put32(image, optional + 16, layout.entryPoint);
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const TestSection& s = layout.sections[i];
        const std::size_t at = tableAt + 40 * i;
        std::memcpy(image.data() + at, ".sect", 5);
        image[at + 5] = static_cast<unsigned char>('0' + i % 10);
        Put32(image, at + 8, s.virtualSize);
        Put32(image, at + 12, s.virtualAddress);
        Put32(image, at + 16, s.rawSize);
        Put32(image, at + 20, s.rawOffset);
    }
    return image;
}

// The same image with the fields the system's loader looks at filled in, so that
// the system itself takes it for a program: image base, alignments, versions,
// SizeOfImage (the last section's end, rounded up to a page), SizeOfHeaders, a
// console subsystem and 16 data directories.
inline std::vector<unsigned char> MakeLoadableTestImage(const TestImageSpec& layout) {
    std::vector<unsigned char> image = MakeTestImage(layout);
    const std::size_t optional = layout.imageHeaderOffset + 24;
    std::uint32_t end = 0x1000;
    for (const TestSection& s : layout.sections) end = std::max(end, s.virtualAddress + s.virtualSize);
    Put32(image, optional + (layout.pe32Plus ? 24 : 28), 0x400000);  // ImageBase
    Put32(image, optional + 32, 0x1000);                             // SectionAlignment
    Put32(image, optional + 36, 0x200);                              // FileAlignment
    Put16(image, optional + 40, 4);                                  // MajorOperatingSystemVersion
    Put16(image, optional + 48, 4);                                  // MajorSubsystemVersion
    Put32(image, optional + 56, (end + 0xFFF) & ~0xFFFu);            // SizeOfImage
    Put32(image, optional + 60, 0x400);                              // SizeOfHeaders
    Put16(image, optional + 68, 3);                                  // Subsystem: console
    Put32(image, optional + (layout.pe32Plus ? 108 : 92), 16);       // NumberOfRvaAndSizes
    return image;
}

}  // namespace qv::scan::testing
