// FakeTaskScheduler: the Task Scheduler in memory, for tests of the scheduled
// scan's rules and of the scheduler page. It behaves as the real one is
// documented to: work items are created and activated by name and listed with
// ".job", names compare without regard to case, a new work item has no trigger
// and no flags. A test can make the service or any operation fail.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ScanTask.h"

namespace qv::app::testing {

class FakeTaskScheduler : public TaskScheduler {
  public:
    DWORD EnsureRunning() override;
    HRESULT ListJobs(std::vector<std::string>& names) override;
    HRESULT ReadJob(const std::string& name, ScheduledJob& job) override;
    HRESULT SaveJob(const std::string& name, const ScheduledJob& job, bool create) override;
    HRESULT DeleteJob(const std::string& name) override;

    // The jobs by the name they were created with.
    std::map<std::string, ScheduledJob> Jobs() const;
    // Puts a job in place as another program would have made it.
    void PutJob(const std::string& name, const ScheduledJob& job);
    // Calls in order: "EnsureRunning", "ListJobs", "ReadJob <name>", "SaveJob <name> new|existing",
    // "DeleteJob <name>".
    std::vector<std::string> Calls() const;

    DWORD serviceError = ERROR_SUCCESS;  // what EnsureRunning answers
    HRESULT saveResult = S_OK;           // a failure here makes SaveJob fail and keep nothing
    HRESULT deleteResult = S_OK;

  private:
    // The key of `name`: the scheduler compares names without regard to case.
    static std::string Key(const std::string& name);

    mutable std::mutex lock_;
    std::map<std::string, std::pair<std::string, ScheduledJob>> jobs_;  // key -> (name, job)
    std::vector<std::string> calls_;
};

}  // namespace qv::app::testing
