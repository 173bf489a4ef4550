// TestLog: a log for the program's tests that keeps its lines (any thread may write).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/LogFile.h"

namespace qv::app::testing {

class TestLog : public CLogFile {
  public:
    void Write(const char* text) override;
    std::vector<std::string> Lines() const;
    // True when a line equals `line` / holds `part`.
    bool Has(const std::string& line) const;
    bool HasPart(const std::string& part) const;
    // The index of the first line equal to `line` at or after `from`, or -1.
    int Find(const std::string& line, int from = 0) const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace qv::app::testing
