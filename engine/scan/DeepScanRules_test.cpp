#include "DeepScanRules.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::scan {
namespace {

TEST(DeepScanRules, CandidatesBySizeAndType) {
    struct Case {
        bool deepScan;
        std::uint64_t size;
        bool executable;
        bool candidate;
    } cases[] = {
        {false, 5120, true, false},
        {false, 5121, true, true},
        {false, 5242880, true, true},
        {false, 5242881, true, false},
        {false, 5121, false, false},  // not an executable
        {false, 0, true, false},
        {true, 0, false, true},  // an empty file
        {true, 20971520, false, true},
        {true, 20971521, false, false},
        {true, 20971521, true, false},
        {true, 4096, false, true},
        {true, 0x100000000ull + 100, true, false},  // 4 GiB + 100: not "100 bytes"
        {false, 0x100000000ull + 6000, true, false},
        {true, ~std::uint64_t{0}, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.candidate, IsCandidate(c.deepScan, c.size, c.executable))
            << c.deepScan << " " << c.size << " " << c.executable;
}

TEST(DeepScanRules, FolderTexts) {
    EXPECT_EQ("D:\\Data\\", FolderWithBackslash("D:\\Data"));
    EXPECT_EQ("D:\\Data\\", FolderWithBackslash(" D:\\Data\\\t"));
    EXPECT_EQ("\\", FolderWithBackslash(""));
    EXPECT_EQ("c:\\", FolderWithBackslash("c:"));
}

}  // namespace
}  // namespace qv::scan
