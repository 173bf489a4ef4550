// Holding a critical section for exactly one scope, so that a return or an
// exception between entering and leaving cannot leave it held.
//
//   qv::CriticalSectionScope hold(&engine.currentItemLock);
//   engine.vars.StatsCurrentItem = text;   // left when `hold` goes
#pragma once

#include <windows.h>

namespace qv {

class CriticalSectionScope {
  public:
    // Enters `section` (nothing when it is null) until the scope ends.
    explicit CriticalSectionScope(CRITICAL_SECTION* section) : section_(section) {
        if (section_) EnterCriticalSection(section_);
    }
    ~CriticalSectionScope() {
        if (section_) LeaveCriticalSection(section_);
    }
    CriticalSectionScope(const CriticalSectionScope&) = delete;
    CriticalSectionScope& operator=(const CriticalSectionScope&) = delete;

  private:
    CRITICAL_SECTION* section_;
};

}  // namespace qv
