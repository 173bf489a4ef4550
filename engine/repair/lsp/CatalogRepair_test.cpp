// The repair of the Winsock catalogs in the registry, on catalogs of the test's own
// (HKEY_LOCAL_MACHINE redirected to a scratch key): what counts as a missing library,
// what is repaired, and that nothing is changed without a save or on what cannot be read.
#include "engine/repair/lsp/CatalogRepair.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/repair/lsp/CatalogFixture.h"

namespace qv::engine {
namespace {

using lsptest::CatalogFixture;
using Entries = std::vector<std::string>;

// Each fixture is checked and repaired once; the save before the first change answers
// as the row says.
TEST(CatalogRepair, Fixtures) {
    const struct {
        const char* what;
        Entries entries;
        std::optional<DWORD> count;
        bool entriesKey = true;
        bool lockEntries = false;  // no new entry key can be made
        bool saveWorks = true;
        Entries after = {};  // empty: the whole tree as it was
        std::optional<DWORD> countAfter = std::nullopt;
        bool saved = false;
        bool repaired = true;
    } rows[] = {
        {"healthy", {"1=a", "2=b", "3=c"}, 3},
        {"one library missing", {"1=a", "2=gone", "3=c"}, 3, true, false, true, {"1=a", "2=c"}, 2, true},
        {"two entries share a missing path",
         {"1=a", "2=gone", "3=b", "4=gone"},
         4,
         true,
         false,
         true,
         {"1=a", "2=b"},
         2,
         true},
        {"unreadable entries are kept",
         {"1=a", "2=denied", "3=dword", "4=long", "5=empty", "6=nonul", "7=packedsz", "8=relative",
          "9=novalue"},
         9},
        {"missing Catalog_Entries keeps the count", {}, 5, false},
        {"gaps renumbered", {"1=a", "3=b", "7=c"}, 3, true, false, true, {"1=a", "2=b", "3=c"}, 3, true},
        {"a wrong count", {"1=a", "2=b"}, 5, true, false, true, {"1=a", "2=b"}, 2, true},
        {"no count", {"1=a"}, std::nullopt, true, false, true, {"1=a"}, 1, true},
        {"a gap and a missing library",
         {"1=gone", "4=a", "5=b"},
         3,
         true,
         false,
         true,
         {"1=a", "2=b"},
         2,
         true},
        {"an entry 0 is not merged into entry 1", {"0=a", "1=b"}, 2, true, false, true, {}, 2, true, false},
        {"a failing copy keeps both entries", {"1=a", "3=b"}, 2, true, true, true, {}, 2, true, false},
        {"a failing save changes nothing",
         {"1=a", "2=gone", "4=c"},
         7,
         true,
         false,
         false,
         {},
         7,
         true,
         false},
    };
    for (const auto& row : rows) {
        CatalogFixture fixture("Repair");
        fixture.Build(row.entries, row.count, row.entriesKey);
        if (row.lockEntries) {
            ASSERT_TRUE(fixture.DenyNewEntries()) << row.what;
        }
        const auto before = fixture.Tree();
        int saves = 0;
        CLsp lsp(
            [&] {
                ++saves;
                // The save sees the catalogs as they were.
                EXPECT_EQ(before, fixture.Tree()) << row.what;
                return row.saveWorks;
            },
            LibraryFolders{});
        EXPECT_GT(lsp.FindErrors(), 0u) << row.what;
        EXPECT_EQ(before, fixture.Tree()) << row.what << ": checking changes nothing";
        EXPECT_EQ(row.repaired, lsp.FixAll()) << row.what;
        EXPECT_EQ(row.saved ? 1 : 0, saves) << row.what;
        if (row.after.empty()) {
            EXPECT_EQ(before, fixture.Tree()) << row.what;
        } else {
            EXPECT_EQ(row.after, fixture.ProtocolEntries()) << row.what;
        }
        EXPECT_EQ(row.countAfter ? row.countAfter : row.count, fixture.ProtocolCount()) << row.what;
        EXPECT_EQ(row.saveWorks ? false : row.saved, lsp.SaveFailed()) << row.what;
    }
}

std::vector<std::string> Messages(const CLsp& lsp, bool withRepairOnly) {
    std::vector<std::string> messages;
    for (const CLsp::LspError& error : lsp.Errors())
        if (!withRepairOnly || error.repair) messages.push_back(error.message);
    return messages;
}

TEST(CatalogRepair, RecordsTellWhatWasFoundAndDone) {
    CatalogFixture fixture("Records");
    fixture.Build({"1=a", "2=gone"}, 2);
    CLsp lsp([] { return true; }, LibraryFolders{});
    lsp.FindErrors();
    const std::string gone = fixture.Library("gone");
    EXPECT_EQ((std::vector<std::string>{gone + " is an invalid LSP."}), Messages(lsp, true));
    const std::vector<std::string> found = Messages(lsp, false);
    EXPECT_EQ((std::vector<std::string>{"Getting file for 000000000001", fixture.Library("a") + " is valid. ",
                                        "Getting file for 000000000002", fixture.Library("b") + " is valid. ",
                                        "Getting file for 000000000001", fixture.Library("a") + " is valid. ",
                                        "Getting file for 000000000002", gone + " is an invalid LSP."}),
              found);
    ASSERT_TRUE(lsp.FixAll());
    const std::vector<std::string> all = Messages(lsp, false);
    const std::vector<std::string> done(all.begin() + static_cast<std::ptrdiff_t>(found.size()), all.end());
    EXPECT_EQ((std::vector<std::string>{"Getting file for 000000000001", "Getting file for 000000000002",
                                        " Found " + gone + " in 000000000002 using RemoveDanglingLSP. ",
                                        " Removed " + gone + " in RemoveDanglingLSP ",
                                        "000000000001 already set to 000000000001", "Counted 1"}),
              done);
}

TEST(CatalogRepair, WithoutParametersNothingCanBeRepaired) {
    CatalogFixture fixture("Missing");
    CLsp lsp([] { return true; }, LibraryFolders{});
    EXPECT_EQ(3u, lsp.FindErrors());
    EXPECT_EQ(
        (std::vector<std::string>{"Network registry keys missing.", "Namespace Catalog missing or invalid.",
                                  "Protocol Catalog missing or invalid."}),
        Messages(lsp, true));
    EXPECT_FALSE(lsp.FixAll());
    EXPECT_TRUE(fixture.Tree().empty());
}

TEST(CatalogRepair, RepairsWaitForTheCheck) {
    CatalogFixture fixture("Unchecked");
    fixture.Build({"1=gone"}, 1);
    CLsp lsp([] { return true; }, LibraryFolders{});
    const std::size_t record = lsp.AddError("x", "", &CLsp::UpdateRegistryCount, 0);
    EXPECT_FALSE(lsp.FixAll());
    EXPECT_FALSE(lsp.UpdateKeySequence(record));
    EXPECT_FALSE(lsp.RemoveDanglingLSP(record));
    EXPECT_EQ(Entries{"1=gone"}, fixture.ProtocolEntries());
}

// On a 64-bit system the catalogs in the registry serve 32-bit programs, whose system
// folder is the 32-bit one: a system-folder path counts when either folder has the file.
TEST(LibraryFile, SystemFolderPathsCountInTheWow64Folder) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "QvWow64-" + std::to_string(GetCurrentProcessId());
    qv::testing::RemoveTree(root);
    const std::string sys = root + "\\System32", wow = root + "\\SysWOW64";
    for (const std::string& folder : {root, sys, wow}) CreateDirectoryA(folder.c_str(), nullptr);
    for (const std::string& file :
         {sys + "\\native.dll", wow + "\\only32.dll", sys + "\\both.dll", wow + "\\both.dll"})
        ASSERT_EQ(0u, WriteTextFile(file, "")) << file;

