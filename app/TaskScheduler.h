// The Task Scheduler as the scheduled scan sees it: its work items, read and
// written whole. The real one is COM (TaskSchedulerCom.h); tests install an
// in-memory one (app/testing/FakeTaskScheduler.h).
#pragma once

#include <windows.h>

#include <mstask.h>

#include <string>
#include <vector>

namespace qv::app {

// One work item as the scheduled scan writes and reads it.
struct ScheduledJob {
    std::string application;
    std::string parameters;
    std::string workingDirectory;
    std::string comment;
    std::string account;
    DWORD flags = 0;
    bool hasTrigger = false;
    TASK_TRIGGER trigger{};  // the first trigger, when hasTrigger
};

class TaskScheduler {
  public:
    virtual ~TaskScheduler() = default;
    // Makes sure the Task Scheduler service runs: 0 or a Win32 error code.
    virtual DWORD EnsureRunning() = 0;
    // The work items' names as the scheduler lists them ("<name>.job").
    virtual HRESULT ListJobs(std::vector<std::string>& names) = 0;
    // Reads the work item `name` (without ".job").
    virtual HRESULT ReadJob(const std::string& name, ScheduledJob& job) = 0;
    // Writes the work item `name` (a new one when `create`) and saves it: its
    // texts, flags and first trigger (made when it has none).
    virtual HRESULT SaveJob(const std::string& name, const ScheduledJob& job, bool create) = 0;
    virtual HRESULT DeleteJob(const std::string& name) = 0;
};

// The scheduler in use: the real one unless a test installed another.
TaskScheduler& TheTaskScheduler();
// Installs `scheduler` (not owned; null restores the real one).
void SetTaskScheduler(TaskScheduler* scheduler);

}  // namespace qv::app
