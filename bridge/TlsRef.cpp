#include "bridge/TlsRef.h"

#include <atomic>
#include <cstdlib>

#include "bridge/ThreadCells.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qv::bridge {

namespace {

std::atomic<std::size_t> g_cellCount{0};

// A list made on first use belongs to its thread: the fiber-local slot's callback
// frees it when the thread ends. Lists on a trampoline's stack are not touched.
void WINAPI ReleaseListAtThreadEnd(void* data) {
    auto* list = static_cast<ThreadCellList*>(data);
    if (!list || !list->onHeap) return;
    FreeThreadCells(*list);
    delete list;
}

// The module's list slot. In a DLL it is freed when the module unloads, which runs
// the callback for every thread's list (nothing of the module may call it later);
// in the program it lives until the process ends.
class ListSlot {
  public:
    ListSlot() : index_(FlsAlloc(&ReleaseListAtThreadEnd)) {
        if (index_ == FLS_OUT_OF_INDEXES) std::abort();
    }
    ~ListSlot() {
        if (reinterpret_cast<HMODULE>(&__ImageBase) != GetModuleHandleA(nullptr)) FlsFree(index_);
    }
    DWORD index() const { return index_; }

  private:
    DWORD index_;
};

ListSlot& Slot() {
    static ListSlot slot;
    return slot;
}

ThreadCellList& ThisThreadList() {
    const DWORD lastError = GetLastError();
    auto* list = static_cast<ThreadCellList*>(FlsGetValue(Slot().index()));
    if (!list) {
        list = new ThreadCellList;
        list->onHeap = true;
        FlsSetValue(Slot().index(), list);
    }
    SetLastError(lastError);
    return *list;
}

}  // namespace

void* NewThreadCell(std::size_t size) {
    ThreadCellList& list = ThisThreadList();
    list.cells.reserve(list.cells.size() + 1);  // may throw before the cell exists
    void* cell = std::calloc(1, size < sizeof(void*) ? sizeof(void*) : size);
    if (!cell) throw std::bad_alloc();
    list.cells.push_back(cell);
    ++g_cellCount;
    return cell;
}

void FreeThreadCells(ThreadCellList& list) {
    for (void* cell : list.cells) {
        std::free(cell);
        --g_cellCount;
    }
    list.cells.clear();
    list.cells.shrink_to_fit();
}

std::size_t ThreadCellCount() {
    return g_cellCount.load();
}

ThreadCellList* InstallThreadCellList(ThreadCellList* list) {
    auto* previous = static_cast<ThreadCellList*>(FlsGetValue(Slot().index()));
    FlsSetValue(Slot().index(), list);
    return previous;
}

void RestoreThreadCellList(ThreadCellList* previous) {
    FlsSetValue(Slot().index(), previous);
}

}  // namespace qv::bridge
