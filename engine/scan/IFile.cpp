#include "IFile.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qv::scan {

std::size_t MemoryFile::Read(void* buffer, std::size_t count) {
    if (count < 1) return 0;
    std::size_t got = 0;
    if (position_ < length_) {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - position_));
        std::memcpy(buffer, data_ + position_, got);
    }
    position_ += got;
    if (got == 0) atEnd_ = true;
    return got;
}

std::uint64_t MemoryFile::Seek(std::int64_t distance, int origin) {
    const std::uint64_t base = origin == 0 ? 0 : origin == 2 ? length_ : position_;
    const bool before = distance < 0 && static_cast<std::uint64_t>(-(distance + 1)) + 1 > base;
    if (before) {
        atEnd_ = true;
        throw std::runtime_error("unable to seek to the specified file position");
    }
    position_ = base + static_cast<std::uint64_t>(distance);
    atEnd_ = false;
    return position_;
}

std::size_t MemoryFile::Write(const void*, std::size_t count) {
    if (count < 1) return 0;
    throw std::runtime_error("failed to write to file");
}

}  // namespace qv::scan
