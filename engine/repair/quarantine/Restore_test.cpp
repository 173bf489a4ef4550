#include "engine/repair/quarantine/Restore.h"

#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv;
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

// A quarantine killed between making an item's record file and writing it leaves a
// record without fields: the restore passes over it, names it, and moves nothing.
TEST_F(RestoreTest, ARecordWithoutFieldsIsPassedOverAndNamed) {
    for (const std::string& empty : {std::string(), std::string("\r\n"), std::string(3, '\0')}) {
        log_.lines.clear();
        WriteAll(Record(0), empty);
        EXPECT_FALSE(restorer_->Restore("file", Item(0), original_));
        EXPECT_NE(log_.All().find("\tPassed over the quarantine record "), std::string::npos) << log_.All();
        EXPECT_NE(log_.All().find("0.qnf: it holds no fields."), std::string::npos) << log_.All();
        EXPECT_EQ(ReadAll(Item(0)), "bytes");
        EXPECT_FALSE(PathExists(original_));
    }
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

// A record edited to send its item elsewhere is refused and nothing moves: another
// folder, a way out with "..", another drive, a device path, a relative path, another
// spelling; and a line record edited to name another file.
TEST_F(RestoreTest, EditedRecordsAreRefusedAndNothingMoves) {
    const std::string record = ReadAll(Record(0));
    const std::string otherDrive = TestFolder() + "\\qv-edited-" + std::to_string(GetCurrentProcessId());
    const ScopedTree otherDriveFolder{otherDrive};
    std::string slashed = original_;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    const std::string edits[] = {
        user_ + "\\Other\\bad.bin", user_ + "\\Other\\..\\bad.bin",
        user_ + "\\..\\bad.bin",    otherDrive + "\\bad.bin",
        "\\\\?\\" + original_,      "bad.bin",
        "Other\\bad.bin",           slashed,
        original_ + ":stream",
    };
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    SetCurrentDirectoryA(user_.c_str());
    for (const std::string& location : edits) {
        WriteAll(Record(0), "file|0|" + location);
        EXPECT_FALSE(restorer_->Restore("file", Item(0), location)) << location;
        EXPECT_EQ(ReadAll(Item(0)), "bytes") << location;
    }
    SetCurrentDirectoryA(current);
    EXPECT_FALSE(PathExists(original_));
    EXPECT_FALSE(PathExists(user_ + "\\Other"));
    EXPECT_FALSE(PathExists(root_ + "\\bad.bin"));
    EXPECT_FALSE(PathExists(otherDrive));

    // The record as it was written restores.
    WriteAll(Record(0), record);
    EXPECT_TRUE(restorer_->Restore("file", Item(0), original_));
    EXPECT_EQ(ReadAll(original_), "bytes");

    // A line record edited to name another file, at the same index with the same line.
    const std::string hosts = user_ + "\\hosts", other = user_ + "\\other.ini";
    WriteAll(hosts, "a\r\nbad\r\n");
    WriteAll(other, "x\r\ny\r\n");
    ASSERT_TRUE(QuarantineLineInFile(*store_, hosts, "bad", "", 0));
    const int line = number_.load();
    WriteAll(Record(line), "lineinfile|" + std::to_string(line) + "|" + other + "|1|bad");
    EXPECT_FALSE(restorer_->RestoreLine(Item(line), other, "1", "bad"));
    EXPECT_EQ(ReadAll(other), "x\r\ny\r\n");
    EXPECT_EQ(ReadAll(hosts), "a\r\n");
    EXPECT_EQ(ReadAll(Item(line)), "bad");
}

// The exact path an origin keeps must be one the record names, full and normalised:
// an origin edited to send the item elsewhere is refused and nothing moves.
TEST_F(RestoreTest, AnOriginWhosePathTheRecordDoesNotNameIsRefused) {
    const std::string originPath = package_ + "\\0.qor";
    const std::string written = ReadAll(originPath);
    QuarantineOrigin origin;
    ASSERT_TRUE(ParseQuarantineOrigin(written, origin));
    const std::u16string exact = origin.widePath;
    ASSERT_FALSE(exact.empty());
    const std::u16string user(user_.begin(), user_.end());
    const std::u16string edits[] = {
        user + u"\\Other\\bad.bin",        // another folder
        user + u"\\Other\\..\\bad.bin",    // a way out
        u"bad.bin",                        // relative
        user + u"\\bad.bin:stream",        // a stream
        u"\\\\?\\" + user + u"\\bad.bin",  // a device path
        user + u"\\bad.bin.",              // another name the record's text does not give
    };
    for (const std::u16string& edit : edits) {
        origin.widePath = edit;
        WriteAll(originPath, FormatQuarantineOrigin(origin));
        EXPECT_FALSE(restorer_->Restore("file", Item(0), original_));
        EXPECT_EQ(ReadAll(Item(0)), "bytes");
    }
    EXPECT_FALSE(PathExists(original_));
    EXPECT_FALSE(PathExists(user_ + "\\Other"));
    EXPECT_EQ(
        GetFileAttributesW((L"\\\\?\\" + std::wstring(user_.begin(), user_.end()) + L"\\bad.bin.").c_str()),
        INVALID_FILE_ATTRIBUTES);

    WriteAll(originPath, written);
    EXPECT_TRUE(restorer_->Restore("file", Item(0), original_));
    EXPECT_EQ(ReadAll(original_), "bytes");
}

// Packages made before the exact path was kept hold origins without it: their items
// still come back to the full, normalised path their record names, and only there.
TEST_F(RestoreTest, ItemsOfOlderPackagesComeBackByTheirRecord) {
    const std::string originPath = package_ + "\\0.qor";
    QuarantineOrigin origin;
    ASSERT_TRUE(ParseQuarantineOrigin(ReadAll(originPath), origin));
    origin.widePath.clear();
    const std::string roundabout = user_ + "\\Sub\\..\\bad.bin";
    QuarantineOrigin edited = origin;
    edited.record.location = roundabout;
    WriteAll(originPath, FormatQuarantineOrigin(edited));
    WriteAll(Record(0), FormatQuarantineRecord(edited.record));
    EXPECT_FALSE(restorer_->Restore("file", Item(0), roundabout));
    EXPECT_EQ(ReadAll(Item(0)), "bytes");
    EXPECT_FALSE(PathExists(original_));

    const std::string older = FormatQuarantineOrigin(origin);
    ASSERT_EQ(std::string::npos, older.find("wide-location"));
    WriteAll(originPath, older);
    WriteAll(Record(0), FormatQuarantineRecord(origin.record));
    EXPECT_TRUE(restorer_->Restore("file", Item(0), original_)) << log_.All();
    EXPECT_EQ(ReadAll(original_), "bytes");
}

// A restored item has left its package: a second restore of it answers false and
// changes nothing, for every kind.
TEST_F(RestoreTest, ASecondRestoreOfAnItemAnswersFalse) {
    const std::string hosts = user_ + "\\hosts";
    WriteAll(hosts, "a\nbad\n");
    ASSERT_TRUE(QuarantineLineInFile(*store_, hosts, "bad", "", 0));
    const int line = number_.load();
    EXPECT_TRUE(restorer_->RestoreLine(Item(line), hosts, "1", "bad"));
    EXPECT_FALSE(PathExists(Item(line)));
    EXPECT_FALSE(restorer_->RestoreLine(Item(line), hosts, "1", "bad"));
    EXPECT_EQ(ReadAll(hosts), "a\nbad\n");

    EXPECT_TRUE(restorer_->Restore("file", Item(0), original_));
    DeleteFileA(original_.c_str());
    EXPECT_FALSE(restorer_->Restore("file", Item(0), original_));
    EXPECT_FALSE(PathExists(original_));
}

// The size kept in the origin: an item that is not what was saved (cut short by an
// interrupted copy, or the placeholder the driver has not yet filled) stays.
TEST_F(RestoreTest, AnItemOfAnotherSizeIsNotPutBack) {
    WriteAll(Item(0), "byt");
    EXPECT_FALSE(restorer_->Restore("file", Item(0), original_));
    EXPECT_FALSE(PathExists(original_));
    EXPECT_EQ(ReadAll(Item(0)), "byt");
}
