// Whether a file is a program, and of which kind, from its first bytes, its size and
// its name: the answer the system's GetBinaryTypeA gives, without opening the file
// a second time.
//
// The rule, in order:
//
//   1. A file of at least 64 bytes that starts with "MZ" (a DOS header): look at the
//      offset stored at byte 60 (e_lfanew).
//      a. When 24 bytes of the file lie there and begin with "PE\0\0", it is an
//         image, and a program only when the system can run it as one:
//           - the optional header's magic and the machine go together: 0x10B with
//             0x14C (32-bit) or 0x20B with 0x8664 (64-bit);
//           - it is not a library (file header characteristic 0x2000);
//           - SizeOfImage (optional header offset 56) is not 0;
//           - its section table (NumberOfSections entries of 40 bytes at e_lfanew +
//             24 + SizeOfOptionalHeader), when it has sections, lies inside the file.
//         Header bytes beyond the end of the file read as 0. An image that fails
//         these is no program at all (it is not taken for a DOS program).
//      b. When 24 bytes lie there and begin with "NE": a 16-bit program, for Windows
//         when the byte 0x36 bytes into that header is 2, else for OS/2.
//      c. Anything else (fewer than 24 bytes there, "LE", "LX", other bytes): DOS.
//   2. Otherwise a file of at least one byte whose name ends in ".com" is a DOS
//      program, and one whose name ends in ".pif" a PIF file (any case).
//   3. Anything else is no program.
//
// Examples: a 63-byte file starting "MZ" named x.exe is no program, named x.com a
// DOS one; a 64-bit DLL is no program; "MZ" followed by zeros is a DOS program.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::scan {

class IFile;

// The kinds, numbered as GetBinaryTypeA numbers them (SCS_*), plus "none".
enum class BinaryType : int {
    None = -1,
    Image32 = 0,
    Dos = 1,
    Win16 = 2,
    Pif = 3,
    Posix = 4,
    Os2 = 5,
    Image64 = 6,
};

// The kind of the file by the rule above. Reads what it needs through `file` (whose
// size is `size`) and leaves its position at 0. Read errors propagate.
BinaryType ExecutableTypeOf(IFile& file, std::uint64_t size, std::string_view name);

}  // namespace qv::scan
