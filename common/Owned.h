// The owner and borrowed view of a system handle, and the owner of a C run-time
// file; portable (no <windows.h>), so the portable core uses them too. The owners of
// the system's handles are in common/Handle.h.
//
// `Owned<Traits>` closes its handle when it goes out of scope; it can be moved but
// not copied, so a handle is never closed twice. `Borrowed<Traits>` is the view
// beside it: it carries the same handle without owning it, for functions that use a
// handle someone else keeps alive. A Traits names the handle type, its "no handle"
// value, what counts as a handle, and how it is closed.
#pragma once

#include <cstdio>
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

// A file of the C run time (fopen): closed with fclose, whose answer close() gives
// (a write-back that failed at the close shows there).
struct CFileTraits {
    using handle_type = std::FILE*;
    static std::FILE* Invalid() { return nullptr; }
    static bool IsValid(std::FILE* file) { return file != nullptr; }
    static bool Close(std::FILE* file) { return std::fclose(file) == 0; }
};
using CFile = Owned<CFileTraits>;

}  // namespace qv
