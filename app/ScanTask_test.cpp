// The scheduled scan's job: its rules against an in-memory Task Scheduler, the
// service start as a table of service states, and the real Task Scheduler
// under Wine, each job checked through a second Task Scheduler object and, for
// what Wine's object does not read back (trigger, flags), the job file it wrote.
#include "app/ScanTask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "app/TaskSchedulerCom.h"
#include "app/testing/FakeTaskScheduler.h"
#include "common/ComPtr.h"
#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/ProductInfo.h"

namespace qv::app {
namespace {

using qv::ComPtr;
using testing::FakeTaskScheduler;

std::string ModulePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string ModuleFolder() {
    const std::string path = ModulePath();
    return path.substr(0, path.find_last_of('\\'));
}

std::string UserName() {
    char name[257] = {};
    DWORD size = sizeof name;
    GetUserNameA(name, &size);
    return name;
}

ScanSchedule Daily(WORD days) {
    return ScanSchedule{kDailyTrigger, 2031, 2, 3, 4, 5, days};
}

ScanSchedule Weekly(WORD mask) {
    return ScanSchedule{kWeeklyTrigger, 2032, 11, 30, 23, 59, mask};
}

void ExpectTrigger(const TASK_TRIGGER& trigger, const ScanSchedule& schedule) {
    EXPECT_EQ(trigger.cbTriggerSize, sizeof(TASK_TRIGGER));
    EXPECT_EQ(trigger.wBeginYear, schedule.year);
    EXPECT_EQ(trigger.wBeginMonth, schedule.month);
    EXPECT_EQ(trigger.wBeginDay, schedule.day);
    EXPECT_EQ(trigger.wStartHour, schedule.hour);
    EXPECT_EQ(trigger.wStartMinute, schedule.minute);
    EXPECT_EQ(trigger.wEndYear, 0);
    EXPECT_EQ(trigger.MinutesDuration, 0u);
    EXPECT_EQ(trigger.rgFlags, 0u);
    EXPECT_EQ(static_cast<WORD>(trigger.TriggerType), schedule.triggerType);
    if (schedule.triggerType == kWeeklyTrigger) {
        EXPECT_EQ(trigger.Type.Weekly.WeeksInterval, 1);
        EXPECT_EQ(trigger.Type.Weekly.rgfDaysOfTheWeek, schedule.interval);
    } else {
        EXPECT_EQ(trigger.Type.Daily.DaysInterval, schedule.interval);
    }
}

// --- the job's rules ---

TEST(ScanTask, AppliedSchedulesAreReadBack) {
    const CProductInfo product("Quellivarno", "www.example.com");
    for (const ScanSchedule& schedule : {Daily(1), Daily(9), Weekly(0x2A)}) {
        SCOPED_TRACE(schedule.interval);
        FakeTaskScheduler scheduler;
        ASSERT_EQ(ScheduleScanTask(scheduler, product, schedule, false), S_OK);
        const auto jobs = scheduler.Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        const ScheduledJob& job = jobs.begin()->second;
        EXPECT_EQ(jobs.begin()->first, "Quellivarno Scheduled Scan");  // created without ".job"
        EXPECT_EQ(job.application, ModulePath());
        EXPECT_EQ(job.parameters, "scheduled");
        EXPECT_EQ(job.workingDirectory, ModuleFolder());
        EXPECT_EQ(job.comment,
                  "Runs Quellivarno to scan your computer for malicious and potentially unwanted programs.");
        EXPECT_EQ(job.account, UserName());
        EXPECT_EQ(job.flags, static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
        ASSERT_TRUE(job.hasTrigger);
        ExpectTrigger(job.trigger, schedule);

        ScanSchedule read;
        ASSERT_EQ(ReadScanTask(scheduler, product, read), S_OK);
        EXPECT_EQ(read.triggerType, schedule.triggerType);
        EXPECT_EQ(read.year, schedule.year);
        EXPECT_EQ(read.month, schedule.month);
        EXPECT_EQ(read.day, schedule.day);
        EXPECT_EQ(read.hour, schedule.hour);
        EXPECT_EQ(read.minute, schedule.minute);
        EXPECT_EQ(read.interval, schedule.interval);
    }
}

// The listed name carries ".job" and any letter case: the job is found,
// changed in place (its own flags kept) and removed.
TEST(ScanTask, AnExistingJobIsUpdatedAndRemoved) {
    const CProductInfo product("Quellivarno", "www.example.com");
    FakeTaskScheduler scheduler;
    ScheduledJob existing;
    existing.flags = TASK_FLAG_DELETE_WHEN_DONE | TASK_FLAG_HIDDEN;
    scheduler.PutJob("QUELLIVARNO scheduled scan", existing);

    ASSERT_EQ(ScheduleScanTask(scheduler, product, Daily(3), false), S_OK);
    ASSERT_EQ(ScheduleScanTask(scheduler, product, Weekly(0x41), false), S_OK);
    auto jobs = scheduler.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.begin()->first, "QUELLIVARNO scheduled scan");
    EXPECT_EQ(jobs.begin()->second.flags, static_cast<DWORD>(TASK_FLAG_DELETE_WHEN_DONE | TASK_FLAG_HIDDEN |
                                                             TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
    ExpectTrigger(jobs.begin()->second.trigger, Weekly(0x41));
    for (const std::string& call : scheduler.Calls()) EXPECT_EQ(call.find(" new"), std::string::npos) << call;

    ASSERT_EQ(ScheduleScanTask(scheduler, product, ScanSchedule{}, true), S_OK);
    EXPECT_TRUE(scheduler.Jobs().empty());
    ScanSchedule read;
    EXPECT_EQ(ReadScanTask(scheduler, product, read), S_FALSE);
    EXPECT_EQ(read.triggerType, 0);
    // Removing again: nothing to delete, nothing deleted.
    const size_t calls = scheduler.Calls().size();
    EXPECT_EQ(ScheduleScanTask(scheduler, product, ScanSchedule{}, true), S_OK);
    const auto after = scheduler.Calls();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(calls), after.end()),
              (std::vector<std::string>{"EnsureRunning", "ListJobs"}));
}

TEST(ScanTask, Failures) {
    const CProductInfo product("Quellivarno", "www.example.com");
    {
        FakeTaskScheduler scheduler;
        scheduler.serviceError = ERROR_ACCESS_DENIED;
        EXPECT_EQ(ScheduleScanTask(scheduler, product, Daily(1), false), E_FAIL);
        ScanSchedule read;
        EXPECT_EQ(ReadScanTask(scheduler, product, read), E_FAIL);
        EXPECT_EQ(scheduler.Calls(), (std::vector<std::string>{"EnsureRunning", "EnsureRunning"}));
    }
    {
        FakeTaskScheduler scheduler;
        scheduler.saveResult = E_ACCESSDENIED;
        EXPECT_EQ(ScheduleScanTask(scheduler, product, Daily(1), false), E_ACCESSDENIED);
        EXPECT_TRUE(scheduler.Jobs().empty());
    }
    {
        // A job another program made without a trigger: nothing is read.
        FakeTaskScheduler scheduler;
        scheduler.PutJob("Quellivarno Scheduled Scan", ScheduledJob{});
        ScanSchedule read;
        EXPECT_EQ(ReadScanTask(scheduler, product, read), SCHED_E_TRIGGER_NOT_FOUND);
        EXPECT_EQ(read.triggerType, 0);
        EXPECT_EQ(read.year, 0);
    }
}

// --- the service ---

// A service that answers from a script of states, one per query (the last repeats).
class ScriptedService : public ServiceControl {
  public:
    ScriptedService(std::deque<DWORD> states, std::deque<DWORD> starts, DWORD queryError)
        : states_(states), starts_(starts), queryError_(queryError) {}
    DWORD QueryState(DWORD& state) override {
        ++queries;
        if (queryError_) return queryError_;
        state = states_.front();
        if (states_.size() > 1) states_.pop_front();
        return ERROR_SUCCESS;
    }
    DWORD Start() override {
        ++startRequests;
        const DWORD answer = starts_.empty() ? ERROR_SUCCESS : starts_.front();
        if (starts_.size() > 1) starts_.pop_front();
        return answer;
    }
    int queries = 0;
    int startRequests = 0;

