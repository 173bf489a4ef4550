// The deep scan's program test (ExecutableType.h) against the system's GetBinaryTypeA,
// file by file, on a table of images: ordinary programs, libraries, DOS and 16-bit
// programs, files known by their names, and damaged or unusual headers.
#include "engine/scan/ExecutableType.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "engine/scan/TestImage.h"
#include "engine/scan/session/WinFile.h"

namespace qv::engine {
namespace {

using Bytes = std::vector<unsigned char>;
using qv::scan::testing::Put16;
using qv::scan::testing::Put32;

constexpr std::size_t kPe = 0x80;            // e_lfanew of the images below
constexpr std::size_t kOptional = kPe + 24;  // their optional header

// A program the system's loader takes: the fields it looks at filled in.
Bytes Program(bool plus) {
    qv::scan::testing::TestImageSpec layout;
    layout.pe32Plus = plus;
    layout.sections = {{0x1000, 0x200, 0x400, 0x200}};
    return qv::scan::testing::MakeLoadableTestImage(layout);
}

Bytes Changed(Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
}

// "MZ" and zeros, with a second header's signature at 0x80.
Bytes Dos(std::size_t size, const char* signature = nullptr) {
    Bytes bytes(size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    if (signature != nullptr && size >= kPe + 2) {
        Put32(bytes, 60, kPe);
        std::memcpy(bytes.data() + kPe, signature, 2);
    }
    return bytes;
}

TEST(ExecutableType, AnswersAsGetBinaryTypeDoes) {
    const Bytes pe32 = Program(false), pe64 = Program(true);
    const Bytes text(300, 'a');
    const struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty.exe", {}},
        {"text.exe", text},
        {"text.com", text},
        {"TEXT.COM", text},
        {"text.pif", text},
        {"text.bat", text},
        {"empty.com", {}},
        {"one.com", {'a'}},
        {"mz63.exe", Dos(63)},
        {"mz63.com", Dos(63)},
        {"mz64.exe", Dos(64)},
        {"mz200.txt", Dos(200)},
        {"mz200.pif", Dos(200)},
        {"zm.exe", Changed(Dos(200), [](Bytes& b) { b[0] = 'Z', b[1] = 'M'; })},
        {"ne.exe", Dos(0x400, "NE")},
        {"ne-windows.exe", Changed(Dos(0x400, "NE"), [](Bytes& b) { b[kPe + 0x36] = 2; })},
        {"ne-23-bytes.exe", Changed(Dos(0x400, "NE"), [](Bytes& b) { b.resize(kPe + 23); })},
        {"ne-24-bytes.exe", Changed(Dos(0x400, "NE"), [](Bytes& b) { b.resize(kPe + 24); })},
        {"ne-far.exe", Changed(Dos(0x400, "NE"), [](Bytes& b) { Put32(b, 60, 0x10000); })},
        {"le.exe", Dos(0x400, "LE")},
        {"lx.exe", Dos(0x400, "LX")},
        {"pe-signature-only.exe", Dos(0x400, "PE")},
        {"pe-23-bytes.exe", Changed(Dos(0x400, "PE"), [](Bytes& b) { b.resize(kPe + 23); })},
        {"pe32.exe", pe32},
        {"pe64.exe", pe64},
        {"pe32.dll", pe32},
        {"pe32.txt", pe32},
        {"pe32", pe32},
        {"library.exe", Changed(pe32, [](Bytes& b) { Put16(b, kPe + 22, 0x2102); })},
        {"library.com", Changed(pe64, [](Bytes& b) { Put16(b, kPe + 22, 0x2022); })},
        {"arm.exe", Changed(pe32, [](Bytes& b) { Put16(b, kPe + 4, 0x1C0); })},
        {"arm64.exe", Changed(pe64, [](Bytes& b) { Put16(b, kPe + 4, 0xAA64); })},
        {"pe32-amd64.exe", Changed(pe32, [](Bytes& b) { Put16(b, kPe + 4, 0x8664); })},
        {"pe64-i386.exe", Changed(pe64, [](Bytes& b) { Put16(b, kPe + 4, 0x14C); })},
        {"unknown-magic.exe", Changed(pe32, [](Bytes& b) { Put16(b, kOptional, 0x107); })},
        {"no-image-size.exe", Changed(pe32, [](Bytes& b) { Put32(b, kOptional + 56, 0); })},
        {"small-image-size.exe", Changed(pe64, [](Bytes& b) { Put32(b, kOptional + 56, 1); })},
        {"not-executable-flag.exe", Changed(pe32, [](Bytes& b) { Put16(b, kPe + 22, 0x0100); })},
        {"native.exe", Changed(pe64, [](Bytes& b) { Put16(b, kOptional + 68, 1); })},
        {"no-alignment.exe", Changed(pe32, [](Bytes& b) { Put32(b, kOptional + 32, 0); })},
        {"no-sections.exe", Changed(pe32, [](Bytes& b) { Put16(b, kPe + 6, 0); })},
        {"200-sections.exe", Changed(pe32, [](Bytes& b) { Put16(b, kPe + 6, 200); })},
        {"short-optional-header.exe", Changed(pe32, [](Bytes& b) { Put16(b, kPe + 20, 20); })},
        {"cut-in-optional-header.exe", Changed(pe32, [](Bytes& b) { b.resize(0x100); })},
        {"cut-before-section-table.exe", Changed(pe64, [](Bytes& b) { b.resize(kOptional + 240); })},
        {"cut-after-section-table.exe", Changed(pe64, [](Bytes& b) { b.resize(kOptional + 240 + 40); })},
        {"cut-in-section-table.exe", Changed(pe32, [](Bytes& b) { b.resize(kOptional + 224 + 39); })},
        {"image-size-cut.exe",
         Changed(pe32,
                 [](Bytes& b) { Put16(b, kPe + 20, 96), Put16(b, kPe + 6, 0), b.resize(kOptional + 57); })},
        {"image-size-half-there.exe",
         Changed(pe32,
                 [](Bytes& b) { Put16(b, kPe + 20, 96), Put16(b, kPe + 6, 0), b.resize(kOptional + 58); })},
        {"header-near-the-end.exe",
         Changed(pe32, [](Bytes& b) { Put32(b, 60, static_cast<std::uint32_t>(b.size() - 16)); })},
    };
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "QvBinaryType" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    int programs = 0;
    for (const Case& c : cases) {
        const std::string path = folder + "\\" + c.name;
        FileHandle out(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(out) << c.name;
        DWORD written = 0;
        if (!c.bytes.empty())
            WriteFile(out.get(), c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &written, nullptr);
        out.reset();

        DWORD systemType = 0;
        const bool systemSays = GetBinaryTypeA(path.c_str(), &systemType) != FALSE;
        std::unique_ptr<WinFile> file = OpenWinFile(path);
        const qv::scan::BinaryType ours = qv::scan::ExecutableTypeOf(*file, c.bytes.size(), path);
        EXPECT_EQ(0u, file->Position()) << c.name;
        EXPECT_EQ(systemSays ? static_cast<int>(systemType) : -1, static_cast<int>(ours)) << c.name;
        programs += systemSays;
        file.reset();
        DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(folder.c_str());
    // The table holds both answers in good number.
    EXPECT_GT(programs, 15);
    EXPECT_LT(programs, static_cast<int>(std::size(cases)) - 15);
}

}  // namespace
}  // namespace qv::engine
