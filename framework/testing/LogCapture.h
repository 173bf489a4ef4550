// Collects the framework's log lines while a test runs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/DiagnosticLog.h"

namespace qv::testing {

class LogCapture {
  public:
    LogCapture() {
        Lines().clear();
        previous_ = diag::SetLogSink(&Collect);
    }
    ~LogCapture() { diag::SetLogSink(previous_); }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }
    bool Contains(const std::string& part) const {
        for (const std::string& line : lines()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

  private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Collect(const char* line) {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(line);
    }
    diag::LogSink previous_;
};

}  // namespace qv::testing
