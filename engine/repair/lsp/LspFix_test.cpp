// LSPFix through the engine library, as the windowed program runs it after a
// quarantine run: the catalogs in the registry (HKEY_LOCAL_MACHINE redirected to a
// scratch key) are saved before they are repaired, the save can be put back, and what
// was done is in the host's log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/KYRInProc.h"
#include "common/Handle.h"
#include "engine/repair/lsp/CatalogFixture.h"

namespace qv::engine {
namespace {

using lsptest::CatalogFixture;

std::string ReadWhole(const std::string& path) {
    std::string text;
    const FileHandle file(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "<missing>";
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

// Files of the folder whose names start with the prefix.
std::vector<std::string> FilesLike(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    const FindHandle find(FindFirstFileA((folder + "\\" + prefix + "*").c_str(), &found));
    if (!find) return files;
    do files.push_back(found.cFileName);
    while (FindNextFileA(find.get(), &found));
    return files;
}

class LspFix : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string engine = bridge::test::TestFolder() + "\\..\\bin\\Dunmareler.dll";
        ASSERT_EQ(0u, bridge::KYRInProc::Create(&log_, engine, "bin", bridge_)) << engine;
        data_ = fixture_.Folder() + "\\Data";
        package_ = data_ + "\\Quarantine\\pkg";
        ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", data_.c_str()));
        ASSERT_TRUE(bridge_->SetOption("DirCurrentQuarantine", package_.c_str()));
        ASSERT_TRUE(bridge_->SetOption("MiscCurrentQuarantineNumber", 0));
    }
    void TearDown() override { bridge_.reset(); }

    // LSPFix; its log lines.
    std::vector<std::string> Fix() {
        const std::size_t before = log_.Lines().size();
        EXPECT_EQ(TCL_OK, bridge_->Eval("LSPFix")) << bridge_->GetResult();
        EXPECT_EQ("1", bridge_->GetResult());
        const std::vector<std::string> lines = log_.Lines();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    CatalogFixture fixture_{"LspFix"};
    bridge::test::RecordingLog log_;
    std::unique_ptr<bridge::KYRInProc> bridge_;
    std::string data_, package_;
};

TEST_F(LspFix, AHealthyCatalogIsLeftAsItIsAndNotSaved) {
    fixture_.Build({"1=a", "2=b"}, 2);
    const auto before = fixture_.Tree();
    EXPECT_EQ(std::vector<std::string>{"LSPFix v1.7: Running FixAll"}, Fix());
    EXPECT_EQ(before, fixture_.Tree());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(data_.c_str()));
}

// The catalog is saved into the quarantine package first; putting that item back
// restores it byte for byte.
TEST_F(LspFix, TheRepairIsSavedAsARegistryItemThatPutsTheCatalogBack) {
    fixture_.Build({"1=a", "2=gone", "3=c"}, 3);
    const auto before = fixture_.Tree();
    const std::string gone = fixture_.Library("gone");
    const std::vector<std::string> lines = Fix();
    EXPECT_TRUE(Has(lines, "LSPFix v1.7: " + gone + " is an invalid LSP.")) << lines.size();
    EXPECT_TRUE(Has(lines, "LSPFix v1.7: Saved the Winsock settings as " + package_ + "\\0.qit"));
    EXPECT_FALSE(Has(lines, "LSPFix v1.7: Not all errors could be repaired."));
    EXPECT_EQ((std::vector<std::string>{"1=a", "2=c"}), fixture_.ProtocolEntries());
    EXPECT_EQ(2u, fixture_.ProtocolCount());
    EXPECT_EQ("registry|0|HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Winsock2\\Parameters",
              ReadWhole(package_ + "\\0.qnf"));

    ASSERT_EQ(TCL_OK, bridge_->Eval(("UnQuarantine registry {" + package_ + "\\0.qit}").c_str()));
    EXPECT_EQ("1", bridge_->GetResult());
    EXPECT_EQ(before, fixture_.Tree());
}

// Without a package the save is a new file in the data folder; an earlier one stays.
TEST_F(LspFix, WithoutAPackageTheSaveIsANewFileOfTheDataFolder) {
    ASSERT_TRUE(bridge_->SetOption("DirCurrentQuarantine", ""));
    for (int run = 1; run <= 2; ++run) {
        fixture_.Build({"1=a", "3=b"}, 2);
        Fix();
        EXPECT_EQ((std::vector<std::string>{"1=a", "2=b"}), fixture_.ProtocolEntries());
        const std::vector<std::string> saves = FilesLike(data_, "Winsock backup ");
        ASSERT_EQ(static_cast<std::size_t>(run), saves.size());
        for (const std::string& save : saves)
            EXPECT_NE(std::string::npos, ReadWhole(data_ + "\\" + save).find("<k name=\"Parameters\">"))
                << save;
        // Put the damage back for the next run.
        RegDeleteTreeA(fixture_.Machine(), lsptest::kParameters);
    }
}

TEST_F(LspFix, NothingIsRepairedWhenTheSaveFails) {
    // A file where the package folder would go.
    CreateDirectoryA(data_.c_str(), nullptr);
    ASSERT_EQ(0u, WriteTextFile(data_ + "\\Quarantine", ""));
    fixture_.Build({"1=a", "2=gone", "4=c"}, 7);
    const auto before = fixture_.Tree();
    const std::vector<std::string> lines = Fix();
    EXPECT_EQ(before, fixture_.Tree());
    EXPECT_TRUE(
        Has(lines, "LSPFix v1.7: The Winsock settings could not be saved completely; nothing was repaired."));
    EXPECT_TRUE(Has(lines, "LSPFix v1.7: Not all errors could be repaired."));
    EXPECT_TRUE(Has(lines, "LSPFix v1.7: Count reads 7 but should be 3"));
}

TEST_F(LspFix, MissingNetworkKeysAreReportedNotRepaired) {
    EXPECT_EQ(
        (std::vector<std::string>{
            "LSPFix v1.7: Network registry keys missing.",
            "LSPFix v1.7: Namespace Catalog missing or invalid.",
            "LSPFix v1.7: Protocol Catalog missing or invalid.", "LSPFix v1.7: Running FixAll",
            "LSPFix v1.7: Not all errors could be repaired.", "LSPFix v1.7: Network registry keys missing.",
            "LSPFix v1.7: Namespace Catalog missing or invalid.",
            "LSPFix v1.7: Protocol Catalog missing or invalid."}),
        Fix());
}

}  // namespace
}  // namespace qv::engine
