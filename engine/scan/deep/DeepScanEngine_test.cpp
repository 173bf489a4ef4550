// The byte definitions and the deep scan through the engine library in a bridge, as
// the windowed program drives them: the project's database, and what the engine log
// shows of a load and a deep scan.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/EvalQuotedCommand.h"
#include "bridge/KYRInProc.h"
#include "common/Handle.h"
#include "common/testing/TestFolders.h"

namespace {

using qv::bridge::test::TestFolder;

struct Finding {
    std::string id, category, threat, item, level;
};

int RecordFinding(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc == 7)
        static_cast<std::vector<Finding>*>(data)->push_back({argv[1], argv[3], argv[4], argv[5], argv[6]});
    return TCL_OK;
}

using qv::testing::RemoveTree;

class DeepScanEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        root_ = std::string(temp) + "QvDeepEngine" + std::to_string(GetCurrentProcessId());
        RemoveTree(root_);
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
        const std::string engine = TestFolder() + "\\..\\bin\\Dunmareler.dll";
        ASSERT_EQ(0u, qv::bridge::KYRInProc::Create(&log_, engine, "bin", bridge_)) << engine;
        bridge_->RegisterCommand("FoundResult", &RecordFinding, &found_);
        ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", (root_ + "\\AppData").c_str()));
    }
    void TearDown() override {
        bridge_.reset();
        RemoveTree(root_);
    }
    std::string File(const std::string& name, const std::string& content) {
        const std::string path = root_ + "\\" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string Ok(std::vector<std::string> words) {
        std::vector<const char*> pointers;
        for (const std::string& word : words) pointers.push_back(word.c_str());
        EXPECT_EQ(TCL_OK, qv::bridge::EvalQuotedCommand(bridge_->GetInterp(),
                                                        static_cast<int>(pointers.size()), pointers.data()))
            << words[0] << ": " << bridge_->GetResult();
        return bridge_->GetResult();
    }
    // The log lines written since `from`.
    std::vector<std::string> LogSince(std::size_t from) {
        const std::vector<std::string> lines = log_.Lines();
        return std::vector<std::string>(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
    }

    std::string root_;
    qv::bridge::test::RecordingLog log_;
    std::vector<Finding> found_;
    std::unique_ptr<qv::bridge::KYRInProc> bridge_;
};

TEST_F(DeepScanEngine, TheProjectDatabaseKnowsTheTestFileByItsBytes) {
    // Built from database/definitions.tcl by the packing tool.
    Ok({"LoadScript", TestFolder() + "\\..\\bin\\DataBase.ref"});
    Ok({"PostLoadDatabase"});
    // The 68 bytes, split so this program is not one, with text after them.
    const std::string sample =
        File("sample.txt", std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI") +
                               "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*\r\nmore text\r\n");
    EXPECT_EQ("0", Ok({"findmd5", sample}));  // another digest
    EXPECT_EQ("1", Ok({"bytescan", sample}));
    ASSERT_EQ(1u, found_.size());
    EXPECT_EQ("EICAR-BYTES", found_[0].id);
    EXPECT_EQ("test file", found_[0].category);
    EXPECT_EQ("EICAR-Test-File", found_[0].threat);
    EXPECT_EQ(sample, found_[0].item);
    EXPECT_EQ("1", found_[0].level);
}

TEST_F(DeepScanEngine, TheLogShowsRejectedDefinitionsUnreadableFilesAndTheDeepScanSteps) {
    std::size_t from = log_.Lines().size();
    Ok({"changecat", "test"});
    Ok({"byte", "BAD", "0", "*", "4D5A(4D|5"});
    Ok({"byte", "GOOD", "0", "*", "4D5A90000300000004000000"});
    Ok({"PostLoadDatabase"});
    std::vector<std::string> lines = LogSince(from);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "\tByte definition BAD rejected: malformed alternatives group"));
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "\tNo byte patterns loaded."));

    // A file another program holds without sharing: one line, no finding.
    const std::string locked = File("locked.bin", "MZ");
    qv::FileHandle holder(CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    from = log_.Lines().size();
    EXPECT_EQ("0", Ok({"bytescan", locked}));
    holder.reset();
    EXPECT_EQ(
        std::vector<std::string>{"\t\t" + locked +
                                 " scan aborted ... Reason: unable to open or create the file specified"},
        LogSince(from));

    ASSERT_TRUE(bridge_->SetOption("OptDeepScan", 1));
    Ok({"SelectFolder", root_});
    from = log_.Lines().size();
    EXPECT_EQ("1", Ok({"PostDbScan"}));
    lines = LogSince(from);
    const std::vector<std::string> expected = {"\tDeepScan",
                                               "\t\tIsBadEnough calculation: ",
                                               "\t\t\tIsBadEnough: 0",
                                               "\t\t\tOptDeepScan: 1",
                                               "\t\t\tOptDeepScanScheduleScan: 0",
                                               "\t\t\tOptScheduleScan: 0",
                                               "\t\tStart Deep Scanning - " + root_};
    lines.resize(std::min(lines.size(), expected.size()));
    EXPECT_EQ(expected, lines);
    EXPECT_TRUE(found_.empty());
}

}  // namespace
