// Owners and borrowed views of the system's handles, for every layer.
//
// `Owned<Traits>` closes its handle when it goes out of scope; it can be moved
// but not copied, so a handle is never closed twice. `Borrowed<Traits>` is the
// view beside it: it carries the same handle without owning it, for functions
// that use a handle someone else keeps alive.
//
//   qv::KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
//   WaitFor(event.view());           // a Borrowed<KernelTraits>
//   HANDLE raw = event.release();    // the caller owns it now
#pragma once

#include <windows.h>

#include <utility>

namespace qv {

template <typename Traits>
class Borrowed {
  public:
    using handle_type = typename Traits::handle_type;
    Borrowed() = default;
    Borrowed(handle_type h) : handle_(h) {}  // NOLINT: a view converts freely
    handle_type get() const { return handle_; }
    explicit operator bool() const { return Traits::IsValid(handle_); }

  private:
    handle_type handle_ = Traits::Invalid();
};

template <typename Traits>
class Owned {
  public:
    using handle_type = typename Traits::handle_type;
    Owned() = default;
    explicit Owned(handle_type h) : handle_(h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : handle_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Owned() { reset(); }

    handle_type get() const { return handle_; }
    Borrowed<Traits> view() const { return Borrowed<Traits>(handle_); }
    explicit operator bool() const { return Traits::IsValid(handle_); }

    // Gives up ownership without closing.
    handle_type release() {
        handle_type h = handle_;
        handle_ = Traits::Invalid();
        return h;
    }
    // Closes the current handle (if any) and gives the address for a call that
    // writes a new one into its out-parameter:
    //   RegOpenKeyExA(root, path, 0, KEY_READ, key.Receive());
    handle_type* Receive() {
        reset();
        return &handle_;
    }
    // Closes the current handle (if any) and takes `h`.
    void reset(handle_type h = Traits::Invalid()) {
        if (Traits::IsValid(handle_) && handle_ != h) Traits::Close(handle_);
        handle_ = h;
    }

  private:
    handle_type handle_ = Traits::Invalid();
};

// Kernel objects whose "no handle" value is null (events, threads, processes, mappings).
struct KernelTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
// Files and pipes, whose "no handle" value is INVALID_HANDLE_VALUE.
struct FileTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct FindTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindClose(h); }
};
struct RegKeyTraits {
    using handle_type = HKEY;
    static HKEY Invalid() { return nullptr; }
    static bool IsValid(HKEY h) { return h != nullptr; }
    // The predefined roots are never closed.
    static void Close(HKEY h) {
        if (reinterpret_cast<ULONG_PTR>(h) < reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT)) RegCloseKey(h);
    }
};
struct ServiceTraits {
    using handle_type = SC_HANDLE;
    static SC_HANDLE Invalid() { return nullptr; }
    static bool IsValid(SC_HANDLE h) { return h != nullptr; }
    static void Close(SC_HANDLE h) { CloseServiceHandle(h); }
};
struct ModuleTraits {
    using handle_type = HMODULE;
    static HMODULE Invalid() { return nullptr; }
    static bool IsValid(HMODULE h) { return h != nullptr; }
    static void Close(HMODULE h) { FreeLibrary(h); }
};
struct MappedViewTraits {
    using handle_type = void*;
    static void* Invalid() { return nullptr; }
    static bool IsValid(void* p) { return p != nullptr; }
    static void Close(void* p) { UnmapViewOfFile(p); }
};

using KernelHandle = Owned<KernelTraits>;
using KernelHandleView = Borrowed<KernelTraits>;
using FileHandle = Owned<FileTraits>;
using FileHandleView = Borrowed<FileTraits>;
using FindHandle = Owned<FindTraits>;
using RegKey = Owned<RegKeyTraits>;
using RegKeyView = Borrowed<RegKeyTraits>;
using ServiceHandle = Owned<ServiceTraits>;
using ServiceHandleView = Borrowed<ServiceTraits>;
using Module = Owned<ModuleTraits>;
using MappedView = Owned<MappedViewTraits>;

// The process and first thread a CreateProcess call started, each owned:
//   PROCESS_INFORMATION started{};
//   if (CreateProcessA(..., &started)) qv::ProcessHandles handles(started);
struct ProcessHandles {
    ProcessHandles() = default;
    explicit ProcessHandles(const PROCESS_INFORMATION& started)
        : process(started.hProcess), thread(started.hThread) {}
    KernelHandle process;
    KernelHandle thread;
};

// Closes the handle now and tells whether the system accepted the close, for a caller
// that must know (a file's last buffered write can fail as it is closed). The owner
// holds nothing afterwards, whatever the answer; an empty owner closes fine.
inline bool CloseNow(KernelHandle& owner) {
    const HANDLE h = owner.release();
    return !KernelTraits::IsValid(h) || CloseHandle(h) != FALSE;
}
inline bool CloseNow(FileHandle& owner) {
    const HANDLE h = owner.release();
    return !FileTraits::IsValid(h) || CloseHandle(h) != FALSE;
}

}  // namespace qv
