#include "engine/repair/quarantine/FireFoxCookies.h"

#include "common/Handle.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv::engine;
using namespace qv::engine::test;

namespace {

const char kHeader[] =
    "# HTTP Cookie File\n# Cookies of this profile, one a line\n"
    "# This is a generated file!  Do not edit.\n# To delete cookies, use the Cookie Manager.\n\n";
const char kAds[] = ".ads.example.com\tTRUE\t/\tFALSE\t1999999999\tid\t42";
const char kAdsAgain[] = "ads.example.com\tFALSE\t/\tFALSE\t1999999999\tID\t43";
const char kNews[] = ".news.example.org\tTRUE\t/\tFALSE\t1999999999\tsession\tabc";

class FireFoxCookieTest : public QuarantineTest {
  protected:
    void SetUp() override {
        QuarantineTest::SetUp();
        appData_ = root_ + "\\AppData";
        profiles_ = appData_ + "\\Mozilla\\Firefox\\Profiles";
        cookieFile_ = profiles_ + "\\abcd.default\\cookies.txt";
        original_ = std::string(kHeader) + kNews + "\n" + kAds + "\n";
        WriteAll(cookieFile_, original_);
        CreateDirectoryPath(profiles_ + "\\empty.profile");
        WriteAll(profiles_ + "\\deep\\nested\\cookies.txt", kHeader);  // only one level is searched
    }
    std::string appData_, profiles_, cookieFile_, original_;
};

}  // namespace

TEST_F(FireFoxCookieTest, CollectsTheCookieFileOfEachProfile) {
    FireFoxCookieFiles files;
    CollectFireFoxCookieFiles(appData_, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, cookieFile_);
    EXPECT_TRUE(files[0].complete);
    EXPECT_EQ(files[0].lines.Count(), 7u);
    CollectFireFoxCookieFiles(root_ + "\\No AppData", files);
    EXPECT_EQ(files.size(), 1u);
}

TEST_F(FireFoxCookieTest, CookieLineQuarantinedAndRestored) {
    FireFoxCookieFiles files;
    CollectFireFoxCookieFiles(appData_, files);
    EXPECT_FALSE(QuarantineFireFoxCookie(*store_, files, cookieFile_, "id@elsewhere.com"));
    EXPECT_FALSE(QuarantineFireFoxCookie(*store_, files, cookieFile_ + ".other", "id@ads.example.com"));
    EXPECT_FALSE(PathExists(package_));

    EXPECT_TRUE(QuarantineFireFoxCookie(*store_, files, cookieFile_, "ID@Ads.Example.com"));
    EXPECT_EQ(ReadAll(Item(0)), kAds);
    EXPECT_EQ(ReadAll(Record(0)), "firefoxcookie|0|" + cookieFile_ + "\\ID@Ads.Example.com");
    EXPECT_TRUE(log_.Has("\t Firefox Cookie item: Path: " + cookieFile_ + " Cookie ID@Ads.Example.com"));
    EXPECT_EQ(ReadAll(cookieFile_), original_);  // the disk changes at the end of the run
    WriteFireFoxCookieFiles(files, &log_);
    EXPECT_EQ(ReadAll(cookieFile_), std::string(kHeader) + kNews + "\n");

    // The browser wrote the cookie again before the restore: the saved line replaces it.
    WriteAll(cookieFile_, std::string(kHeader) + kAdsAgain + "\n" + kNews + "\n");
    files.clear();
    CollectFireFoxCookieFiles(appData_, files);
    QuarantineRestorer restorer(quarantine_, files, &log_);
    EXPECT_TRUE(restorer.Restore("FireFoxCookie", Item(0), cookieFile_ + "\\ID@Ads.Example.com"));
    WriteFireFoxCookieFiles(files, &log_);
    EXPECT_EQ(ReadAll(cookieFile_), std::string(kHeader) + kNews + "\n" + kAds + "\n");
}

TEST_F(FireFoxCookieTest, OnlyChangedFilesReadWholeAreWritten) {
    FireFoxCookieFiles files;
    CollectFireFoxCookieFiles(appData_, files);
    ASSERT_TRUE(QuarantineFireFoxCookie(*store_, files, cookieFile_, "id@ads.example.com"));

    auto failedWrites = [this] {
        int count = 0;
        for (const std::string& line : log_.lines)
            count += line.find("Couldn't write the cookie file") != line.npos;
        return count;
    };
    // An unchanged file is not written (here it could not be).
    FireFoxCookieFiles unchanged;
    CollectFireFoxCookieFiles(appData_, unchanged);
    qv::FileHandle reader(CreateFileA(cookieFile_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    WriteFireFoxCookieFiles(unchanged, &log_);
    EXPECT_EQ(failedWrites(), 0);
    // A changed file that cannot be written keeps its bytes and stays changed.
    WriteFireFoxCookieFiles(files, &log_);
    EXPECT_EQ(failedWrites(), 1);
    reader.reset();
    EXPECT_EQ(ReadAll(cookieFile_), original_);
    EXPECT_TRUE(files[0].changed);

    // A file that was not read whole is never written, and takes no line.
    files[0].complete = false;
    WriteFireFoxCookieFiles(files, &log_);
    EXPECT_EQ(ReadAll(cookieFile_), original_);
    EXPECT_FALSE(QuarantineFireFoxCookie(*store_, files, cookieFile_, "session@news.example.org"));
}

TEST_F(FireFoxCookieTest, RestoreWithoutItsCookieFileFails) {
    FireFoxCookieFiles files;
    CollectFireFoxCookieFiles(appData_, files);
    ASSERT_TRUE(QuarantineFireFoxCookie(*store_, files, cookieFile_, "id@ads.example.com"));
    FireFoxCookieFiles none;
    QuarantineRestorer restorer(quarantine_, none, &log_);
    EXPECT_FALSE(restorer.Restore("firefoxcookie", Item(0), cookieFile_ + "\\id@ads.example.com"));
    EXPECT_TRUE(PathExists(Item(0)));
}