    const LibraryFolders wow64{sys, wow}, plain{sys, ""};
    const struct {
        std::string path;
        const LibraryFolders& folders;
        LibraryState state;
    } cases[] = {
        {sys + "\\native.dll", wow64, LibraryState::Present},
        {sys + "\\only32.dll", wow64, LibraryState::Present},
        {sys + "\\ONLY32.DLL", wow64, LibraryState::Present},
        {root + "\\SYSTEM32\\only32.dll", wow64, LibraryState::Present},
        {sys + "\\both.dll", wow64, LibraryState::Present},
        {sys + "\\missing.dll", wow64, LibraryState::Absent},
        {sys + "\\sub\\only32.dll", wow64, LibraryState::Absent},
        {wow + "\\only32.dll", wow64, LibraryState::Present},
        {wow + "\\native.dll", wow64, LibraryState::Absent},
        {root + "\\System32x\\only32.dll", wow64, LibraryState::Absent},
        {sys + "\\only32.dll", plain, LibraryState::Absent},
        {sys + "\\native.dll", plain, LibraryState::Present},
        {"only32.dll", wow64, LibraryState::Unknown},
        {"C:only32.dll", wow64, LibraryState::Unknown},
        {"", wow64, LibraryState::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(c.state), static_cast<int>(CheckLibraryFile(c.path, c.folders))) << c.path;
    qv::testing::RemoveTree(root);
}

}  // namespace
}  // namespace qv::engine
