// Per-thread values that fall back on the value of the thread that made them.
//
// A `CTlsRef<T>` holds one value of a pointer type per thread. A thread that
// never set its own value works with the creator's value (the value of the thread
// that constructed the object); after Set it has a value of its own:
//
//     CTlsRef<Tcl_Interp*> interp;      // on the main thread
//     interp.Set(mainInterp);
//     // worker thread:  interp.Get() == mainInterp   (the creator's value)
//     //                 interp.Set(clone);            (its own from now on)
//     //                 interp.Get() == clone, main thread still sees mainInterp
//
// Each value lives in a cell: a pointer-sized block on the heap that belongs to
// one thread's cell list. A thread started through ThreadTrampoline keeps its
// list on its stack and frees it when its procedure returns; any other thread
// gets a list on first use, freed when that thread ends (or when this module is
// unloaded). Destroying a CTlsRef frees its slot index, not its cells: they go
// with their threads' lists.
//
// No locks: the creator's cell is written by the constructor before other threads
// use the object. Whoever writes through the creator's value from another thread
// shares it with the creating thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <new>
#include <type_traits>

namespace qv::bridge {

class CTlsRefBase {
  public:
    virtual ~CTlsRefBase() = default;
};

struct ThreadCellList;

// A new zeroed cell of `size` bytes in the calling thread's cell list (made when
// the thread has none). Throws std::bad_alloc when memory runs out.
void* NewThreadCell(std::size_t size);

// Deletes every cell of `list` and empties it.
void FreeThreadCells(ThreadCellList& list);

// Cells now alive in this module, over all threads (for diagnostics and tests).
std::size_t ThreadCellCount();

template <class T>
class CTlsRef : public CTlsRefBase {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*),
                  "a cell holds one pointer-sized value");

  public:
    CTlsRef() : index_(TlsAlloc()) {
        if (index_ == TLS_OUT_OF_INDEXES) throw std::bad_alloc();
        creatorCell_ = MakeOwnCell();
    }
    ~CTlsRef() override { TlsFree(index_); }
    CTlsRef(const CTlsRef&) = delete;
    CTlsRef& operator=(const CTlsRef&) = delete;

    // The calling thread's value: its own, else the creator's (writing through the
    // reference then changes the creator's value).
    T& Get() {
        if (T* own = static_cast<T*>(TlsGetValue(index_))) return *own;
        if (creatorCell_) return *creatorCell_;
        return *MakeOwnCell();
    }

    // Gives the calling thread a value of its own (also when the value is 0).
    T& Set(T value) {
        T* own = static_cast<T*>(TlsGetValue(index_));
        if (!own) own = MakeOwnCell();
        *own = value;
        return *own;
    }

    // True when the calling thread has set a value of its own (or made this object).
    bool HasOwnValue() const { return TlsGetValue(index_) != nullptr; }

  private:
    T* MakeOwnCell() {
        T* cell = ::new (NewThreadCell(sizeof(T))) T{};
        TlsSetValue(index_, cell);
        if (!creatorCell_) creatorCell_ = cell;
        return cell;
    }

    DWORD index_;
    T* creatorCell_ = nullptr;
};

}  // namespace qv::bridge
