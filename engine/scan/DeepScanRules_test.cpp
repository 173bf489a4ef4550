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

TEST(DeepScanRules, EachEntryIsReportedByANameThatReachesIt) {
    const FolderNames folder{"c:\\data\\", "c:\\data\\", "c:\\work\\data\\"};
    // A folder whose long path leaves little room, with a short name of its own.
    const std::string deep = "c:\\data\\" + std::string(245, 'd') + "\\";
    const FolderNames deepFolder{deep, "c:\\data\\dddddd~1\\", "c:\\work" + deep.substr(2)};
    const std::string longName(255, 'x');
    const std::string prefix = "\\\\?\\c:\\work\\data\\";
    struct Case {
        const char* what;
        const FolderNames& folder;
        std::string name;
        bool carried, endsInDotOrSpace;
        std::string shortName;
        bool shortCarried;
        std::string path;  // "" when unreachable
    } cases[] = {
        {"a plain name", folder, "Setup.EXE", true, false, "", true, "c:\\data\\Setup.EXE"},
        {"a plain name with a short name", folder, "Long Name.exe", true, false, "LONGNA~1.EXE", true,
         "c:\\data\\Long Name.exe"},
        {"a trailing dot, by its short name", folder, "Report.", true, true, "REPORT~1", true,
         "c:\\data\\REPORT~1"},
        {"a trailing space without a short name", folder, "Report ", true, true, "", true,
         prefix + "Report "},
        {"outside the code page, by its short name", folder, "?????.exe", false, false, "1A2B~1.EXE", true,
         "c:\\data\\1A2B~1.EXE"},
        {"outside the code page, no short name", folder, "?????.exe", false, false, "", true, ""},
        {"outside the code page, its short name too", folder, "?????.exe", false, false, "??~1.EXE", false,
         ""},
        {"a path of 259 characters", folder, std::string(251, 'y'), true, false, "", true,
         "c:\\data\\" + std::string(251, 'y')},
        {"a path of 260 characters without a short name", folder, std::string(252, 'y'), true, false, "",
         true, prefix + std::string(252, 'y')},
        {"a path of 263 characters, by its short name", folder, longName, true, false, "XXXXXX~1", true,
         "c:\\data\\XXXXXX~1"},
        {"below a long folder, by the folder's short name", deepFolder, "inner.bin", true, false, "", true,
         "c:\\data\\dddddd~1\\inner.bin"},
    };
    for (const Case& c : cases) {
        const EntryNames names =
            NameEntry(c.folder, {c.name, c.carried, c.endsInDotOrSpace, c.shortName, c.shortCarried});
        EXPECT_EQ(!c.path.empty(), names.reachable) << c.what;
        if (names.reachable) {
            EXPECT_EQ(c.path, names.path) << c.what;
        }
    }

    // What a folder passes on to the names below it.
    const EntryNames dotted = NameEntry(folder, {"folder.", true, true, "", true});
    EXPECT_TRUE(dotted.below.longForm);
    EXPECT_EQ(prefix + "folder.\\inner.bin",
              NameEntry(dotted.below, {"inner.bin", true, false, "", true}).path);
    const EntryNames foreign = NameEntry(folder, {"????", false, false, "", true});
    EXPECT_FALSE(NameEntry(foreign.below, {"inner.bin", true, false, "", true}).reachable);
    const EntryNames shortened = NameEntry(folder, {"????", false, false, "ABCD~1", true});
    EXPECT_EQ("c:\\data\\ABCD~1\\inner.bin",
              NameEntry(shortened.below, {"inner.bin", true, false, "", true}).path);

    EXPECT_EQ("\\\\?\\unc\\server\\share\\a", LongFormPath("\\\\server\\share\\a"));
    EXPECT_EQ("\\\\?\\c:\\a", LongFormPath("\\\\?\\c:\\a"));
}

TEST(DeepScanRules, SkippedEntries) {
    const char* quarantine = "c:\\users\\me\\appdata\\app\\quarantine";
    EXPECT_TRUE(IsSkippedEntry("desktop.ini", "c:\\x\\desktop.ini", quarantine));
    EXPECT_FALSE(IsSkippedEntry("Desktop.ini", "c:\\x\\desktop.ini", quarantine));
    EXPECT_TRUE(IsSkippedEntry("Quarantine", quarantine, quarantine));
    EXPECT_FALSE(IsSkippedEntry("quarantine2", "c:\\users\\me\\appdata\\app\\quarantine2", quarantine));
}

}  // namespace
}  // namespace qv::scan
