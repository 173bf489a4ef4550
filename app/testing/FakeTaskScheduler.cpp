#include "app/testing/FakeTaskScheduler.h"

#include <algorithm>
#include <cctype>

namespace qv::app::testing {

std::string FakeTaskScheduler::Key(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

DWORD FakeTaskScheduler::EnsureRunning() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("EnsureRunning");
    return serviceError;
}

HRESULT FakeTaskScheduler::ListJobs(std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("ListJobs");
    names.clear();
    for (const auto& [key, entry] : jobs_) names.push_back(entry.first + ".job");
    return S_OK;
}

HRESULT FakeTaskScheduler::ReadJob(const std::string& name, ScheduledJob& job) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("ReadJob " + name);
    const auto found = jobs_.find(Key(name));
    if (found == jobs_.end()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    job = found->second.second;
    return S_OK;
}

HRESULT FakeTaskScheduler::SaveJob(const std::string& name, const ScheduledJob& job, bool create) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("SaveJob " + name + (create ? " new" : " existing"));
    const auto found = jobs_.find(Key(name));
    if (create == (found != jobs_.end()))
        return HRESULT_FROM_WIN32(create ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND);
    if (FAILED(saveResult)) return saveResult;
    const std::string kept = create ? name : found->second.first;
    jobs_[Key(name)] = {kept, job};
    return S_OK;
}

HRESULT FakeTaskScheduler::DeleteJob(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("DeleteJob " + name);
    if (FAILED(deleteResult)) return deleteResult;
    return jobs_.erase(Key(name)) ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

std::map<std::string, ScheduledJob> FakeTaskScheduler::Jobs() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::map<std::string, ScheduledJob> jobs;
    for (const auto& [key, entry] : jobs_) jobs[entry.first] = entry.second;
    return jobs;
}

void FakeTaskScheduler::PutJob(const std::string& name, const ScheduledJob& job) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_[Key(name)] = {name, job};
}

std::vector<std::string> FakeTaskScheduler::Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

}  // namespace qv::app::testing
