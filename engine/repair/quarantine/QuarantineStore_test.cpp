#include "engine/repair/quarantine/QuarantineStore.h"

#include "common/Handle.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv;
using namespace qv::engine;
using namespace qv::engine::test;

namespace {

QuarantineOrigin FileOrigin(const std::string& location) {
    QuarantineOrigin origin;
    origin.record = MakeQuarantineRecord(kRecordFile, location);
    origin.size = 5;
    return origin;
}

}  // namespace

TEST_F(QuarantineTest, FirstItemCreatesThePackageWithItsMissingParents) {
    ASSERT_FALSE(PathExists(quarantine_));
    std::string item;
    ASSERT_TRUE(store_->ClaimItem(FileOrigin("C:\\a.txt"), true, item));
    EXPECT_EQ(item, Item(0));
    EXPECT_TRUE(IsDirectoryPath(package_));
    EXPECT_EQ(number_.load(), 0);
    EXPECT_EQ(ReadAll(Record(0)), "file|0|C:\\a.txt");
    EXPECT_EQ(ReadAll(package_ + "\\0.qor"), "quarantine-origin 1\r\nrecord file|0|C:\\a.txt\r\nsize 5\r\n");
    EXPECT_FALSE(PathExists(Item(0)));  // the item is the caller's to make
}

TEST_F(QuarantineTest, NumbersSkipEveryItemRecordAndOriginOnDisk) {
    struct Case {
        int current;
        std::vector<std::string> present;  // files in the package
        int next;
    };
    const Case cases[] = {
        {0, {"0.qit", "0.qnf", "1.qit", "1.qnf", "2.qit", "2.qnf"}, 3},
        {2, {"1.qit", "1.qnf", "2.qit", "2.qnf"}, 3},  // the gap at 0 is not reused
        {0, {"0.qnf"}, 1},                             // a record whose item waits for the restart
        {0, {"0.qit"}, 1},                             // an item kept without a record
        {0, {"0.qor"}, 1},
        {4, {}, 4},
    };
    for (const Case& c : cases) {
        RemoveTree(package_);
        for (const std::string& name : c.present) WriteAll(package_ + "\\" + name, "kept");
        number_ = c.current;
        std::string item;
        ASSERT_TRUE(store_->ClaimItem(FileOrigin("C:\\x"), true, item));
        EXPECT_EQ(number_.load(), c.next);
        EXPECT_EQ(item, Item(c.next));
        // Nothing that was there is written over.
        for (const std::string& name : c.present) EXPECT_EQ(ReadAll(package_ + "\\" + name), "kept") << name;
    }
}

TEST_F(QuarantineTest, ItemsAreWrittenWholeUnderTheClaimedNumberAndDiscardedWhole) {
    number_ = 7;
    std::string item;
    QuarantineOrigin origin;
    origin.record = {"lineinfile", 0, "C:\\a.txt", 3, "line"};
    ASSERT_TRUE(store_->ClaimItem(origin, true, item));
    ASSERT_TRUE(store_->WriteItem("line"));
    EXPECT_EQ(ReadAll(Item(7)), "line");
    EXPECT_EQ(ReadAll(Record(7)), "lineinfile|7|C:\\a.txt|3|line");
    EXPECT_FALSE(store_->WriteItem("again"));  // an item is never written over
    EXPECT_EQ(ReadAll(Item(7)), "line");
    store_->DiscardCurrentItem();
    EXPECT_FALSE(PathExists(Item(7)));
    EXPECT_FALSE(PathExists(Record(7)));
    EXPECT_FALSE(PathExists(package_ + "\\7.qor"));

    // An item without a record: its number stays taken by the item and its origin.
    ASSERT_TRUE(store_->ClaimItem(origin, false, item));
    EXPECT_EQ(ReadAll(Record(7)), "");
    ASSERT_TRUE(store_->WriteItem("line"));
    EXPECT_FALSE(PathExists(Record(7)));
    ASSERT_TRUE(store_->ClaimItem(origin, true, item));
    EXPECT_EQ(item, Item(8));
}

TEST_F(QuarantineTest, PackageThatCannotBeCreatedGivesNoItem) {
    WriteAll(quarantine_, "a file where the quarantine folder should be");
    number_ = 3;
    std::string item = "unchanged";
    EXPECT_FALSE(store_->ClaimItem(FileOrigin("C:\\x"), true, item));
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
    qv::FileHandle exclusive(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(ReadTextLines(path, lines), TextRead::Failed);
    EXPECT_EQ(lines.Serialize(), "kept\n");
    exclusive.reset();
    EXPECT_EQ(ReadTextLines(path, lines), TextRead::Complete);
    EXPECT_EQ(lines.Serialize(), "a\r\nb\r\n");
}
