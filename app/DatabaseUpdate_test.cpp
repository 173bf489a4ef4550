// The database update against the stand-in update server: the check by version
// and mode, the download into the data folder with its progress, its failures
// and its cancel, the hand-over to the engine's LoadDatabase and the up-to-date
// flag the Security Center hears; the texts the download dialog shows; the
// update page and a start-up without a database.
#include "app/DatabaseUpdate.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "app/pages/CUpdateDlg.h"
#include "app/testing/AppHarness.h"
#include "bridge/TclEscape.h"
#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/testing/StandInServer.h"
#include "database/DatabaseSignature.h"
#include "database/ScriptFile.h"
#include "database/testing/DatabaseTestSigner.h"
#include "resources/ResourceIds.h"

namespace qv::app {
namespace {

using qv::testing::ClosedPort;
using qv::testing::PumpUntil;
using qv::testing::Reply;
using qv::testing::ScriptedReply;
using qv::testing::StandInServer;
using qv::testing::When;
using testing::AppHarness;
using testing::RecordingEngine;

constexpr char kLocalVersion[] = "20261212000001";
constexpr char kNewerVersion[] = "20261213000001";

// --- the texts ---

TEST(UpdateText, AmountsAndSpeedsByUnit) {
    const struct {
        uint64_t bytes;
        const char* amount;
        const char* speed;
    } rows[] = {
        {0, "0 Bytes", "0 Bytes/sec"},
        {1024, "1024 Bytes", "1024 Bytes/sec"},
        {1025, "1.0 KB", "1.0 KB/s"},
        {1536, "1.5 KB", "1.5 KB/s"},
        {1048576, "1024.0 KB", "1024.0 KB/s"},
        {1048577, "1.0 MB", "1.0 MB/s"},
        {5368709120ull, "5120.0 MB", "5120.0 MB/s"},  // 5 GiB: no 32-bit wrap
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FormatByteAmount(row.bytes), row.amount) << row.bytes;
        EXPECT_EQ(FormatByteSpeed(row.bytes), row.speed) << row.bytes;
    }
    EXPECT_EQ(DownloadDetailText(1025, 1048577, 4096),
              "Downloaded: 1.0 KB of 1.0 MB\nDownload Speed: 4.0 KB/s");
    EXPECT_EQ(DownloadDetailText(1025, std::nullopt, 100),
              "Downloaded: 1.0 KB\nDownload Speed: 100 Bytes/sec");
}

TEST(UpdateText, PercentOnlyWithALength) {
    const struct {
        uint64_t received;
        std::optional<uint64_t> total;
        std::optional<int> percent;
    } rows[] = {
        {500, std::nullopt, std::nullopt},
        {0, 0, std::nullopt},  // an announced length of 0: no division
        {0, 1000, 0},
        {999, 1000, 99},
        {1000, 1000, 100},
        {1500, 1000, 100},
        {5368709120ull / 2, 5368709120ull, 50},  // above 4 GiB
        {(1ull << 62), (1ull << 63), 50},        // received * 100 would overflow
        {UINT64_MAX - 1, UINT64_MAX, 99},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DownloadPercent(row.received, row.total), row.percent) << row.received;
}

TEST(UpdateText, UpdateInformationIsTwoCheckedLines) {
    const std::string longAddress = "http://h/" + std::string(kUpdateInfoLineLimit, 'a');
    const struct {
        std::string reply;
        bool ok;
        long long version = 0;
        const char* address = "";
    } rows[] = {
        {"20261213000001\r\nhttp://127.0.0.1:8080/db.ref\r\n", true, 20261213000001,
         "http://127.0.0.1:8080/db.ref"},
        {"  7 \t\nhttps://h/d.ref  \nthird line is not read\n", true, 7, "https://h/d.ref"},
        {"9223372036854775807\nhttp://h/", true, LLONG_MAX, "http://h/"},
        {"20261213000001", false},                                  // no address
        {"20261213000001\n\n", false},                              // an empty address
        {"<html><body>Not Found</body></html>\nhttp://h/", false},  // an error page
        {"-5\nhttp://h/d", false},
        {"9223372036854775808\nhttp://h/d", false},  // beyond 63 bits
        {"2026 1213\nhttp://h/d", false},
        {"1\nftp://h/d.ref", false},
        {"1\nfile:///C:/Windows/win.ini", false},
        {"1\nC:\\DataBase.ref", false},
        {"1\nhttp://h/a b", false},
        {"1\n" + longAddress, false},
        {"", false},
    };
    for (const auto& row : rows) {
        UpdateInfo info;
        info.version = -1;
        EXPECT_EQ(ParseUpdateInfo(row.reply, &info), row.ok) << row.reply;
        if (row.ok) {
            EXPECT_EQ(info.version, row.version) << row.reply;
            EXPECT_EQ(info.address, row.address) << row.reply;
        } else {
            EXPECT_EQ(info.version, -1) << "untouched: " << row.reply;
        }
    }
}

TEST(UpdateText, LocalVersionIsTheLastWordsLeadingDigits) {
    const struct {
        const char* result;
        long long version;
    } rows[] = {
        {"Quellivarno definitions 2026-12-12 20261212000001", 20261212000001},
        {"20261212000001", 20261212000001},
        {"v 12abc", 12},
        {"v abc", 0},
        {"", 0},
        {"version 2 ", 0},  // the text after the last blank is empty
        {"v -3", -3},
        {"v 99999999999999999999", LLONG_MAX},
        {"v -99999999999999999999", LLONG_MIN},
    };
    for (const auto& row : rows) EXPECT_EQ(DatabaseVersionNumber(row.result), row.version) << row.result;
}

TEST(UpdateText, ManualChecksFollowTheDownloadSetting) {
    EXPECT_EQ(ManualUpdateMode(1), 3);
    EXPECT_EQ(ManualUpdateMode(2), 1);
    EXPECT_EQ(ManualUpdateMode(3), 1);
    EXPECT_EQ(ManualUpdateMode(77), 3);  // only an edited registry holds it: the default's mode
}

// --- the check against the stand-in ---

// A sealed database whose script is `length` bytes that do not compress, so the
// file is about that long.
std::string SealedDatabase(size_t length) {
    std::string script =
        "proc version {} {return {Quellivarno definitions " + std::string(kNewerVersion) + "}}\n";
    uint32_t state = 12345;
    while (script.size() < length) {
        state = state * 1103515245u + 12345u;
        script.push_back(static_cast<char>(state >> 24));
    }
    std::vector<unsigned char> file;
    EXPECT_TRUE(qv::scriptfile::SealScriptFile(script, file));
    return std::string(file.begin(), file.end());
}

// The signature file of `database` by `how` (the publisher's unless told), as the
// update server serves it beside the database.
std::string SignatureOf(const std::string& database, qv::database::testing::TestSignature how =
                                                         qv::database::testing::TestSignature::Publishers) {
    const std::vector<uint8_t> signature =
        qv::database::testing::SignatureFor(std::vector<uint8_t>(database.begin(), database.end()), how);
    return std::string(signature.begin(), signature.end());
}

struct CheckOutcome {
    int answer = -1;
    bool databaseLoaded = false;
};

class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = &harness_.UseRecordingEngine();
        received_ = harness_.Scratch() + "\\received.ref";
        // The engine's part: "version" of the loaded database and a LoadDatabase
        // that takes the file it is given (as the engine does) and answers
        // ::loadAnswer; without a file it loads the database in place, if any.
        Tcl("set ::dbversion " + std::string(kLocalVersion) + "; set ::loadAnswer 1; set ::loads {}");
        Tcl("set ::received \"" + qv::bridge::TclEscape(received_) + "\"");
        Tcl("proc version {} {if {$::dbversion eq {}} {return {}}; return \"Quellivarno definitions "
            "$::dbversion\"}");
        Tcl("proc LoadDatabase {args} {lappend ::loads $args;"
            " if {[llength $args] == 0} {return [expr {$::dbversion ne {}}]};"
            " if {!$::loadAnswer} {return 0};"
            " file rename -force [lindex $args 0] $::received; set ::dbversion " +
            std::string(kNewerVersion) + "; return 1}");
        harness_.App().SetUpToDate(5);  // neither answer: shows whether the check set it
    }

    void Tcl(const std::string& script) { ASSERT_EQ(engine_->Eval(script.c_str()), TCL_OK) << script; }
    std::string Value(const char* script) { return engine_->EvalString(script); }

    // The update information offers the newer version, to be fetched from "/db.ref",
    // with the publisher's signature of `signed_` at "/db.ref.sig" (none when empty).
    void OfferNewer(ScriptedReply database, const std::string& signed_ = std::string()) {
        server_.Script("/update/info",
                       {Reply(200, std::string(kNewerVersion) + "\r\n" + server_.Url("/db.ref") + "\r\n")});
        server_.Script("/db.ref", {std::move(database)});
        if (!signed_.empty()) server_.Script("/db.ref.sig", {Reply(200, SignatureOf(signed_))});
    }

    // Runs the check inside the main window; `during` runs from the loops inside it.
    CheckOutcome Check(int mode, bool prompt, std::function<void(CMainDlg&)> during = nullptr) {
        CheckOutcome outcome;
        harness_.RunMainWindow([&](CMainDlg& main) {
            if (during) during(main);
            outcome.answer = CheckDatabaseUpdate(harness_.App().UpdateContextFor(main.GetSafeHwnd()), mode,
                                                 prompt, &outcome.databaseLoaded);
            main.EndDialog(0);
        });
        return outcome;
    }

    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& request : server_.Requests()) targets.push_back(request.target);
        return targets;
    }

    // The names of the data folder's files (not its folders).
    std::vector<std::string> DataFiles() {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        qv::FindHandle search(FindFirstFileA((harness_.App().GetDataFolder() + "\\*").c_str(), &found));
        if (!search) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (FindNextFileA(search.get(), &found));
        return names;
    }

    // The last two words of the UpdateProduct calls: "<up to date> <running>".
    std::vector<std::string> SecurityCenterReports() const {
        std::vector<std::string> reports;
        for (const std::vector<std::string>& words : engine_->Calls("UpdateProduct"))
            if (words.size() == 5) reports.push_back(words[3] + " " + words[4]);
        return reports;
    }

    std::vector<std::string> PlainTexts() {
        std::vector<std::string> texts;
        for (const auto& message : harness_.PlainMessages()) texts.push_back(message.text);
        return texts;
    }

    std::vector<std::string> SkinTexts() {
        std::vector<std::string> texts;
        for (const auto& message : harness_.SkinMessages()) texts.push_back(message.text);
        return texts;
    }

    static HWND FindDownloadDialog(CMainDlg& main) {
        for (HWND window : AppHarness::OtherWindows(main))
            if (GetDlgItem(window, IDC_DETAIL_LABEL)) return window;
        return nullptr;
    }

    static std::string DetailText(HWND dialog) {
        char text[512] = {};
        GetWindowTextA(GetDlgItem(dialog, IDC_DETAIL_LABEL), text, sizeof text);
        return text;
    }

    // True once the download's progress window shows a count of what came.
    static bool Downloading(CMainDlg& main) {
        const HWND dialog = FindDownloadDialog(main);
        return dialog && DetailText(dialog).rfind("Downloaded: ", 0) == 0;
    }

    AppHarness harness_;
    RecordingEngine* engine_ = nullptr;
    StandInServer server_;
    std::unique_ptr<qv::testing::ServersPointedAt> pointed_ = qv::testing::PointServersAt(server_);
    std::string received_;
};

