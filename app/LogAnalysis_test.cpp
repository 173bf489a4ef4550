// The results of a log analysis against the stand-in clean-script service: what
// each reply leaves in "cs.ref", the main window's answer to each status (the
// results-page question once, the poll again), and a clean script read into the
// result list without being evaluated.
#include "app/LogAnalysis.h"

#include <gtest/gtest.h>

#include "app/AppMessages.h"
#include "app/pages/ScanningProcess.h"
#include "app/saved/SavedResultsFile.h"
#include "app/testing/AppHarness.h"
#include "common/FileIo.h"
#include "common/testing/StandInServer.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using qv::testing::Reply;
using qv::testing::ScriptedReply;
using qv::testing::StandInServer;
using testing::AppHarness;
using testing::RecordingEngine;

constexpr char kLogId[] = "L 7&x";
constexpr char kEncodedLogId[] = "L+7%26x";
constexpr char kEmail[] = "a.b+c@example.com";
constexpr char kEncodedEmail[] = "a%2Eb%2Bc%40example%2Ecom";

// The program's folders, settings and result list as the log analysis sees
// them, without a main window (its operations do nothing).
class ProgramWithoutWindow : public LogAnalysisHost {
  public:
    explicit ProgramWithoutWindow(CQuellivarnoApp& app) : app_(app) {}
    std::string GetDataFolder() override { return app_.GetDataFolder(); }
    std::string GetProductName() override { return app_.GetProductName(); }
    CLogFile* GetLog() override { return app_.GetLog(); }
    SettingsStore& Settings() override { return app_.Settings(); }
    void ClearResults() override { app_.ClearResults(); }
    void AddResult(const ScanResult& result) override { app_.AddResult(result, false); }
    size_t GetResultCount() override { return app_.GetResultCount(); }
    void SetCleanScriptLoaded() override { app_.SetCleanScript(1); }
    void KeepThread(qv::KernelHandle thread) override { app_.KeepThread(std::move(thread)); }
    HWND GetMainWindow() override { return nullptr; }
    void RestoreMainWindow() override {}
    void PollAgain(UINT) override {}
    void ShowResults() override {}

  private:
    CQuellivarnoApp& app_;
};

// "cs.ref" read and put into the result list on this thread.
bool LoadCleanScriptResults(LogAnalysisHost& host) {
    return ApplyCleanScriptReading(host, ReadCleanScript(host.GetDataFolder(), host.GetLog()));
}

std::string ReadAll(const std::string& path) {
    std::string text;
    return ReadTextFile(path, text, 1 << 24) == ERROR_SUCCESS ? text : "<missing>";
}

class LogAnalysis : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = &harness_.UseRecordingEngine();
        program_ = std::make_unique<ProgramWithoutWindow>(harness_.App());
        csRef_ = harness_.App().GetDataFolder() + "\\cs.ref";
    }

    void WriteCsRef(const std::string& bytes) {
        ASSERT_EQ(WriteFileReplacing(csRef_, bytes.data(), bytes.size()), static_cast<DWORD>(ERROR_SUCCESS));
    }

    // cs.ref as the service sends it: `text` enciphered like the saved results.
    void WriteCleanScript(const std::string& text) {
        std::vector<unsigned char> file;
        ASSERT_TRUE(savedresults::SealSavedResults(text, file));
        WriteCsRef(std::string(file.begin(), file.end()));
    }

    // The locations in the result list, in order.
    std::vector<std::string> Locations() {
        std::vector<std::string> locations;
        for (const ScanResult& result : harness_.App().CopyResults()) locations.push_back(result.location);
        return locations;
    }

    bool CsRefExists() const { return GetFileAttributesA(csRef_.c_str()) != INVALID_FILE_ATTRIBUTES; }

    AppHarness harness_;
    std::unique_ptr<ProgramWithoutWindow> program_;
    RecordingEngine* engine_ = nullptr;
    StandInServer server_;
    std::unique_ptr<qv::testing::ServersPointedAt> pointed_ = qv::testing::PointServersAt(server_);
    std::string csRef_;
};