  private:
    std::deque<DWORD> states_;
    std::deque<DWORD> starts_;
    DWORD queryError_;
};

TEST(TaskSchedulerService, StartsAndWaits) {
    const struct {
        const char* name;
        std::deque<DWORD> states;
        std::deque<DWORD> starts;
        DWORD result;
        int startRequests;
        DWORD queryError = ERROR_SUCCESS;
    } rows[] = {
        {"running", {SERVICE_RUNNING}, {}, ERROR_SUCCESS, 0},
        {"stopped, then started",
         {SERVICE_STOPPED, SERVICE_START_PENDING, SERVICE_RUNNING},
         {},
         ERROR_SUCCESS,
         1},
        {"starting: waited for, not started again",
         {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING},
         {},
         ERROR_SUCCESS,
         0},
        {"already running by the start request",
         {SERVICE_STOPPED},
         {ERROR_SERVICE_ALREADY_RUNNING},
         ERROR_SUCCESS,
         1},
        {"database locked while the system starts",
         {SERVICE_STOPPED, SERVICE_STOPPED, SERVICE_RUNNING},
         {ERROR_SERVICE_DATABASE_LOCKED, ERROR_SUCCESS},
         ERROR_SUCCESS,
         2},
        {"start refused", {SERVICE_STOPPED}, {ERROR_ACCESS_DENIED}, ERROR_ACCESS_DENIED, 1},
        {"disabled", {SERVICE_STOPPED}, {ERROR_SERVICE_DISABLED}, ERROR_SERVICE_DISABLED, 1},
        {"never comes up", {SERVICE_STOPPED, SERVICE_START_PENDING}, {}, ERROR_SERVICE_REQUEST_TIMEOUT, 1},
        {"cannot be asked",
         {SERVICE_RUNNING},
         {},
         ERROR_SERVICE_DOES_NOT_EXIST,
         0,
         ERROR_SERVICE_DOES_NOT_EXIST},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedService service(row.states, row.starts, row.queryError);
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(EnsureServiceRunning(service, 300, 5), row.result);
        EXPECT_EQ(service.startRequests, row.startRequests);
        EXPECT_LT(GetTickCount64() - started, 5000u);  // bounded, even when it never comes up
    }
}

// --- the real Task Scheduler ---

std::string Ansi(const wchar_t* wide) {
    char text[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text - 1, nullptr, nullptr);
    return text;
}

std::wstring Wide(const std::string& text) {
    wchar_t wide[1024] = {};
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 1023);
    return wide;
}

// The job file the Task Scheduler keeps for a work item (the documented .job
// layout): its texts, flags and triggers.
struct JobFile {
    bool read = false;
    std::string application;
    std::string parameters;
    std::string workingDirectory;
    std::string comment;
    DWORD flags = 0;
    std::vector<TASK_TRIGGER> triggers;
};

JobFile ReadJobFile(const std::string& name) {
    JobFile job;
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::vector<uint8_t> bytes;
    if (ReadFileBytes(std::string(windows) + "\\Tasks\\" + name + ".job", bytes, 1u << 20) != ERROR_SUCCESS)
        return job;
    auto word = [&](size_t at) -> unsigned {
        return at + 2 <= bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0;
    };
    if (bytes.size() < 0x44) return job;
    memcpy(&job.flags, &bytes[0x30], 4);
    // After the fixed part: the running instance count, then texts, each a
    // count of UTF-16 units (the NUL included) and the units.
    size_t text = 0x46;
    auto nextText = [&] {
        const size_t units = word(text);
        std::wstring wide;
        for (size_t i = 0; i < units && text + 2 + 2 * i + 2 <= bytes.size(); ++i)
            wide += static_cast<wchar_t>(word(text + 2 + 2 * i));
        text += 2 + 2 * units;
        return Ansi(wide.c_str());
    };
    job.application = nextText();
    job.parameters = nextText();
    job.workingDirectory = nextText();
    nextText();  // the author
    job.comment = nextText();
    const size_t at = word(0x16);  // the trigger section: a count, then the triggers
    const unsigned count = word(at);
    for (unsigned i = 0; i < count && at + 2 + (i + 1) * sizeof(TASK_TRIGGER) <= bytes.size(); ++i) {
        TASK_TRIGGER trigger;
        memcpy(&trigger, &bytes[at + 2 + i * sizeof(TASK_TRIGGER)], sizeof trigger);
        job.triggers.push_back(trigger);
    }
    job.read = true;
    return job;
}

// What a second Task Scheduler object (not the one the program used) sees.
struct SecondLook {
    std::vector<std::string> listed;  // work items with the job's name, as Enum gives them
    bool activated = false;
    ScheduledJob job;
    WORD triggerCount = 0;
};

SecondLook LookAgain(const std::string& name) {
    SecondLook look;
    ComPtr<ITaskScheduler> scheduler;
    if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                scheduler.ReceiveVoid())))
        return look;
    ComPtr<IEnumWorkItems> items;
    if (SUCCEEDED(scheduler->Enum(items.Receive()))) {
        for (;;) {
            qv::CoTaskMemory<LPWSTR*> names;
            ULONG count = 0;
            if (FAILED(items->Next(1, names.Receive(), &count)) || count != 1) break;
            const qv::CoTaskMemory<LPWSTR> first(names.get()[0]);
            const std::string listed = Ansi(first.get());
            if (_strnicmp(listed.c_str(), name.c_str(), name.size()) == 0) look.listed.push_back(listed);
        }
    }
    ComPtr<ITask> task;
    if (FAILED(
            scheduler->Activate(Wide(name).c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()))))
        return look;
    look.activated = true;
    auto text = [](HRESULT result, LPWSTR value) {
        const qv::CoTaskMemory<LPWSTR> owned(value);
        return SUCCEEDED(result) && value ? Ansi(value) : std::string();
    };
    LPWSTR value = nullptr;
    look.job.application = text(task->GetApplicationName(&value), value);
    value = nullptr;
    look.job.parameters = text(task->GetParameters(&value), value);
    value = nullptr;
    look.job.workingDirectory = text(task->GetWorkingDirectory(&value), value);
    value = nullptr;
    look.job.comment = text(task->GetComment(&value), value);
    task->GetFlags(&look.job.flags);
    task->GetTriggerCount(&look.triggerCount);
    if (look.triggerCount > 0) {
        ComPtr<ITaskTrigger> trigger;
        if (SUCCEEDED(task->GetTrigger(0, trigger.Receive()))) {
            look.job.trigger.cbTriggerSize = sizeof(TASK_TRIGGER);
            look.job.hasTrigger = SUCCEEDED(trigger->GetTrigger(&look.job.trigger));
        }
    }
    return look;
}

