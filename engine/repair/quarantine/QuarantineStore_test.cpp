#include "engine/repair/quarantine/QuarantineStore.h"

#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv::engine;
using namespace qv::engine::test;

TEST_F(QuarantineTest, FirstItemCreatesThePackageWithItsMissingParents) {
    ASSERT_FALSE(PathExists(quarantine_));
    std::string item;
    ASSERT_TRUE(store_->NextItemPath(item));
    EXPECT_EQ(item, Item(0));
    EXPECT_TRUE(IsDirectoryPath(package_));
    EXPECT_EQ(number_.load(), 0);
}

TEST_F(QuarantineTest, NumbersSkipEveryItemFileAndRecordOnDisk) {
    struct Case {
        int current;
        std::vector<std::string> present;  // files in the package
        int next;
    };
    const Case cases[] = {
        {0, {"0.qit", "0.qnf", "1.qit", "1.qnf", "2.qit", "2.qnf"}, 3},
        {2, {"1.qit", "1.qnf", "2.qit", "2.qnf"}, 3},  // the gap at 0 is not reused
        {0, {"0.qnf"}, 1},                             // a record whose item waits for the restart
        {0, {"0.qit"}, 1},
        {4, {}, 4},
    };
    for (const Case& c : cases) {
        RemoveTree(package_);
        for (const std::string& name : c.present) WriteAll(package_ + "\\" + name, "x");
        number_ = c.current;
        std::string item;
        ASSERT_TRUE(store_->NextItemPath(item));
        EXPECT_EQ(number_.load(), c.next);
        EXPECT_EQ(item, Item(c.next));
    }
}

TEST_F(QuarantineTest, RecordAndItemAreWrittenUnderTheCurrentNumber) {
    number_ = 7;
    std::string item;
    ASSERT_TRUE(store_->NextItemPath(item));
    ASSERT_TRUE(store_->WriteItem("line"));
    ASSERT_TRUE(store_->WriteRecord({"lineinfile", 0, "C:\\a.txt", 3, "line"}));
    EXPECT_EQ(ReadAll(Item(7)), "line");
    EXPECT_EQ(ReadAll(Record(7)), "lineinfile|7|C:\\a.txt|3|line");
    store_->DiscardCurrentItem();
    EXPECT_FALSE(PathExists(Item(7)));
    EXPECT_FALSE(PathExists(Record(7)));
}

TEST_F(QuarantineTest, PackageThatCannotBeCreatedGivesNoItem) {
    WriteAll(quarantine_, "a file where the quarantine folder should be");
    number_ = 3;
    std::string item = "unchanged";
    EXPECT_FALSE(store_->NextItemPath(item));
    EXPECT_EQ(item, "unchanged");
    EXPECT_EQ(number_.load(), 3);
}

TEST_F(QuarantineTest, TextReadsTellMissingFromUnreadable) {
    TextFileLines lines = TextFileLines::Parse("kept\n");
    EXPECT_EQ(ReadTextLines(user_ + "\\none.txt", lines), TextRead::Missing);
    EXPECT_EQ(lines.Count(), 0u);

    const std::string path = user_ + "\\locked.txt";
    WriteAll(path, "a\r\nb\r\n");
    lines = TextFileLines::Parse("kept\n");
    HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadTextLines(path, lines), TextRead::Failed);
    EXPECT_EQ(lines.Serialize(), "kept\n");
    CloseHandle(exclusive);
    EXPECT_EQ(ReadTextLines(path, lines), TextRead::Complete);
    EXPECT_EQ(lines.Serialize(), "a\r\nb\r\n");
}
