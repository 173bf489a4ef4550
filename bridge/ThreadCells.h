// The per-thread cell lists behind CTlsRef (internal to the bridge).
#pragma once

#include <windows.h>

#include <vector>

namespace qv::bridge {

struct ThreadCellList {
    std::vector<void*> cells;
    bool onHeap = false;  // made on first use by a thread that has no list of its own
};

// Makes `list` the calling thread's list until the returned previous list is
// given back by RestoreThreadCellList.
ThreadCellList* InstallThreadCellList(ThreadCellList* list);
void RestoreThreadCellList(ThreadCellList* previous);

}  // namespace qv::bridge
