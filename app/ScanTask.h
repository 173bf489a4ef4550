// The scheduled scan: one Task Scheduler job named "<product> Scheduled Scan"
// that starts the running executable with "scheduled" from its folder, with
// one trigger: every N days, or weekly on chosen days, from a start date at a
// time of day.
//
// The routines here hold the job's rules; the Task Scheduler itself is reached
// through the TaskScheduler interface (TaskScheduler.h), whose real
// implementation is COM (TaskSchedulerCom.h) and which tests replace with an
// in-memory one. The work
// item is created under the name without ".job"; the scheduler lists work items
// with ".job", and the job is found by comparing that form without regard to case.
#pragma once

#include <windows.h>

#include <mstask.h>

#include <string>
#include <vector>

#include "app/TaskScheduler.h"

class CProductInfo;

namespace qv::app {

// --- the Task Scheduler service ---

// The service as EnsureServiceRunning sees it.
class ServiceControl {
  public:
    virtual ~ServiceControl() = default;
    // The service's current state (SERVICE_RUNNING, ...): 0 or a Win32 error.
    virtual DWORD QueryState(DWORD& state) = 0;
    // Asks the service to start: 0 or a Win32 error.
    virtual DWORD Start() = 0;
};

// How long a service that is starting is waited for, and how often it is asked.
inline constexpr DWORD kServiceStartLimitMs = 15000;
inline constexpr DWORD kServicePollMs = 100;

// 0 once the service runs: at once when it runs already; a service that is
// starting (or that the start request got going) is waited for, up to
// `limitMs`; "already running" from the start request counts as running.
// Otherwise the Win32 error (ERROR_SERVICE_REQUEST_TIMEOUT when it never
// came up in time).
DWORD EnsureServiceRunning(ServiceControl& service, DWORD limitMs = kServiceStartLimitMs,
                           DWORD pollMs = kServicePollMs);

// The "Schedule" service through the service control manager.
DWORD EnsureTaskSchedulerService();

// --- the scheduled scan ---

inline constexpr WORD kDailyTrigger = TASK_TIME_TRIGGER_DAILY;    // 1
inline constexpr WORD kWeeklyTrigger = TASK_TIME_TRIGGER_WEEKLY;  // 2
inline constexpr char kScanTaskCommentTail[] =
    " to scan your computer for malicious and potentially unwanted programs.";

// The job's schedule: daily with DaysInterval = `interval`, or weekly (every
// week) with rgfDaysOfTheWeek = `interval` (Sunday 1, Monday 2 ... Saturday 0x40).
struct ScanSchedule {
    WORD triggerType = 0;  // kDailyTrigger or kWeeklyTrigger; 0 when none was read
    WORD year = 0;
    WORD month = 0;
    WORD day = 0;
    WORD hour = 0;
    WORD minute = 0;
    WORD interval = 0;
};

// "<product> Scheduled Scan".
std::string ScanTaskName(const CProductInfo& product);

// Creates or updates the job with `schedule` (the running executable, the
// parameter "scheduled", its folder, "Runs <product>" + `commentTail`, the
// current user, the job's flags plus TASK_FLAG_RUN_ONLY_IF_LOGGED_ON); with
// `remove` it deletes the job when there is one. E_FAIL when the Task
// Scheduler cannot be made to run; otherwise the first failing HRESULT, or S_OK.
HRESULT ScheduleScanTask(TaskScheduler& scheduler, const CProductInfo& product, const ScanSchedule& schedule,
                         bool remove, const char* commentTail = kScanTaskCommentTail);

// Reads the job's trigger: S_OK, S_FALSE (1) when there is no job, or the
// failure. `schedule` stays all 0 unless read.
HRESULT ReadScanTask(TaskScheduler& scheduler, const CProductInfo& product, ScanSchedule& schedule);

}  // namespace qv::app
