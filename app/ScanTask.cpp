#include "app/ScanTask.h"

#include "common/Handle.h"
#include "common/ProductInfo.h"
#include "common/StringUtil.h"

namespace qv::app {

namespace {

// The "Schedule" service: status through one handle, the start request through
// another opened only when needed (starting a service needs a right that
// querying does not).
class ScheduleService : public ServiceControl {
  public:
    ScheduleService() {
        manager_.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (manager_) query_.reset(OpenServiceA(manager_.get(), kServiceName, SERVICE_QUERY_STATUS));
        opened_ = query_ ? ERROR_SUCCESS : GetLastError();
    }

    DWORD QueryState(DWORD& state) override {
        if (opened_ != ERROR_SUCCESS) return opened_;
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(query_.get(), &status)) return GetLastError();
        state = status.dwCurrentState;
        return ERROR_SUCCESS;
    }

    DWORD Start() override {
        qv::ServiceHandle service(
            OpenServiceA(manager_.get(), kServiceName, SERVICE_QUERY_STATUS | SERVICE_START));
        if (!service) return GetLastError();
        return StartServiceA(service.get(), 0, nullptr) ? ERROR_SUCCESS : GetLastError();
    }

  private:
    static constexpr char kServiceName[] = "Schedule";
    qv::ServiceHandle manager_;
    qv::ServiceHandle query_;
    DWORD opened_ = ERROR_SUCCESS;
};

std::string ModulePath() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length < MAX_PATH ? length : MAX_PATH);
}

std::string CurrentUserName() {
    char name[257] = {};
    DWORD size = sizeof name;
    return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

// Looks for the job among the work items; S_OK with `found` set or the failure.
HRESULT FindJob(TaskScheduler& scheduler, const std::string& name, bool& found) {
    std::vector<std::string> names;
    const HRESULT listed = scheduler.ListJobs(names);
    if (FAILED(listed)) return listed;
    found = false;
    const std::string listedName = name + ".job";
    for (const std::string& item : names) found = found || EqualsNoCase(item, listedName);
    return S_OK;
}

}  // namespace

// --- the service ---

DWORD EnsureServiceRunning(ServiceControl& service, DWORD limitMs, DWORD pollMs) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    bool startAsked = false;
    for (;;) {
        DWORD state = 0;
        if (const DWORD error = service.QueryState(state)) return error;
        if (state == SERVICE_RUNNING) return ERROR_SUCCESS;
        if (state != SERVICE_START_PENDING && !startAsked) {
            const DWORD error = service.Start();
            if (error == ERROR_SERVICE_ALREADY_RUNNING) return ERROR_SUCCESS;
            // The service database is locked while the system starts its services: ask again.
            if (error != ERROR_SUCCESS && error != ERROR_SERVICE_DATABASE_LOCKED) return error;
            startAsked = error == ERROR_SUCCESS;
        }
        if (GetTickCount64() >= deadline) return ERROR_SERVICE_REQUEST_TIMEOUT;
        Sleep(pollMs);
    }
}

DWORD EnsureTaskSchedulerService() {
    ScheduleService service;
    return EnsureServiceRunning(service);
}

// --- the scheduled scan ---

std::string ScanTaskName(const CProductInfo& product) {
    return product.GetProductName() + " Scheduled Scan";
}

HRESULT ScheduleScanTask(TaskScheduler& scheduler, const CProductInfo& product, const ScanSchedule& schedule,
                         bool remove, const char* commentTail) {
    const std::string name = ScanTaskName(product);
    if (scheduler.EnsureRunning() != ERROR_SUCCESS) return E_FAIL;
    bool found = false;
    if (const HRESULT listed = FindJob(scheduler, name, found); FAILED(listed)) return listed;
    if (remove) return found ? scheduler.DeleteJob(name) : S_OK;

    ScheduledJob job;
    if (found) {
        if (const HRESULT read = scheduler.ReadJob(name, job); FAILED(read)) return read;
    }
    const std::string application = ModulePath();
    job.application = application;
    job.parameters = "scheduled";
    job.workingDirectory = application.substr(0, application.find_last_of('\\'));
    job.comment = "Runs " + product.GetProductName() + (commentTail ? commentTail : "");
    job.account = CurrentUserName();
    job.flags |= TASK_FLAG_RUN_ONLY_IF_LOGGED_ON;
    job.hasTrigger = true;
    job.trigger = TASK_TRIGGER{};
    job.trigger.cbTriggerSize = sizeof(TASK_TRIGGER);
    job.trigger.wBeginYear = schedule.year;
    job.trigger.wBeginMonth = schedule.month;
    job.trigger.wBeginDay = schedule.day;
    job.trigger.wStartHour = schedule.hour;
    job.trigger.wStartMinute = schedule.minute;
    if (schedule.triggerType == kWeeklyTrigger) {
        job.trigger.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
        job.trigger.Type.Weekly.WeeksInterval = 1;
        job.trigger.Type.Weekly.rgfDaysOfTheWeek = schedule.interval;
    } else {
        job.trigger.TriggerType = TASK_TIME_TRIGGER_DAILY;
        job.trigger.Type.Daily.DaysInterval = schedule.interval;
    }
    return scheduler.SaveJob(name, job, !found);
}

HRESULT ReadScanTask(TaskScheduler& scheduler, const CProductInfo& product, ScanSchedule& schedule) {
    const std::string name = ScanTaskName(product);
    if (scheduler.EnsureRunning() != ERROR_SUCCESS) return E_FAIL;
    bool found = false;
    if (const HRESULT listed = FindJob(scheduler, name, found); FAILED(listed)) return listed;
    if (!found) return S_FALSE;
    ScheduledJob job;
    if (const HRESULT read = scheduler.ReadJob(name, job); FAILED(read)) return read;
    if (!job.hasTrigger) return SCHED_E_TRIGGER_NOT_FOUND;
    const TASK_TRIGGER& trigger = job.trigger;
    ScanSchedule read;
    read.triggerType = static_cast<WORD>(trigger.TriggerType);
    read.year = trigger.wBeginYear;
    read.month = trigger.wBeginMonth;
    read.day = trigger.wBeginDay;
    read.hour = trigger.wStartHour;
    read.minute = trigger.wStartMinute;
    if (trigger.TriggerType == TASK_TIME_TRIGGER_DAILY) read.interval = trigger.Type.Daily.DaysInterval;
    if (trigger.TriggerType == TASK_TIME_TRIGGER_WEEKLY) read.interval = trigger.Type.Weekly.rgfDaysOfTheWeek;
    schedule = read;
    return S_OK;
}

}  // namespace qv::app
