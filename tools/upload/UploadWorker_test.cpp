// The upload worker against the stand-in server, with the settings, the registry and the
// Windows folder of the test's own: when it sends nothing, what one hardware post
// carries, how the reply decides whether the report stays due, that a stalled server
// cannot keep it running once the bridge closes, and that two workers send one report.
#include "tools/upload/UploadWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/IKYR.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/SystemInfo.h"
#include "common/testing/StandInServer.h"
#include "tools/testing/UploadFixtures.h"

namespace {

using qv::testing::Reply;
using qv::testing::StandInServer;
using qv::tools::testing::RootFixture;
using qv::tools::testing::Scratch;
using qv::tools::testing::StandInMachine;

// The settings the worker reads and writes, in memory: "ScanUpload" (1 yes, 0 no,
// absent never asked) and "postHardware" (absent: due).
class MemorySettings : public UploadSettings {
  public:
    bool UploadsAgreed() const override { return Get("ScanUpload", 999) == 1; }
    bool HardwareReportDue() const override { return Get("postHardware", 1) != 0; }
    void SetHardwareReportTaken() override { Set("postHardware", 0); }

    void Set(const std::string& name, int value) {
        std::lock_guard<std::mutex> guard(lock_);
        values_[name] = value;
    }
    void Erase(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock_);
        values_.erase(name);
    }
    int Get(const std::string& name, int absent) const {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = values_.find(name);
        return found == values_.end() ? absent : found->second;
    }

  private:
    mutable std::mutex lock_;
    std::map<std::string, int> values_;
};

// An engine that answers OptScheduleScan and can be closing; threads start plainly.
class FakeEngine : public qv::bridge::IKYR {
  public:
    std::atomic<int> scheduled{1};
    std::atomic<bool> closing{false};

    int GetOptionInt(const char* name) override {
        return std::string(name) == "OptScheduleScan" ? scheduled.load() : 0;
    }
    bool IsClosing() override { return closing; }
    qv::KernelHandle StartThread(qv::bridge::WorkerProcedure procedure, void* parameter) override {
        return qv::bridge::CreateWorkerThread(procedure, parameter);
    }

    int LoadScript(const char*) override { return 1; }
    int RegisterCommand(const char*, Tcl_CmdProc*, ClientData) override { return 0; }
    int EvalBool(const char*) override { return 0; }
    int EvalInt(const char*) override { return 0; }
    std::string EvalString(const char*) override { return {}; }
    std::string GetResult() override { return {}; }
    bool SetOption(const char*, int) override { return false; }
    bool SetOption(const char*, const char*) override { return false; }
    std::string GetOptionString(const char*) override { return {}; }
    int Eval(const char*) override { return 1; }
    int SplitList(const char*, int*, const char***) override { return 1; }
    void FreeList(const char**) override {}
    bool HandleMessage(unsigned, const char*, unsigned) override { return false; }
    Tcl_Interp* GetInterp() override { return nullptr; }
    void SetInterp(Tcl_Interp*) override {}
    int GetThreadCount() override { return 0; }
    void SetThreadCount(int) override {}
    HANDLE GetPipe() override { return nullptr; }
    void SetPipe(HANDLE) override {}
    CRYPT_STREAM* GetWriteStream() override { return nullptr; }
    void SetWriteStream(CRYPT_STREAM*) override {}
    CRYPT_STREAM* GetReadStream() override { return nullptr; }
    void SetReadStream(CRYPT_STREAM*) override {}
    Tcl_Interp* CreateInterp() override { return nullptr; }
    void SetName(const char*) override {}
};

const char kHardwarePath[] = "/driver_data/post.php";

class UploadWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stand_.Ok());

        // One PCI device whose name needs escaping and converting.
        const std::string instance = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_2448&REV_D3\\3&1";
        machine_.Key(instance + "\\Control");
        machine_.Value(instance, "DeviceDesc", "Bob's \xE9 & <Bridge>\x01");
        machine_.Value(instance, "Driver", "{4d36e97d-e325-11ce-bfc1-08002be10318}\\0000");
        machine_.Key(
            "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e97d-e325-11ce-bfc1-08002be10318}\\0000");

        job_.settings = settings_;
        job_.engine = &engine_;
        job_.log = &log_;
        job_.productName = "Quellivarno";
        job_.productVersion = "1.0";
        job_.dataFolder = data_.Path();
    }

    void SetSetting(const char* name, int value) { settings_->Set(name, value); }
    int Setting(const char* name) { return settings_->Get(name, -7); }
    size_t HardwarePosts() const {
        size_t posts = 0;
        for (const auto& request : server_.Requests()) posts += request.Path() == kHardwarePath;
        return posts;
    }
    // Runs the worker on an engine thread and waits for it; false when it did not end in
    // time (a hang, which the test reports instead of waiting for ctest's time-out).
    bool RunOnThread(const UploadJob& job, DWORD waitMs = 60000) {
        qv::KernelHandle thread(StartUploadWorker(std::make_unique<UploadJob>(job)));
        if (!thread) return false;
        return WaitForSingleObject(thread.get(), waitMs) == WAIT_OBJECT_0;
    }

    StandInServer server_;
    std::unique_ptr<qv::testing::ServersPointedAt> pointed_ = qv::testing::PointServersAt(server_);
    // No autostart entries, no ini files.
    StandInMachine stand_{"Upload"};
    RootFixture& machine_ = stand_.machine;
    Scratch data_{"upload"};
    std::shared_ptr<MemorySettings> settings_ = std::make_shared<MemorySettings>();
    FakeEngine engine_;
    qv::bridge::test::RecordingLog log_;
    UploadJob job_;
};

TEST_F(UploadWorkerTest, SendsNothingWithoutConsentOrAfterAManualScan) {
    struct Case {
        int scanUpload;  // -1: absent
        int scheduled;
    };
    for (const Case c : {Case{-1, 1}, Case{0, 1}, Case{1, 0}}) {
        if (c.scanUpload >= 0) SetSetting("ScanUpload", c.scanUpload);
        engine_.scheduled = c.scheduled;
        EXPECT_EQ(RunUploadWorker(job_), 0u);
        EXPECT_TRUE(server_.Requests().empty()) << c.scanUpload << " " << c.scheduled;
        EXPECT_TRUE(log_.Lines().empty());
        EXPECT_EQ(Setting("postHardware"), -7);
    }
}