// A waiting clean script is replaced only by a status 200 reply that carries one.
TEST_F(LogAnalysis, RepliesAndWhatTheyLeaveInCsRef) {
    const std::string waiting = "the clean script that waits to be reviewed";
    const std::string arriving = std::string("a new clean script\0with a NUL", 29);
    const struct {
        const char* name;
        ScriptedReply reply;
        int status;
        bool replaced;
    } rows[] = {
        {"a script", Reply(200, arriving), 200, true},
        {"not finished", Reply(200, "404"), 404, false},
        {"analysed, no script", Reply(200, "403"), 403, false},
        {"not finished, with a line end", Reply(200, "404\r\n"), 404, false},
        {"an empty body", Reply(200, ""), 404, false},
        {"a missing page", Reply(404, "<html><body>Not Found</body></html>"), 404, false},
        {"a server error with a body", Reply(500, arriving), 404, false},
        {"a forbidden status", Reply(403, "403"), 404, false},
        {"cut short", Reply(200, arriving).CutAfter(10), -1, false},
        {"too large", qv::testing::PatternReply(200, kCleanScriptLimit + 1), -1, false},
        {"no answer", qv::testing::SilentReply(), -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteCsRef(waiting);
        server_.Script("/parser/get_cs2", {row.reply});
        const int status = DownloadCleanScript(kLogId, harness_.App().GetDataFolder(), "Quellivarno",
                                               &harness_.Log(), nullptr);
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(ReadAll(csRef_), row.replaced ? arriving : waiting);
    }
    for (const auto& request : server_.Requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, std::string("/parser/get_cs2?ID=") + kEncodedLogId);
    }
    EXPECT_EQ(server_.Requests().size(), std::size(rows));

    // Without a waiting script, only a script makes one.
    DeleteFileA(csRef_.c_str());
    server_.Script("/parser/get_cs2", {Reply(200, "404")});
    EXPECT_EQ(DownloadCleanScript(kLogId, harness_.App().GetDataFolder(), "Quellivarno", nullptr, nullptr),
              404);
    EXPECT_EQ(GetFileAttributesA(csRef_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// "Analysed, no script" offers the results page once per run, with the address
// and the id encoded, through the launcher.
TEST_F(LogAnalysis, TheResultsPageIsOfferedOnce) {
    harness_.UseProgramServices();
    harness_.AnswerSkinMessages(IDYES);
    harness_.App().WriteProfileString("Settings", "email", kEmail);
    harness_.RunMainWindow([&](CMainDlg& main) {
        harness_.App().WriteProfileString("Settings", "logID", kLogId);
        main.SendMessage(kLogAnalysisDoneMessage, 403, 0);
        main.SendMessage(kLogAnalysisDoneMessage, 403, 0);
        main.EndDialog(0);
    });
    const std::vector<qv::ui::SkinMessageRequest> asked = harness_.SkinMessages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Your system log has been analyzed.\nWould you like to view the results?");
    EXPECT_EQ(asked[0].caption, "System Analysis Results");
    EXPECT_EQ(asked[0].style, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(harness_.Launched().addresses,
              (std::vector<std::string>{
                  server_.Url(std::string("/results.php?email=") + kEncodedEmail + "&ID=" + kEncodedLogId)}));
    EXPECT_EQ(harness_.App().GetProfileString("Settings", "logID", ""), kLogId);  // still polling
}

// Every answer but a script polls again: started without an id, the window
// polls only once an answer has re-armed its timer.
TEST(LogAnalysisPoll, EveryAnswerButAScriptPollsAgain) {
    for (int status : {404, 403, -1, 500}) {
        SCOPED_TRACE(status);
        AppHarness harness;
        harness.UseRecordingEngine();
        harness.UseProgramServices();
        harness.AnswerSkinMessages(IDNO);
        StandInServer server;
        auto pointed = qv::testing::PointServersAt(server);
        server.Script("/parser/get_cs2", {Reply(200, "404")});
        harness.RunMainWindow([&](CMainDlg& main) {
            harness.App().WriteProfileString("Settings", "logID", kLogId);
            main.SendMessage(kLogAnalysisDoneMessage, static_cast<WPARAM>(status), 0);
            EXPECT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }, 20000));
            main.EndDialog(0);
        });
        ASSERT_FALSE(server.Requests().empty());
        EXPECT_EQ(server.Requests()[0].target, std::string("/parser/get_cs2?ID=") + kEncodedLogId);
        EXPECT_EQ(harness.App().GetProfileString("Settings", "logID", ""), kLogId);
    }
}

// The answer "no" opens nothing, and the question is not asked again.
TEST_F(LogAnalysis, TheResultsPageDeclined) {
    harness_.UseProgramServices();
    harness_.AnswerSkinMessages(IDNO);
    harness_.RunMainWindow([&](CMainDlg& main) {
        main.SendMessage(kLogAnalysisDoneMessage, 403, 0);
        main.SendMessage(kLogAnalysisDoneMessage, 403, 0);
        main.EndDialog(0);
    });
    EXPECT_EQ(harness_.SkinMessages().size(), 1u);
    EXPECT_TRUE(harness_.Launched().addresses.empty());
}

// Two records among lines that would run Sentinel if the script were evaluated.
constexpr char kTwoRecords[] =
    "Sentinel;\r\n"
    "FoundResult \"SPY-1\" {QuarantineFile \"C:\\\\bad\\\\a.exe\";} \"adware\" \"Bad A\" "
    "\"C:\\\\bad\\\\a.exe\" \"2\";\r\n"
    "[Sentinel]\r\n"
    "FoundResult \"SPY-2\" {QuarantineFile \"x\"; Sentinel} \"adware\" \"Bad X\" \"x\" \"2\";\r\n"
    "FoundResult \"CK-1\" {QuarantineCookie \"c\";} \"tracking cookie\" \"Ads\" \"c\" \"1\";\r\n"
    "FoundResult \"SPY-3\" \"QuarantineFile [Sentinel]\" \"adware\" \"Bad Y\" \"y\" \"2\";\r\n";

// The clean script is read, never evaluated: only its well-formed records
// become results.
TEST_F(LogAnalysis, ACleanScriptIsReadNotEvaluated) {
    ASSERT_EQ(engine_->Eval("set ::ran 0; proc Sentinel {args} {incr ::ran}"), TCL_OK);
    harness_.App().SetCleanScript(0);
    WriteCleanScript(kTwoRecords);

    EXPECT_TRUE(LoadCleanScriptResults(*program_));
    EXPECT_EQ(Locations(), (std::vector<std::string>{"C:\\bad\\a.exe", "c"}));
    EXPECT_EQ(harness_.App().CopyResults()[0].removal, "QuarantineFile \"C:\\\\bad\\\\a.exe\";");
    EXPECT_EQ(engine_->EvalString("set ::ran"), "0");
    for (const std::string& script : engine_->Scripts())
        EXPECT_EQ(script.find("FoundResult"), std::string::npos) << script;
    EXPECT_EQ(harness_.App().GetCleanScript(), 1);
    EXPECT_TRUE(CsRefExists());  // kept until the results are quarantined
    EXPECT_TRUE(harness_.SkinMessages().empty());
    EXPECT_TRUE(harness_.Log().Has("Loading CS Results..."));
    EXPECT_TRUE(harness_.Log().HasPart("skipped"));
}

TEST_F(LogAnalysis, ACleanScriptWithoutResults) {
    const struct {
        const char* name;
        std::string bytes;  // cs.ref as it lies on disk
    } rows[] = {
        {"no records", ""},
        {"only lines that are not records",
         "Sentinel;\r\nFoundResult \"A\" {Sentinel} \"c\" \"n\" \"L\" \"2\";\r\n"},
        {"not enciphered", std::string(kTwoRecords)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        harness_.App().AddResult(ScanResult{"QuarantineFile \"old\";", "OLD", "adware", "Old", "old", 2},
                                 true);
        harness_.App().SetCleanScript(0);
        if (std::string(row.name) == "not enciphered")
            WriteCsRef(row.bytes);
        else
            WriteCleanScript(row.bytes);
        const size_t asked = harness_.SkinMessages().size();

        EXPECT_TRUE(LoadCleanScriptResults(*program_));
        EXPECT_TRUE(Locations().empty());  // the results before are gone too
        EXPECT_EQ(harness_.App().GetCleanScript(), 0);
        EXPECT_FALSE(CsRefExists());
        ASSERT_EQ(harness_.SkinMessages().size(), asked + 1);
        const qv::ui::SkinMessageRequest& told = harness_.SkinMessages().back();
        EXPECT_EQ(told.text,
                  "System log analyzation found nothing that needed to be\nremoved.\nIf you are still having "
                  "problems, please contact support.");
        EXPECT_EQ(told.caption, "Quellivarno");
        EXPECT_EQ(told.style, static_cast<UINT>(MB_ICONINFORMATION));
    }

    // No cs.ref: nothing to load, nothing said, the list untouched.
    harness_.App().AddResult(ScanResult{"QuarantineFile \"old\";", "OLD", "adware", "Old", "old", 2}, true);
    const size_t asked = harness_.SkinMessages().size();
    EXPECT_FALSE(LoadCleanScriptResults(*program_));
    EXPECT_EQ(Locations(), (std::vector<std::string>{"old"}));
    EXPECT_EQ(harness_.SkinMessages().size(), asked);
}

// A script arrives: polling ends, the user is told, and the scan page shows its
// results; without a script to read, the user hears there was nothing.
TEST(LogAnalysisArrival, TheScanPageShowsTheScript) {
    const struct {
        const char* name;
        bool script;
        std::vector<std::string> told;
    } rows[] = {
        {"a script",
         true,
         {"Your clean script has been downloaded.\nPress OK to review your removal suggestions?"}},
        {"no cs.ref",
         false,
         {"Your clean script has been downloaded.\nPress OK to review your removal suggestions?",
          "There were no items found that needed to be removed."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        harness.UseRecordingEngine();
        harness.UseProgramServices();
        if (row.script) {
            std::vector<unsigned char> file;
            ASSERT_TRUE(savedresults::SealSavedResults(kTwoRecords, file));
            ASSERT_EQ(
                WriteFileReplacing(harness.App().GetDataFolder() + "\\cs.ref", file.data(), file.size()),
                static_cast<DWORD>(ERROR_SUCCESS));
        }
        int page = -1;
        bool showPrevious = false;
        size_t beforeRead = 99;
        harness.RunMainWindow([&](CMainDlg& main) {
            harness.App().WriteProfileString("Settings", "logID", kLogId);
            main.SendMessage(kLogAnalysisDoneMessage, 200, 0);
            // The script is read on a worker: nothing of it is in the list until
            // its reading comes back to this thread.
            beforeRead = harness.App().GetResultCount();
            EXPECT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == row.told.size(); }, 20000));
            EXPECT_TRUE(PumpUntil([&] { return harness.App().GetResultCount() == (row.script ? 2u : 0u); }));
            qv::testing::PumpPending();
            page = main.GetCurrentPageIndex();
            showPrevious = harness.App().GetScanPage()->GetShowPreviousResults();
            main.EndDialog(0);
        });
        EXPECT_EQ(beforeRead, 0u);
        std::vector<std::string> told;
        for (const auto& message : harness.SkinMessages()) {
            told.push_back(message.text);
            EXPECT_EQ(message.caption, "Log Analyzation Complete");
            EXPECT_EQ(message.style, static_cast<UINT>(MB_OK));
        }
        EXPECT_EQ(told, row.told);
        EXPECT_EQ(harness.App().GetProfileString("Settings", "logID", "x"), "");
        EXPECT_EQ(harness.App().GetResultCount(), row.script ? 2u : 0u);
        EXPECT_EQ(showPrevious, row.script);
        if (row.script) {
            EXPECT_EQ(page, kScanPage);
        }
    }
}

// At start-up a waiting clean script is read on a worker and its results shown
// on the scan page; without one to show, the window polls for one while a log id
// is stored.
TEST(LogAnalysisStartup, AWaitingScriptIsShownElseTheWindowPolls) {
    const struct {
        const char* name;
        const char* csRef;  // "script", "folder" (cannot be read) or "none"
        bool shown;
    } rows[] = {
        {"a waiting script", "script", true},
        {"a cs.ref that cannot be read", "folder", false},
        {"no cs.ref", "none", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness harness;
        harness.UseRecordingEngine();
        harness.UseProgramServices();
        StandInServer server;
        auto pointed = qv::testing::PointServersAt(server);
        server.Script("/parser/get_cs2", {Reply(200, "404")});
        harness.App().WriteProfileString("Settings", "logID", kLogId);
        const std::string csRef = harness.App().GetDataFolder() + "\\cs.ref";
        if (std::string(row.csRef) == "script") {
            std::vector<unsigned char> file;
            ASSERT_TRUE(savedresults::SealSavedResults(kTwoRecords, file));
            ASSERT_EQ(WriteFileReplacing(csRef, file.data(), file.size()), static_cast<DWORD>(ERROR_SUCCESS));
        } else if (std::string(row.csRef) == "folder") {
            ASSERT_TRUE(CreateDirectoryA(csRef.c_str(), nullptr));
        }
        int page = -1;
        harness.RunMainWindow([&](CMainDlg& main) {
            if (row.shown) {
                EXPECT_TRUE(PumpUntil([&] { return harness.App().GetResultCount() == 2u; }, 20000));
                qv::testing::PumpPending();
                page = main.GetCurrentPageIndex();
                EXPECT_TRUE(harness.App().GetScanPage()->GetShowPreviousResults());
            } else {
                EXPECT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }, 20000));
            }
            main.EndDialog(0);
        });
        if (row.shown) {
            EXPECT_EQ(page, kScanPage);
            EXPECT_EQ(harness.App().GetCleanScript(), 1);
            EXPECT_TRUE(server.Requests().empty());
        } else {
            ASSERT_FALSE(server.Requests().empty());
            EXPECT_EQ(server.Requests()[0].target, std::string("/parser/get_cs2?ID=") + kEncodedLogId);
        }
        RemoveDirectoryA(csRef.c_str());
    }
}

}  // namespace
}  // namespace qv::app
