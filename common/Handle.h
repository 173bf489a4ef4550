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
    // Closes the handle now and says whether the system accepted the close (false
    // too when there was none), for a caller that must know it went.
    bool close() {
        const handle_type h = release();
        return Traits::IsValid(h) && Traits::Close(h);
    }

  private:
    handle_type handle_ = Traits::Invalid();
};

// Kernel objects whose "no handle" value is null (events, threads, processes, mappings).
struct KernelTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return CloseHandle(h) != FALSE; }
};
// Files and pipes, whose "no handle" value is INVALID_HANDLE_VALUE.
struct FileTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return CloseHandle(h) != FALSE; }
};
struct FindTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return FindClose(h) != FALSE; }
};
// Change notifications of FindFirstChangeNotification.
struct ChangeNotificationTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return FindCloseChangeNotification(h) != FALSE; }
};
struct RegKeyTraits {
    using handle_type = HKEY;
    static HKEY Invalid() { return nullptr; }
    static bool IsValid(HKEY h) { return h != nullptr; }
    // The predefined roots are never closed.
    static bool Close(HKEY h) {
        if (reinterpret_cast<ULONG_PTR>(h) >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT)) return true;
        return RegCloseKey(h) == ERROR_SUCCESS;
    }
};
struct ServiceTraits {
    using handle_type = SC_HANDLE;
    static SC_HANDLE Invalid() { return nullptr; }
    static bool IsValid(SC_HANDLE h) { return h != nullptr; }
    static bool Close(SC_HANDLE h) { return CloseServiceHandle(h) != FALSE; }
};
struct ModuleTraits {
    using handle_type = HMODULE;
    static HMODULE Invalid() { return nullptr; }
    static bool IsValid(HMODULE h) { return h != nullptr; }
    static bool Close(HMODULE h) { return FreeLibrary(h) != FALSE; }
};

using KernelHandle = Owned<KernelTraits>;
using KernelHandleView = Borrowed<KernelTraits>;
using FileHandle = Owned<FileTraits>;
using FileHandleView = Borrowed<FileTraits>;
using FindHandle = Owned<FindTraits>;
using ChangeNotification = Owned<ChangeNotificationTraits>;
using RegKey = Owned<RegKeyTraits>;
using RegKeyView = Borrowed<RegKeyTraits>;
using ServiceHandle = Owned<ServiceTraits>;
using ServiceHandleView = Borrowed<ServiceTraits>;
using Module = Owned<ModuleTraits>;

// The process and thread handles CreateProcess writes, each owned:
//   PROCESS_INFORMATION info{};
//   if (CreateProcessA(..., &info)) child = qv::ProcessHandles(info);
struct ProcessHandles {
    ProcessHandles() = default;
    explicit ProcessHandles(const PROCESS_INFORMATION& info) : process(info.hProcess), thread(info.hThread) {}
    KernelHandle process;
    KernelHandle thread;
};

}  // namespace qv