TEST_F(UploadWorkerTest, PostsOneHardwareReportWhenOptedIn) {
    ASSERT_EQ(GetACP(), 1252u) << "the device name below is written in Windows-1252";
    SetSetting("ScanUpload", 1);
    server_.Script(kHardwarePath, {Reply(200, "1\r\n")});
    EXPECT_EQ(RunUploadWorker(job_), 0u);

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, kHardwarePath);
    EXPECT_EQ(post.Header("Accept"), "text/*");
    EXPECT_EQ(post.Header("User-Agent"), "PosterAgent");
    std::smatch match;
    const std::string contentType = post.Header("Content-Type");
    ASSERT_TRUE(
        std::regex_match(contentType, match, std::regex("multipart/form-data; boundary=(-{27}[0-9A-F]+)")))
        << contentType;
    const std::string boundary = match[1];
    const std::string report =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<hardware>\n"
        "\t<device bus='PCI' vendor='8086' device='2448' revision='00D3' "
        "name='Bob&apos;s \xC3\xA9 &amp; &lt;Bridge&gt;' />\n"
        "</hardware>\n";
    ASSERT_TRUE(std::regex_match(
        post.body, match,
        std::regex("\r\n--" + boundary +
                   "\r\nContent-Disposition: form-data; name=\"logfile\"; filename=\"("
                   "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.xml)\"\r\n"
                   "Content-Type: text/plain\r\n\r\n([^]*)\r\n--" +
                   boundary + "--\r\n")))
        << post.body;
    EXPECT_EQ(match[2].str(), report);
    EXPECT_EQ(Setting("postHardware"), -7);  // still due: the reply was a nonzero number

    const std::vector<std::string> expected = {"Contacting QuellivarnoNet...",
                                               "\tChecking Startup in HKEY_LOCAL_MACHINE",
                                               "\tChecking Startup in HKEY_CURRENT_USER",
                                               "\tChecking Services",
                                               "\tChecking Shared Task Scheduler",
                                               "\tChecking Shell Service Object Delay Load",
                                               "\tChecking Browser Helper Objects",
                                               "\tChecking IE Toolbars",
                                               "\tChecking Auto Loading Programs",
                                               "\tChecking WinLogon",
                                               "\tSaving Md5 list"};
    EXPECT_EQ(log_.Lines(), expected);
    EXPECT_NE(GetFileAttributesA((data_.Path() + "\\fp.dat").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(UploadWorkerTest, TheReplyDecidesWhetherTheReportStaysDue) {
    struct Case {
        qv::testing::ScriptedReply reply;
        int postHardware;  // -7: not written
    };
    const Case cases[] = {
        {Reply(200, "1"), -7},
        {Reply(200, " 12 thanks"), -7},
        {Reply(200, "0"), 0},
        {Reply(200, ""), 0},
        {Reply(200, "thanks"), 0},
        // Far over the limit: refused by its announced length. The stand-in stops after
        // 1 MiB: WinINet under Wine reads on what is left of a reply whose request is
        // closed, and the whole 50 MiB took this case 7 s, over a minute under load.
        {qv::testing::PatternReply(200, 50u << 20).CutAfter(1u << 20), 0},
        // A number followed by more than the limit: refused whole, announced or not.
        {Reply(200, "1" + std::string(70000, ' ')), 0},
        {Reply(200, "1" + std::string(70000, ' ')).WithoutLength(), 0},
    };
    SetSetting("ScanUpload", 1);
    int n = 0;
    for (const Case& c : cases) {
        settings_->Erase("postHardware");
        server_.Script(kHardwarePath, {c.reply});
        ASSERT_TRUE(RunOnThread(job_)) << n;
        EXPECT_EQ(Setting("postHardware"), c.postHardware) << n;
        ++n;
    }
    EXPECT_EQ(HardwarePosts(), std::size(cases));

    // Once it is 0, only the sample collection runs.
    SetSetting("postHardware", 0);
    ASSERT_TRUE(RunOnThread(job_));
    EXPECT_EQ(HardwarePosts(), std::size(cases));
    EXPECT_EQ(log_.Lines().back(), "\tSaving Md5 list");
}

TEST_F(UploadWorkerTest, Windows9xSkipsOnlyTheHardwareReport) {
    SetSetting("ScanUpload", 1);
    SetOsFamilyOverride(OsFamily::Win9x);
    RunUploadWorker(job_);
    SetOsFamilyOverride(OsFamily::Detect);
    EXPECT_EQ(HardwarePosts(), 0u);
    EXPECT_EQ(Setting("postHardware"), -7);
    EXPECT_EQ(log_.Lines().back(), "\tSaving Md5 list");
}

TEST_F(UploadWorkerTest, AStalledServerEndsWhenTheBridgeCloses) {
    SetSetting("ScanUpload", 1);
    for (const auto& reply :
         {qv::testing::SilentReply(), qv::testing::PatternReply(200, 60000).Trickle(1, 200)}) {
        server_.Script(kHardwarePath, {reply});
        engine_.closing = false;
        const size_t before = server_.Requests().size();
        qv::KernelHandle thread(StartUploadWorker(std::make_unique<UploadJob>(job_)));
        ASSERT_NE(thread.get(), nullptr);
        ASSERT_TRUE(server_.WaitForRequests(before + 1, 30000));
        engine_.closing = true;
        // The wait is a bound for a hang, not a measure: the worker sees the flag within
        // one block or one receive time-out.
        EXPECT_EQ(WaitForSingleObject(thread.get(), 30000), WAIT_OBJECT_0);
    }
}

TEST_F(UploadWorkerTest, TwoWorkersSendOneReport) {
    SetSetting("ScanUpload", 1);
    // The first reply is slow, so the second worker starts while the first still posts.
    server_.Script(kHardwarePath, {Reply(200, "0").Trickle(1, 500)});
    qv::KernelHandle first(StartUploadWorker(std::make_unique<UploadJob>(job_)));
    qv::KernelHandle second(StartUploadWorker(std::make_unique<UploadJob>(job_)));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(first.get(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second.get(), 60000), WAIT_OBJECT_0);
    first.reset();
    second.reset();
    EXPECT_EQ(HardwarePosts(), 1u);
    EXPECT_EQ(Setting("postHardware"), 0);
}

TEST_F(UploadWorkerTest, AWaitingWorkerLeavesWhenTheBridgeCloses) {
    SetSetting("ScanUpload", 1);
    server_.Script(kHardwarePath, {qv::testing::SilentReply()});
    qv::KernelHandle first(StartUploadWorker(std::make_unique<UploadJob>(job_)));
    ASSERT_TRUE(server_.WaitForRequests(1, 30000));
    // A worker asks its stop check only between its tries for the first one's
    // lock before it has the lock: the first question says it waits.
    const qv::KernelHandle waiting(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UploadJob waiter = job_;
    waiter.stop = [event = waiting.get()] {
        SetEvent(event);
        return false;
    };
    qv::KernelHandle second(StartUploadWorker(std::make_unique<UploadJob>(waiter)));
    EXPECT_EQ(WaitForSingleObject(waiting.get(), 30000), WAIT_OBJECT_0);
    engine_.closing = true;
    EXPECT_EQ(WaitForSingleObject(second.get(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.get(), 30000), WAIT_OBJECT_0);
    first.reset();
    second.reset();
    EXPECT_EQ(HardwarePosts(), 1u);
}

}  // namespace