class RealTaskScheduler : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(EnsureTaskSchedulerService(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    void TearDown() override {
        // Every job a test made goes, whatever the test did.
        ComPtr<ITaskScheduler> scheduler;
        if (SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskScheduler, scheduler.ReceiveVoid())))
            scheduler->Delete(Wide(name_).c_str());
        EXPECT_FALSE(LookAgain(name_).activated);
        CoUninitialize();
    }

    // Checks the job through a second object; trigger and flags through that
    // object when it reads them, else (Wine) through the job file.
    void ExpectJob(const ScanSchedule& schedule) {
        const SecondLook look = LookAgain(name_);
        EXPECT_EQ(look.listed, std::vector<std::string>{name_ + ".job"});
        ASSERT_TRUE(look.activated);
        const std::string comment = "Runs " + product_.GetProductName() + kScanTaskCommentTail;
        if (!look.job.application.empty()) {
            EXPECT_EQ(look.job.application, ModulePath());
            EXPECT_EQ(look.job.parameters, "scheduled");
            EXPECT_EQ(look.job.workingDirectory, ModuleFolder());
            EXPECT_EQ(look.job.comment, comment);
        } else {  // Wine: an activated work item reads back no texts either
            const JobFile file = ReadJobFile(name_);
            ASSERT_TRUE(file.read) << "the Task Scheduler reads no texts back and keeps no job file";
            EXPECT_EQ(file.application, ModulePath());
            EXPECT_EQ(file.parameters, "scheduled");
            EXPECT_EQ(file.workingDirectory, ModuleFolder());
            EXPECT_EQ(file.comment, comment);
        }
        if (look.triggerCount > 0) {
            EXPECT_EQ(look.triggerCount, 1);
            EXPECT_TRUE(look.job.flags & TASK_FLAG_RUN_ONLY_IF_LOGGED_ON);
            ASSERT_TRUE(look.job.hasTrigger);
            ExpectTrigger(look.job.trigger, schedule);
            return;
        }
        const JobFile file = ReadJobFile(name_);
        ASSERT_TRUE(file.read) << "the Task Scheduler reads no trigger back and keeps no job file";
        EXPECT_EQ(file.flags & TASK_FLAG_RUN_ONLY_IF_LOGGED_ON,
                  static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
        ASSERT_EQ(file.triggers.size(), 1u);
        ExpectTrigger(file.triggers[0], schedule);
    }

    const CProductInfo product_{("QvScheduleTest " + std::to_string(GetCurrentProcessId())).c_str(),
                                "www.example.com"};
    const std::string name_ = ScanTaskName(product_);
    TaskSchedulerCom scheduler_;
};

