// The reader of executable images: the headers that say where the sections and the
// entry point lie in the file.
//
// An image starts with the 64-byte stub header ("MZ"); the 32-bit value at its
// offset 60 (e_lfanew) points to "PE\0\0", which is followed by the 20-byte file
// header and the optional header of SizeOfOptionalHeader bytes. The section table
// (40 bytes per section) follows the optional header, at
// e_lfanew + 24 + SizeOfOptionalHeader, whatever the optional header's own layout.
// The optional header itself is read at its standard length (224 bytes for PE32,
// 240 for PE32+, data directories included) whatever SizeOfOptionalHeader says: an
// image is complete when those bytes are in the file.
//
// The entry point's file offset comes from the section that holds it:
//
//     section .text: VirtualAddress 0x1000, VirtualSize 0x200, PointerToRawData 0x400
//     AddressOfEntryPoint 0x1010  ->  file offset 0x1010 - 0x1000 + 0x400 = 0x410
//
// A section holds an address from its VirtualAddress up to, not including,
// VirtualAddress plus the larger of VirtualSize and SizeOfRawData. An entry point
// that lies in no section is unknown, and locations relative to it never match.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::scan {

class IFile;

struct SectionHeader {
    char name[8];
    std::uint32_t virtualSize;
    std::uint32_t virtualAddress;
    std::uint32_t sizeOfRawData;
    std::uint32_t pointerToRawData;
    std::uint32_t characteristics;
};

class PortableExecutable {
  public:
    // An empty reader, not an executable image.
    PortableExecutable() = default;

    // Reads the headers of the file. Sets the valid flag on success; throws
    // std::runtime_error (std::invalid_argument for a null file) naming what is
    // missing or wrong. Sets the file position back to 0 whenever it returns or
    // throws after the file was read.
    void Parse(IFile* file);

    bool Valid() const { return valid_; }
    std::uint16_t Magic() const { return magic_; }
    std::uint16_t Machine() const { return machine_; }
    std::uint32_t AddressOfEntryPoint() const { return addressOfEntryPoint_; }
    const std::vector<SectionHeader>& Sections() const { return sections_; }
    bool EntryPointKnown() const { return entryPointKnown_; }
    std::uint64_t EntryPointOffset() const { return entryPointOffset_; }

  private:
    void ParseHeaders(IFile& file);

    bool valid_ = false;
    std::uint16_t machine_ = 0;
    std::uint16_t magic_ = 0;
    std::uint32_t addressOfEntryPoint_ = 0;
    std::vector<SectionHeader> sections_;
    bool entryPointKnown_ = false;
    std::uint64_t entryPointOffset_ = 0;
};

}  // namespace qv::scan
