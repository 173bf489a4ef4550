// The deliverables export their own entry points and nothing else: no function of
// a library linked into them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

// The names in a module file's export table, read from the file as it lies on disk.
// Fails the test on a file that is no 64-bit image.
std::vector<std::string> ExportedNames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    const auto at = [&file](std::size_t offset, std::size_t length) {
        return offset <= file.size() && length <= file.size() - offset ? file.data() + offset : nullptr;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        ADD_FAILURE() << path << ": no image";
        return names;
    }
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS64*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64)));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        ADD_FAILURE() << path << ": no 64-bit image";
        return names;
    }
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0) return names;
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    // A relative virtual address as an offset into the file.
    const auto offset_of = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress &&
                rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return file.size();
    };
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        at(offset_of(directory.VirtualAddress), sizeof(IMAGE_EXPORT_DIRECTORY)));
    if (!exports) {
        ADD_FAILURE() << path << ": broken export table";
        return names;
    }
    const auto* name_rvas = reinterpret_cast<const DWORD*>(
        at(offset_of(exports->AddressOfNames), exports->NumberOfNames * sizeof(DWORD)));
    for (DWORD i = 0; name_rvas && i < exports->NumberOfNames; ++i) {
        const char* name = at(offset_of(name_rvas[i]), 1);
        if (name) names.emplace_back(name, strnlen(name, file.data() + file.size() - name));
    }
    return names;
}

TEST(Deliverables, ExportOnlyTheirOwnEntryPoints) {
    struct Case {
        const char* file;
        std::vector<std::string> exports;
    } cases[] = {
        {"Dunmareler.dll", {"KYRDelete", "KYRInit", "KYRNew", "MsiInstall", "MsiUninstall"}},
        {"Quellivarno.Srv.exe", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.exports, ExportedNames(testing::BinFolder() + "\\" + c.file)) << c.file;
}

}  // namespace
}  // namespace qv::service