const char kCantDownload[] = "Can't download database.\nTry to check your internet connection settings.";
const char kNoUpdate[] = "No database update is currently available.\nPlease check again at a later time.";
const char kAsk[] = "A recommended database update is available.\nWould you like to install this update now?";
const char kNothingChanged[] =
    "Nothing was changed: the threat definitions in use stay as they are. Please check the Internet "
    "connection "
    "and try again later.";

TEST_F(UpdateCheck, ANewerDatabaseIsDownloadedWholeAndLoaded) {
    const std::string database = SealedDatabase(4000);
    OfferNewer(Reply(200, database), database);
    const CheckOutcome outcome = Check(3, false);

    EXPECT_EQ(outcome.answer, 1);
    EXPECT_TRUE(outcome.databaseLoaded);
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/update/info", "/db.ref", "/db.ref.sig"}));
    EXPECT_EQ(server_.Requests()[0].Header("User-Agent"), "Quellivarno");
    const std::string newPath = harness_.App().GetDataFolder() + "\\DataBaseNew.ref";
    EXPECT_EQ(Value("set ::loads"), "{{" + newPath + "}}");
    std::string loaded;
    EXPECT_EQ(ReadTextFile(received_, loaded, 1 << 20), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(loaded == database) << loaded.size() << " bytes loaded of " << database.size();
    EXPECT_EQ(DatabaseVersionNumber(Value("version")), 20261213000001);
    EXPECT_TRUE(DataFiles().empty()) << DataFiles()[0];  // no partial file left
    EXPECT_EQ(harness_.App().GetUpToDate(), 1);
    EXPECT_EQ(SecurityCenterReports(), (std::vector<std::string>{"1 1"}));
    EXPECT_TRUE(PlainTexts().empty());
    EXPECT_TRUE(SkinTexts().empty());
    EXPECT_TRUE(harness_.Log().Has("Checking for database update..."));
    EXPECT_TRUE(harness_.Log().Has("\tDownloading database update..."));
}

TEST_F(UpdateCheck, NoNewerVersionNoDownload) {
    const struct {
        const char* name;
        std::string remote;
        bool prompt;
    } rows[] = {
        {"equal", kLocalVersion, false},
        {"equal, asked", kLocalVersion, true},
        {"older", "20261211000001", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server_.Script("/update/info", {Reply(200, row.remote + "\n" + server_.Url("/db.ref") + "\n")});
        harness_.App().SetUpToDate(5);
        const size_t before = server_.Requests().size();
        const size_t reportsBefore = SecurityCenterReports().size();
        const size_t messagesBefore = SkinTexts().size();
        const CheckOutcome outcome = Check(3, row.prompt);
        EXPECT_EQ(outcome.answer, 0);
        EXPECT_TRUE(outcome.databaseLoaded);
        EXPECT_EQ(server_.Requests().size(), before + 1);  // the information only
        EXPECT_EQ(Value("set ::loads"), "");
        EXPECT_EQ(harness_.App().GetUpToDate(), 1);
        EXPECT_EQ(SecurityCenterReports().size(), reportsBefore + 1);
        EXPECT_EQ(SecurityCenterReports().back(), "1 1");
        const std::vector<std::string> texts = SkinTexts();
        EXPECT_EQ(texts.size(), messagesBefore + (row.prompt ? 1 : 0));
        if (row.prompt) {
            EXPECT_EQ(texts.back(), kNoUpdate);
        }
    }
}

// Whatever goes wrong with the download: no new file, no load, the version and
// the database as they were, the message, and "not up to date".
TEST_F(UpdateCheck, AFailedDownloadLeavesEverythingAsItWas) {
    const std::string database = SealedDatabase(4000);
    const struct {
        const char* name;
        ScriptedReply reply;
    } rows[] = {
        {"cut short", Reply(200, database).CutAfter(database.size() / 2)},
        {"a 404 page", Reply(404, "<html><body>Not Found</body></html>")},
        {"a 500 with a database", Reply(500, database)},
        {"junk of the right length", Reply(200, std::string(database.size(), 'x'))},
        {"a database cut by one block", Reply(200, database.substr(0, database.size() - 16))},
        {"no length and no body", Reply(200, "").WithoutLength()},
        {"no length, cut short", Reply(200, database).WithoutLength().CutAfter(database.size() / 2)},
        {"an empty body", Reply(200, "")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OfferNewer(row.reply);
        harness_.App().SetUpToDate(5);
        const size_t plainBefore = PlainTexts().size();
        const CheckOutcome outcome = Check(3, true);
        EXPECT_EQ(outcome.answer, 1);
        EXPECT_TRUE(outcome.databaseLoaded);  // the one before
        EXPECT_EQ(Value("set ::loads"), "");
        EXPECT_EQ(DatabaseVersionNumber(Value("version")), 20261212000001);
        EXPECT_TRUE(DataFiles().empty()) << DataFiles()[0];
        EXPECT_EQ(GetFileAttributesA(received_.c_str()), INVALID_FILE_ATTRIBUTES);
        const std::vector<PlainMessageRequest> plain = harness_.PlainMessages();
        ASSERT_EQ(plain.size(), plainBefore + 1);
        EXPECT_EQ(plain.back().text, kCantDownload);
        EXPECT_EQ(plain.back().caption, "Quellivarno");
        EXPECT_EQ(plain.back().type, static_cast<UINT>(MB_ICONHAND));
        EXPECT_EQ(harness_.App().GetUpToDate(), 0);
        EXPECT_EQ(SecurityCenterReports().back(), "0 1");
    }
}

// A whole database without a length: loaded; the bar stays where it was and the
// text has no total.
TEST_F(UpdateCheck, ADatabaseWithoutALengthLoadsWithoutPercentages) {
    const std::string database = SealedDatabase(60000);
    OfferNewer(Reply(200, database).WithoutLength().Trickle(4096, 20), database);
    bool sawText = false;
    int fillWidth = -1;
    std::unique_ptr<When> look;
    const CheckOutcome outcome = Check(3, false, [&](CMainDlg& main) {
        look = std::make_unique<When>(
            "the download's first count", [&] { return Downloading(main); },
            [&] {
                const HWND dialog = FindDownloadDialog(main);
                sawText = true;
                EXPECT_EQ(DetailText(dialog).find(" of "), std::string::npos) << DetailText(dialog);
                RECT fill{};
                GetWindowRect(GetDlgItem(dialog, IDC_BAR_FILL), &fill);
                fillWidth = fill.right - fill.left;
            });
    });
    EXPECT_EQ(outcome.answer, 1);
    EXPECT_TRUE(outcome.databaseLoaded);
    EXPECT_TRUE(sawText);
    EXPECT_EQ(fillWidth, 0);
    EXPECT_EQ(harness_.App().GetUpToDate(), 1);
}

TEST_F(UpdateCheck, ADatabaseTheEngineRefusesIsNotKept) {
    const std::string database = SealedDatabase(4000);
    OfferNewer(Reply(200, database), database);
    Tcl("set ::loadAnswer 0");
    const CheckOutcome outcome = Check(3, false);
    EXPECT_EQ(outcome.answer, 1);
    EXPECT_EQ(Value("set ::loads"), "{{" + harness_.App().GetDataFolder() + "\\DataBaseNew.ref}}");
    EXPECT_TRUE(DataFiles().empty()) << DataFiles()[0];
    EXPECT_EQ(DatabaseVersionNumber(Value("version")), 20261212000001);
    ASSERT_EQ(PlainTexts().size(), 1u);
    EXPECT_EQ(PlainTexts()[0],
              "The downloaded database could not be loaded.\nThe database in use stays as it was.");
    EXPECT_EQ(harness_.App().GetUpToDate(), 0);
    EXPECT_EQ(SecurityCenterReports().back(), "0 1");
}

// A whole database without the publisher's signature beside it is never handed to
// the engine: the user is told, nothing is left in the data folder, the database in
// use answers as before. Signed for the same bytes, it is.
TEST_F(UpdateCheck, OnlyADatabaseThePublisherSignedIsInstalled) {
    using qv::database::testing::TestSignature;
    const std::string database = SealedDatabase(4000);
    const struct {
        const char* name;
        std::optional<ScriptedReply> signature;
        const char* logged;
    } rows[] = {
        {"no signature on the server", std::nullopt, "\tThe download carries no signature: "},
        {"a stranger's signature", Reply(200, SignatureOf(database, TestSignature::Strangers)),
         "\tThe download is not installed: its signature is not the publisher's."},
        {"the signature of other bytes", Reply(200, SignatureOf(database, TestSignature::Damaged)),
         "\tThe download is not installed: its signature is not the publisher's."},
        {"a cut signature", Reply(200, SignatureOf(database, TestSignature::Truncated)),
         "\tThe download is not installed: its signature file is not a signature."},
        {"a signature cut in transfer",
         Reply(200, SignatureOf(database)).CutAfter(qv::database::kSignatureLength / 2),
         "\tThe download carries no signature: "},
        {"the signature as the body of a 404", Reply(404, SignatureOf(database)),
         "\tThe download carries no signature: "},
        {"a signature with a line end", Reply(200, SignatureOf(database) + "\r\n"),
         "\tThe download is not installed: its signature file is not a signature."},
        {"16 MiB for a signature", qv::testing::PatternReply(200, 16u << 20),
         "\tThe download carries no signature: "},
        {"16 MiB for a signature, without a length",
         qv::testing::PatternReply(200, 16u << 20).WithoutLength(), "\tThe download carries no signature: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OfferNewer(Reply(200, database));
        server_.Script("/db.ref.sig", {row.signature ? *row.signature : Reply(404, "Not Found")});
        harness_.App().SetUpToDate(5);
        const size_t plainBefore = PlainTexts().size();
        const CheckOutcome outcome = Check(3, true);
        EXPECT_EQ(outcome.answer, 1);
        EXPECT_TRUE(outcome.databaseLoaded);  // the one before
        EXPECT_EQ(Value("set ::loads"), "");
        EXPECT_EQ(DatabaseVersionNumber(Value("version")), 20261212000001);
        EXPECT_TRUE(DataFiles().empty()) << DataFiles()[0];
        ASSERT_EQ(PlainTexts().size(), plainBefore + 1);
        EXPECT_EQ(
            PlainTexts().back(),
            "The downloaded database does not carry its publisher's signature, so it was not installed.\n"
            "The database in use stays as it was.");
        EXPECT_TRUE(harness_.Log().HasPart(row.logged)) << row.logged;
        EXPECT_EQ(harness_.App().GetUpToDate(), 0);
    }
    OfferNewer(Reply(200, database), database);
    const CheckOutcome outcome = Check(3, true);
    EXPECT_EQ(Value("set ::loads"), "{{" + harness_.App().GetDataFolder() + "\\DataBaseNew.ref}}");
    EXPECT_EQ(DatabaseVersionNumber(Value("version")), 20261213000001);
    EXPECT_EQ(harness_.App().GetUpToDate(), 1);
}

// The publisher's signature that comes a few bytes at a time is read whole and taken.
TEST_F(UpdateCheck, ATrickledSignatureIsTakenWhole) {
    const std::string database = SealedDatabase(4000);
    OfferNewer(Reply(200, database));
    server_.Script("/db.ref.sig", {Reply(200, SignatureOf(database)).Trickle(8, 20)});
    const CheckOutcome outcome = Check(3, true);
    EXPECT_EQ(outcome.answer, 1);
    EXPECT_EQ(Value("set ::loads"), "{{" + harness_.App().GetDataFolder() + "\\DataBaseNew.ref}}");
    EXPECT_EQ(DatabaseVersionNumber(Value("version")), 20261213000001);
    EXPECT_EQ(harness_.App().GetUpToDate(), 1);
}

TEST_F(UpdateCheck, AskingFirst) {
    const struct {
        const char* name;
        int answer;
        bool downloaded;
        std::vector<std::string> reports;
    } rows[] = {
        {"no", IDNO, false, {"0 1", "0 1"}},
        {"yes", IDYES, true, {"0 1", "1 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine_->ClearScripts();
        Tcl("set ::dbversion " + std::string(kLocalVersion) + "; set ::loads {}");
        const std::string database = SealedDatabase(4000);
        OfferNewer(Reply(200, database), database);
        harness_.AnswerSkinMessages(row.answer);
        const size_t before = server_.Requests().size();
        const size_t asked = SkinTexts().size();
        const CheckOutcome outcome = Check(1, false);
        EXPECT_EQ(outcome.answer, 1);  // a newer version was reported, whatever the answer
        ASSERT_EQ(SkinTexts().size(), asked + 1);
        EXPECT_EQ(SkinTexts().back(), kAsk);
        EXPECT_EQ(harness_.SkinMessages().back().style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(server_.Requests().size(), before + (row.downloaded ? 3 : 1));
        EXPECT_EQ(Value("set ::loads").empty(), !row.downloaded);
        EXPECT_EQ(harness_.App().GetUpToDate(), row.downloaded ? 1 : 0);
        EXPECT_EQ(SecurityCenterReports(), row.reports);
    }
}

// No usable update information: the check changes nothing; asked for by the
// user, it says why and that nothing was changed; unasked, it says nothing.
TEST_F(UpdateCheck, NoUsableInformationChangesNothing) {
    const std::string unusable = "The update server did not give the update information: ";
    const std::string notInformation = unusable + "its answer was not update information.";
    const struct {
        const char* name;
        ScriptedReply reply;
        std::string headline;
    } rows[] = {
        {"status 500", Reply(500, std::string(kNewerVersion) + "\nhttp://h/db.ref\n"),
         unusable + "it answered with an error (HTTP status 500)."},
        {"an error page", Reply(200, "<html>\nbusy\n</html>"), notInformation},
        {"an ftp address", Reply(200, std::string(kNewerVersion) + "\nftp://h/db.ref\n"), notInformation},
        {"cut short", Reply(200, std::string(kNewerVersion) + "\nhttp://h/db.ref\n").CutAfter(5),
         unusable + "its answer could not be read whole."},
        {"too long", Reply(200, std::string(kNewerVersion) + "\nhttp://h/" + std::string(5000, 'a')),
         unusable + "its answer could not be read whole."},
    };
    for (const bool prompt : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (prompt ? ", asked for" : ""));
            server_.Script("/update/info", {row.reply});
            const size_t before = SkinTexts().size();
            const CheckOutcome outcome = Check(3, prompt);
            EXPECT_EQ(outcome.answer, 0);
            EXPECT_TRUE(outcome.databaseLoaded);
            const std::vector<std::string> texts = SkinTexts();
            ASSERT_EQ(texts.size(), before + (prompt ? 1 : 0));
            if (prompt) {
                EXPECT_EQ(texts.back(), row.headline + "\n\n" + kNothingChanged);
                EXPECT_EQ(harness_.SkinMessages().back().caption, "Quellivarno");
            }
        }
    }
    EXPECT_EQ(Targets(), std::vector<std::string>(2 * std::size(rows), "/update/info"));
    EXPECT_TRUE(PlainTexts().empty());
    EXPECT_TRUE(SecurityCenterReports().empty());
    EXPECT_EQ(harness_.App().GetUpToDate(), 5);
    EXPECT_EQ(Value("set ::loads"), "");
}

// A server that cannot be reached at all (nothing listens at its port): the
// user who asked is told so, and that nothing was changed; without a database
// the text says that the program cannot run without one.
TEST_F(UpdateCheck, AnUnreachableServerIsSaidSo) {
    const ClosedPort closed;
    const uint16_t closedPort = closed.Port();
    qv::net::MakerServers servers = qv::net::CurrentServers();
    servers.update.host = "127.0.0.1";
    servers.update.port = closedPort;
    qv::net::SetCurrentServers(servers);
    const std::string headline =
        "The update server could not be reached: the connection to it was refused or could not be made.";

    EXPECT_EQ(Check(3, true).answer, 0);
    ASSERT_EQ(SkinTexts().size(), 1u);
    EXPECT_EQ(SkinTexts()[0], headline + "\n\n" + kNothingChanged);
    EXPECT_EQ(Check(1, false).answer, 0);
    EXPECT_EQ(SkinTexts().size(), 1u);  // unasked: the log only
    EXPECT_TRUE(harness_.Log().HasPart("No update information: "));

    Tcl("set ::dbversion {}");  // no database loaded
    EXPECT_EQ(Check(3, true).answer, 0);
    ASSERT_EQ(SkinTexts().size(), 2u);
    EXPECT_EQ(SkinTexts()[1], headline +
                                  "\n\nNothing was changed. Quellivarno cannot run without its threat "
                                  "definitions; please check the Internet connection and try again.");
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(harness_.App().GetUpToDate(), 5);
}

// Every failure of the request reads as plain words.
TEST(UpdateText, FailureHeadlines) {
    using qv::net::HttpError;
    const std::string unreached = "The update server could not be reached: ";
    const struct {
        HttpError error;
        uint32_t systemError;
        int status;
        std::string headline;
    } rows[] = {
        {HttpError::ConnectFailed, ERROR_INTERNET_NAME_NOT_RESOLVED, 0,
         unreached + "its name could not be found. This computer may not be connected to the Internet."},
        {HttpError::ConnectFailed, ERROR_INTERNET_CANNOT_CONNECT, 0,
         unreached + "the connection to it was refused or could not be made."},
        {HttpError::ConnectFailed, 0, 0, unreached + "no connection to it could be made."},
        {HttpError::TimedOut, ERROR_INTERNET_TIMEOUT, 0, unreached + "it did not answer in time."},
        {HttpError::NoSession, 0, 0, unreached + "Windows could not open an Internet connection."},
        {HttpError::None, 0, 404,
         "The update server did not give the update information: it answered with an error (HTTP status "
         "404)."},
    };
    for (const auto& row : rows) {
        qv::net::HttpResult result;
        result.error = row.error;
        result.systemError = row.systemError;
        result.status = row.status;
        EXPECT_EQ(UpdateFailureHeadline(result, false), row.headline);
    }
}

TEST_F(UpdateCheck, ModeZeroAsksNobody) {
    OfferNewer(Reply(200, SealedDatabase(4000)));
    EXPECT_EQ(Check(0, true).answer, 0);
    EXPECT_EQ(Check(kUpdateDownloadBit, true).answer, 0);  // download without the check bit: no check
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(harness_.App().GetUpToDate(), 5);
}

// The time-outs bound how long the main thread waits; the bound below tells
// "returns" from "hangs", not fast from slow.
TEST_F(UpdateCheck, ASilentServerIsGivenUpOn) {
    server_.Script("/update/info", {qv::testing::SilentReply()});
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(Check(3, true).answer, 0);
    EXPECT_LT(GetTickCount64() - start, 3ull * kUpdateInfoDeadlineMs);
    EXPECT_TRUE(harness_.Log().HasPart("No update information: "));
    EXPECT_EQ(SkinTexts(),
              (std::vector<std::string>{"The update server could not be reached: it did not answer "
                                        "in time.\n\n" +
                                        std::string(kNothingChanged)}));

    // A download that stops sending fails with the message.
    OfferNewer(qv::testing::SilentReply());
    EXPECT_EQ(Check(3, false).answer, 1);
    EXPECT_EQ(PlainTexts(), (std::vector<std::string>{kCantDownload}));
    EXPECT_TRUE(DataFiles().empty()) << DataFiles()[0];
    EXPECT_EQ(Value("set ::loads"), "");
}

TEST_F(UpdateCheck, CancelDuringATrickle) {
    const std::string database = SealedDatabase(120000);
    OfferNewer(Reply(200, database).Trickle(1024, 30));
    harness_.AnswerPlainMessages(IDYES);
    bool clicked = false;
    std::unique_ptr<When> cancel;
    const CheckOutcome outcome = Check(3, false, [&](CMainDlg& main) {
        cancel = std::make_unique<When>(
            "the download's first count", [&] { return Downloading(main); },
            [&] {
                SendMessageA(GetDlgItem(FindDownloadDialog(main), IDCANCEL), BM_CLICK, 0, 0);
                clicked = true;
            });
    });
    ASSERT_TRUE(clicked);
    EXPECT_EQ(outcome.answer, 1);
    EXPECT_EQ(PlainTexts(),
              (std::vector<std::string>{
                  "The update download has not completed. Do you want to stop?"}));  // no failure message
    EXPECT_EQ(harness_.PlainMessages()[0].type, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(Value("set ::loads"), "");
    EXPECT_TRUE(DataFiles().empty()) << DataFiles()[0];
    EXPECT_EQ(DatabaseVersionNumber(Value("version")), 20261212000001);
    EXPECT_EQ(harness_.App().GetUpToDate(), 0);
    EXPECT_TRUE(harness_.Log().Has("\tThe download was stopped."));
}

TEST_F(UpdateCheck, ScreenshotMidDownload) {
    const std::string database = SealedDatabase(120000);
    OfferNewer(Reply(200, database).Trickle(1024, 30), database);
    std::string detail;
    std::unique_ptr<When> shot;
    const CheckOutcome outcome = Check(3, false, [&](CMainDlg& main) {
        const auto fillWidth = [](HWND dialog) {
            RECT fill{};
            GetWindowRect(GetDlgItem(dialog, IDC_BAR_FILL), &fill);
            return fill.right - fill.left;
        };
        const auto counted = [&main, fillWidth] {
            const HWND dialog = FindDownloadDialog(main);
            return dialog && DetailText(dialog).find(" KB of ") != std::string::npos &&
                   fillWidth(dialog) > 10;
        };
        shot = std::make_unique<When>("the download's count with its total", counted, [&] {
            const HWND dialog = FindDownloadDialog(main);
            detail = DetailText(dialog);
            char status[128] = {};
            GetWindowTextA(GetDlgItem(dialog, IDC_STATUS_LABEL), status, sizeof status);
            EXPECT_STREQ(status, "Quellivarno Update");
            AppHarness::Screenshot(dialog, "app_update_download");
        });
    });
    EXPECT_EQ(outcome.answer, 1);
    EXPECT_TRUE(outcome.databaseLoaded);
    EXPECT_EQ(detail.rfind("Downloaded: ", 0), 0u) << detail;
    EXPECT_NE(detail.find(" of " + FormatByteAmount(database.size()) + "\nDownload Speed: "),
              std::string::npos)
        << detail;
}

// The whole chain through the engine service: the program downloads an update into
// its data folder, and the engine in the service puts it in place of the service's
// own database only with the publisher's signature. Without one, the service's
// database and the engine's answers stay as they were.
TEST(UpdateThroughTheService, OnlyASignedUpdateReplacesTheServicesDatabase) {
    using qv::database::testing::TestSignature;
    AppHarness harness(false);
    const std::string folder = harness.MakeFolder("Program");
    for (const char* file : {"Dunmareler.dll", "TCL.dll", "Quellivarno.Srv.exe", "DataBase.ref"})
        ASSERT_TRUE(AppHarness::CopyFromBin(file, folder)) << file;
    testing::ConsoleService service(folder);
    ASSERT_TRUE(service.Started());
    harness.App().SetModuleFolder(folder);
    ASSERT_TRUE(harness.UseEngineFrom(folder));
    qv::bridge::IKYR& engine = *harness.App().GetEngine();
    ASSERT_EQ(engine.EvalInt("LoadDatabase"), 1);
    const std::string installed = folder + "\\DataBase.ref";
    const auto read = [](const std::string& path) {
        std::string text;
        EXPECT_EQ(ReadTextFile(path, text, 1 << 24), static_cast<DWORD>(ERROR_SUCCESS)) << path;
        return text;
    };
    const std::string shipped = read(installed);
    const std::string version = engine.EvalString("version");
    ASSERT_LT(DatabaseVersionNumber(version), 20261213000001);

    StandInServer server;
    auto pointed = qv::testing::PointServersAt(server);
    const std::vector<uint8_t> sealed = qv::database::testing::SealedScript(
        "proc version {} {return {2026.12.13 20261213000001}}\nproc StartScan {} {}\n");
    const std::string update(sealed.begin(), sealed.end());
    const auto check = [&](const ScriptedReply& signature, const std::string& database) {
        server.Script("/update/info",
                      {Reply(200, std::string(kNewerVersion) + "\n" + server.Url("/db.ref"))});
        server.Script("/db.ref", {Reply(200, database)});
        server.Script("/db.ref.sig", {signature});
        harness.RunMainWindow([&](CMainDlg& main) {
            CheckDatabaseUpdate(harness.App().UpdateContextFor(main.GetSafeHwnd()), 3, false);
            main.EndDialog(0);
        });
    };
    const struct {
        const char* name;
        ScriptedReply signature;
    } refused[] = {
        {"no signature", Reply(404, "Not Found")},
        {"a stranger's signature", Reply(200, SignatureOf(update, TestSignature::Strangers))},
        {"the signature of other bytes", Reply(200, SignatureOf(update, TestSignature::Damaged))},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        check(row.signature, update);
        EXPECT_EQ(engine.EvalString("version"), version);
        EXPECT_EQ(read(installed), shipped);
    }
    // The publisher's own signed database, but older than the service's, served as
    // the newer one (plain HTTP lets anyone on the way do so): not put in place.
    const std::vector<uint8_t> olderSealed = qv::database::testing::SealedScript(
        "proc version {} {return {2026.12.01 20261201000001}}\nproc StartScan {} {}\n");
    const std::string older(olderSealed.begin(), olderSealed.end());
    check(Reply(200, SignatureOf(older)), older);
    EXPECT_EQ(engine.EvalString("version"), version);
    EXPECT_EQ(read(installed), shipped);

    const std::string signature = SignatureOf(update);
    check(Reply(200, signature), update);
    EXPECT_EQ(engine.EvalString("version"), "2026.12.13 20261213000001");
    EXPECT_EQ(read(installed), update);
    EXPECT_EQ(read(installed + ".sig"), signature);
    // The service left the program's download to it, and the program deleted it.
    for (const char* name : {"\\DataBaseNew.ref", "\\DataBaseNew.ref.sig"})
        EXPECT_EQ(GetFileAttributesA((harness.App().GetDataFolder() + name).c_str()), INVALID_FILE_ATTRIBUTES)
            << name;
    harness.App().SetEngine(nullptr);
}

// --- the callers ---

// A start without a database goes on only when the check has loaded one.
TEST(UpdateAtStartup, WithoutADatabaseTheProgramGoesOnOnlyWithANewOne) {
    const struct {
        const char* name;
        bool offered;
        bool goesOn;
    } rows[] = {
        {"a database is offered", true, true},
        {"the server has none", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        RecordingEngine& engine = harness.UseRecordingEngine();
        harness.UseProgramServices();
        StandInServer server;
        auto pointed = qv::testing::PointServersAt(server);
        engine.Eval("set ::dbversion {}");
        engine.Eval("proc version {} {if {$::dbversion eq {}} {return {}}; return \"d $::dbversion\"}");
        engine.Eval(
            "proc LoadDatabase {args} {if {[llength $args] == 0} {return 0};"
            " file delete [lindex $args 0]; set ::dbversion 20261213000001; return 1}");
        if (row.offered) {
            std::vector<unsigned char> file;
            ASSERT_TRUE(qv::scriptfile::SealScriptFile("proc version {} {}", file));
            server.Script("/update/info",
                          {Reply(200, std::string(kNewerVersion) + "\n" + server.Url("/db.ref"))});
            const std::string database(file.begin(), file.end());
            server.Script("/db.ref", {Reply(200, database)});
            server.Script("/db.ref.sig", {Reply(200, SignatureOf(database))});
        }
        bool ran = false;
        const INT_PTR result = harness.RunMainWindow(
            [&](CMainDlg& main) {
                ran = true;
                main.EndDialog(7);
            },
            false, true);
        EXPECT_EQ(ran, row.goesOn);
        EXPECT_EQ(result, row.goesOn ? 7 : 0);
        EXPECT_TRUE(harness.Log().Has("Database unavailable, attempting to download..."));
        EXPECT_EQ(engine.EvalString("set ::dbversion"), row.offered ? kNewerVersion : "");
    }
}

// The update page runs the check the user asked for, in the mode of the
// download setting, and closes.
TEST(UpdatePage, RunsTheCheckAndCloses) {
    const struct {
        int setting;
        const char* call;
    } rows[] = {
        {1, "CheckForUpdates 3 prompts"},
        {2, "CheckForUpdates 1 prompts"},
        {3, "CheckForUpdates 1 prompts"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        AppHarness harness;
        harness.UseRecordingEngine();
        harness.App().WriteProfileInt("Settings", "DownloadUpdates", row.setting);
        harness.RunMainWindow([&](CMainDlg& main) {
            ASSERT_TRUE(main.SelectPage(kUpdatePage));
            CUpdateDlg* page = harness.App().GetUpdatePage();
            EXPECT_TRUE(PumpUntil([&] { return page->GetSafeHwnd() && page->IsWindowVisible(); }));
            EXPECT_EQ(page->GetWindowText(), "Checking for Updates...");
            EXPECT_TRUE(PumpUntil([&] { return harness.Services().Called(row.call); }));
            EXPECT_TRUE(PumpUntil([&] { return !page->GetSafeHwnd() || !page->IsWindowVisible(); }));
            main.EndDialog(0);
        });
        EXPECT_EQ(harness.Services().Calls().back(), row.call);
        EXPECT_TRUE(harness.SkinMessages().empty());  // nothing said unasked
    }
}

// Live Update with no server to reach: the page's check says so over the main
// window (the user's view of it is the screenshot), and the page closes.
TEST(UpdatePage, AnUnreachableServerIsSaidSo) {
    AppHarness harness;
    RecordingEngine& engine = harness.UseRecordingEngine();
    harness.UseProgramServices();
    engine.Eval("proc version {} {return {Quellivarno definitions 20261212000001}}");
    const ClosedPort closed;
    const uint16_t closedPort = closed.Port();
    const qv::net::MakerServers before = qv::net::CurrentServers();
    qv::net::MakerServers servers = before;
    servers.update.host = "127.0.0.1";
    servers.update.port = closedPort;
    qv::net::SetCurrentServers(servers);
    std::string shown;
    harness.ShowNextSkinMessage([&](HWND dialog) {
        char text[1024] = {};
        GetDlgItemTextA(dialog, IDC_TEXT_AREA, text, sizeof text);
        shown = text;
        AppHarness::Screenshot(dialog, "app_update_unreachable");
        AppHarness::Click(dialog, IDOK);
    });
    harness.RunMainWindow([&](CMainDlg& main) {
        ASSERT_TRUE(main.SelectPage(kUpdatePage));
        CUpdateDlg* page = harness.App().GetUpdatePage();
        EXPECT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 30000));
        EXPECT_TRUE(PumpUntil([&] { return !page->GetSafeHwnd() || !page->IsWindowVisible(); }));
        main.EndDialog(0);
    });
    qv::net::SetCurrentServers(before);
    EXPECT_EQ(shown.rfind("The update server could not be reached: ", 0), 0u) << shown;
    EXPECT_NE(shown.find("Nothing was changed"), std::string::npos) << shown;
}

}  // namespace
}  // namespace qv::app
