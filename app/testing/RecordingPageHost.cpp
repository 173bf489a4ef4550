#include "app/testing/RecordingPageHost.h"

#include <algorithm>

namespace qv::app::testing {

// --- MemorySettings ---

int MemorySettings::Read(const IntSetting& setting) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = values_.find(setting.name);
    return found == values_.end() ? setting.defaultValue : std::stoi(found->second);
}

DWORD MemorySettings::Read(const UnsignedSetting& setting) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = values_.find(setting.name);
    return found == values_.end() ? setting.defaultValue : static_cast<DWORD>(std::stoul(found->second));
}

std::string MemorySettings::Read(const TextSetting& setting) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = values_.find(setting.name);
    return found == values_.end() ? setting.defaultValue : found->second;
}

bool MemorySettings::Write(const IntSetting& setting, int value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[setting.name] = std::to_string(value);
    return true;
}

bool MemorySettings::Write(const UnsignedSetting& setting, DWORD value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[setting.name] = std::to_string(value);
    return true;
}

bool MemorySettings::Write(const TextSetting& setting, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[setting.name] = value;
    return true;
}

bool MemorySettings::Has(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    return values_.count(name) != 0;
}

// --- RecordingPageHost ---

RecordingPageHost::RecordingPageHost() = default;

void RecordingPageHost::Record(std::string call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
}

void RecordingPageHost::CheckComponents() {
    Record("CheckComponents");
    if (onCheckComponents) onCheckComponents(settings);
}

std::vector<ScanResult> RecordingPageHost::CopyResults() {
    std::lock_guard<std::mutex> guard(lock_);
    return results_;
}

std::size_t RecordingPageHost::GetResultCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return results_.size();
}

void RecordingPageHost::ClearResults() {
    Record("ClearResults");
    std::lock_guard<std::mutex> guard(lock_);
    results_.clear();
}

void RecordingPageHost::SetResults(std::vector<ScanResult> results) {
    std::lock_guard<std::mutex> guard(lock_);
    results_ = std::move(results);
}

bool RecordingPageHost::ShowPage(int index) {
    Record("ShowPage " + std::to_string(index));
    return showPageAnswer;
}

bool RecordingPageHost::RestartWindows() {
    Record("RestartWindows");
    return restartAnswer;
}

std::vector<std::string> RecordingPageHost::Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

bool RecordingPageHost::Called(const std::string& call) const {
    const std::vector<std::string> calls = Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

void RecordingPageHost::ClearCalls() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

}  // namespace qv::app::testing
