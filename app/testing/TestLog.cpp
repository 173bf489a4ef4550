#include "app/testing/TestLog.h"

namespace qv::app::testing {

void TestLog::Write(const char* text) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(text ? text : "");
}

std::vector<std::string> TestLog::Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

bool TestLog::Has(const std::string& line) const {
    return Find(line) >= 0;
}

bool TestLog::HasPart(const std::string& part) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& line : lines_)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

int TestLog::Find(const std::string& line, int from) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines_.size(); ++i)
        if (lines_[i] == line) return static_cast<int>(i);
    return -1;
}

}  // namespace qv::app::testing
