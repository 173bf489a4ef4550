#include "tools/upload/MemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mem {
namespace {
constexpr std::size_t kInitialCapacity = 15;
}

memorybuf::memorybuf() {
    block_ = static_cast<char*>(std::malloc(kInitialCapacity));
    if (!block_) throw std::bad_alloc();
    capacity_ = kInitialCapacity;
    SetAreas(0, 0);
}

memorybuf::~memorybuf() {
    std::free(block_);
}

void memorybuf::SetAreas(std::size_t getOffset, std::size_t putOffset) {
    setg(block_, block_ + getOffset, block_ + length_);
    setp(block_, block_ + length_);
    // pbump takes an int; step through large offsets.
    while (putOffset > 0) {
        const int step = putOffset > 0x40000000 ? 0x40000000 : static_cast<int>(putOffset);
        pbump(step);
        putOffset -= static_cast<std::size_t>(step);
    }
}

void memorybuf::resize(std::size_t n) {
    const std::size_t getOffset = static_cast<std::size_t>(gptr() - eback());
    const std::size_t putOffset = static_cast<std::size_t>(pptr() - pbase());
    if (n > capacity_) {
        const std::size_t capacity = n | 0xF;
        char* grown = static_cast<char*>(std::realloc(block_, capacity));
        if (!grown) throw std::bad_alloc();
        block_ = grown;
        capacity_ = capacity;
    }
    length_ = n;
    SetAreas(getOffset < n ? getOffset : n, putOffset < n ? putOffset : n);
}

std::streamsize memorybuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    const std::size_t count = static_cast<std::size_t>(n);
    const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
    if (room < count) resize(length_ + (count - room));
    std::memcpy(pptr(), s, count);
    const std::size_t putOffset = static_cast<std::size_t>(pptr() - pbase()) + count;
    SetAreas(static_cast<std::size_t>(gptr() - eback()), putOffset);
    return n;
}

memorybuf::int_type memorybuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
}

std::streamsize memorybuf::xsgetn(char* s, std::streamsize n) {
    if (n <= 0) return 0;
    const std::size_t remaining = static_cast<std::size_t>(egptr() - gptr());
    const std::size_t count =
        static_cast<std::size_t>(n) < remaining ? static_cast<std::size_t>(n) : remaining;
    std::memcpy(s, gptr(), count);
    setg(eback(), gptr() + count, egptr());
    return static_cast<std::streamsize>(count);
}

memorybuf::int_type memorybuf::underflow() {
    // The get area always ends at the length; refresh it in case the block grew.
    setg(block_, gptr() - eback() + block_, block_ + length_);
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

memorybuf::int_type memorybuf::pbackfail(int_type) {
    return traits_type::eof();
}

std::streamsize memorybuf::showmanyc() {
    const std::streamsize remaining = egptr() - gptr();
    return remaining > 0 ? remaining : -1;
}

memorybuf::pos_type memorybuf::seekoff(off_type offset, std::ios_base::seekdir way,
                                       std::ios_base::openmode which) {
    const bool get = (which & std::ios_base::in) != 0;
    const bool put = (which & std::ios_base::out) != 0;
    if (!get && !put) return pos_type(off_type(-1));
    off_type base = 0;
    if (way == std::ios_base::cur) {
        // The current position of one area; both areas at once have no single one.
        if (get && put) return pos_type(off_type(-1));
        base = get ? gptr() - eback() : pptr() - pbase();
    } else if (way == std::ios_base::end) {
        base = static_cast<off_type>(length_);
    }
    const off_type target = base + offset;
    if (target < 0 || target > static_cast<off_type>(length_)) return pos_type(off_type(-1));
    const std::size_t position = static_cast<std::size_t>(target);
    SetAreas(get ? position : static_cast<std::size_t>(gptr() - eback()),
             put ? position : static_cast<std::size_t>(pptr() - pbase()));
    return pos_type(target);
}

memorybuf::pos_type memorybuf::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace mem
