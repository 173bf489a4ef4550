#include "engine/repair/quarantine/Restore.h"

#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv::engine;
using namespace qv::engine::test;

namespace {

class RestoreTest : public QuarantineTest {
  protected:
    void SetUp() override {
        QuarantineTest::SetUp();
        original_ = user_ + "\\bad.bin";
        WriteAll(original_, "bytes");
        ASSERT_TRUE(QuarantineFileItem(*store_, system_, FileItemKind::File, original_));
        restorer_ = std::make_unique<QuarantineRestorer>(quarantine_, cookies_, &log_);
    }
    std::string original_;
    FireFoxCookieFiles cookies_;
    std::unique_ptr<QuarantineRestorer> restorer_;
};

}  // namespace

TEST_F(RestoreTest, RefusesItemsOutsideThePackagesOrAgainstTheirRecord) {
    // Copies of the item and record in places that are no package of the quarantine.
    const std::string elsewhere[] = {user_, quarantine_, package_ + "\\nested"};
    for (const std::string& folder : elsewhere) {
        CreateDirectoryPath(folder);
        CopyFileA(Item(0).c_str(), (folder + "\\0.qit").c_str(), FALSE);
        CopyFileA(Record(0).c_str(), (folder + "\\0.qnf").c_str(), FALSE);
    }
    struct Case {
        std::string type, item, location;
    };
    const Case cases[] = {
        {"file", user_ + "\\0.qit", original_},
        {"file", quarantine_ + "\\0.qit", original_},
        {"file", package_ + "\\nested\\0.qit", original_},
        {"file", package_ + "\\..\\..\\User Files\\0.qit", original_},
        {"file", package_ + "/0.qit", original_},
        {"file", Item(0), user_ + "\\elsewhere.bin"},  // not where its record says
        {"folder", Item(0), original_},                // not the type of its record
        {"file", Item(1), original_},                  // no such item
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(restorer_->Restore(c.type, c.item, c.location)) << c.item << " -> " << c.location;
        EXPECT_TRUE(PathExists(Item(0)));
        EXPECT_FALSE(PathExists(original_));
    }
    EXPECT_FALSE(PathExists(user_ + "\\elsewhere.bin"));
}

TEST_F(RestoreTest, FailedRestoreKeepsItsItemAndRecord) {
    WriteAll(original_, "a new file of that name");
    EXPECT_FALSE(restorer_->Restore("file", Item(0), original_));
    EXPECT_EQ(ReadAll(original_), "a new file of that name");
    EXPECT_EQ(ReadAll(Item(0)), "bytes");
    EXPECT_TRUE(PathExists(Record(0)));

    DeleteFileA(original_.c_str());
    EXPECT_TRUE(restorer_->Restore("file", Item(0), original_));
    EXPECT_EQ(ReadAll(original_), "bytes");
    EXPECT_FALSE(PathExists(Item(0)));
    EXPECT_TRUE(PathExists(Record(0)));  // the record is the page's to remove
}

TEST_F(RestoreTest, LineRestoreMustMatchItsRecord) {
    const std::string path = user_ + "\\hosts";
    WriteAll(path, "a\r\nbad\r\n");
    ASSERT_TRUE(QuarantineLineInFile(*store_, path, "bad", "", 0));
    ASSERT_EQ(number_.load(), 1);
    EXPECT_FALSE(restorer_->RestoreLine(Item(1), path, "0", "bad"));    // another index
    EXPECT_FALSE(restorer_->RestoreLine(Item(1), path, "1", "worse"));  // another line
    EXPECT_FALSE(restorer_->RestoreLine(Item(1), path, "x", "bad"));
    EXPECT_FALSE(restorer_->RestoreLine(Item(1), user_ + "\\other", "1", "bad"));
    EXPECT_FALSE(restorer_->RestoreLine(Item(0), path, "1", "bad"));  // a "file" item
    EXPECT_EQ(ReadAll(path), "a\r\n");
    EXPECT_TRUE(log_.Has(path));  // the restore logs file, index and line
    EXPECT_TRUE(restorer_->RestoreLine(Item(1), path, "1", "bad"));
    EXPECT_EQ(ReadAll(path), "a\r\nbad\r\n");
}

TEST_F(RestoreTest, OtherTypesRestoreNothing) {
    EXPECT_TRUE(restorer_->Restore("something", Item(0), original_));
    EXPECT_TRUE(PathExists(Item(0)));
}