TEST_F(RealTaskScheduler, TheServiceRuns) {
    qv::ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    ASSERT_TRUE(manager);
    qv::ServiceHandle service(OpenServiceA(manager.get(), "Schedule", SERVICE_QUERY_STATUS));
    ASSERT_TRUE(service);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(EnsureTaskSchedulerService(), static_cast<DWORD>(ERROR_SUCCESS));  // running: success at once
}

TEST_F(RealTaskScheduler, JobsAreWrittenChangedAndRemoved) {
    for (const ScanSchedule& schedule : {Daily(1), Daily(9), Weekly(0x2A)}) {
        SCOPED_TRACE(schedule.interval);
        ASSERT_EQ(ScheduleScanTask(scheduler_, product_, schedule, false), S_OK);
        ExpectJob(schedule);  // one job, each apply changing the same one
        ScanSchedule read;
        const HRESULT result = ReadScanTask(scheduler_, product_, read);
        if (LookAgain(name_).triggerCount > 0) {
            EXPECT_EQ(result, S_OK);
            EXPECT_EQ(read.interval, schedule.interval);
        } else {  // Wine: an activated work item reads back no trigger
            EXPECT_EQ(result, SCHED_E_TRIGGER_NOT_FOUND);
        }
    }
    ASSERT_EQ(ScheduleScanTask(scheduler_, product_, ScanSchedule{}, true), S_OK);
    const SecondLook gone = LookAgain(name_);
    EXPECT_TRUE(gone.listed.empty());
    EXPECT_FALSE(gone.activated);
    EXPECT_FALSE(ReadJobFile(name_).read);
    ScanSchedule read;
    EXPECT_EQ(ReadScanTask(scheduler_, product_, read), S_FALSE);
    EXPECT_EQ(ScheduleScanTask(scheduler_, product_, ScanSchedule{}, true), S_OK);
}

}  // namespace
}  // namespace qv::app
