// The Task Scheduler through its COM objects (ITaskScheduler, ITask,
// ITaskTrigger, IPersistFile): each operation makes its own Task Scheduler
// object on the calling thread, which must have COM initialised.
//
// What Wine's Task Scheduler does: it lists, activates, creates and deletes
// work items and writes their application, parameters, working folder,
// comment, flags and trigger into the job file, but an activated work item
// reads back no trigger and no flags (and, in some versions, no texts), and
// the account is not kept. Tests check the job file for what is not read back.
#pragma once

#include "app/TaskScheduler.h"

namespace qv::app {

class TaskSchedulerCom : public TaskScheduler {
  public:
    // The "Schedule" service (EnsureTaskSchedulerService).
    DWORD EnsureRunning() override;
    HRESULT ListJobs(std::vector<std::string>& names) override;
    HRESULT ReadJob(const std::string& name, ScheduledJob& job) override;
    HRESULT SaveJob(const std::string& name, const ScheduledJob& job, bool create) override;
    HRESULT DeleteJob(const std::string& name) override;
};

}  // namespace qv::app
