#include "engine/scan/session/WinFile.h"

#include <algorithm>
#include <stdexcept>

#include "common/AnsiText.h"

namespace qv::engine {

std::uint64_t WinFile::Size() {
    if (sizeKnown_) return knownSize_;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size)) throw std::runtime_error("unable to get the file's size");
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t WinFile::Read(void* buffer, std::size_t count) {
    if (count < 1) return 0;
    // One ReadFile moves at most 1 GiB; the caller reads on for more.
    std::uint64_t most = 0x40000000;
    if (sizeKnown_) most = std::min(most, knownSize_ > position_ ? knownSize_ - position_ : 0);
    const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(count, most));
    if (wanted == 0) {
        atEnd_ = true;
        return 0;
    }
    DWORD read = 0;
    if (!ReadFile(handle_.get(), buffer, wanted, &read, nullptr))
        throw std::runtime_error("failed to read from file");
    position_ += read;
    if (read == 0) atEnd_ = true;
    return read;
}

std::uint64_t WinFile::Seek(std::int64_t distance, int origin) {
    // The handle is this object's alone, so its position is known: a seek to it asks
    // the system nothing (a scan seeks to the start of a file it has just opened).
    if (origin == 0 && distance >= 0 && static_cast<std::uint64_t>(distance) == position_) {
        atEnd_ = false;
        return position_;
    }
    const DWORD method = origin == 0 ? FILE_BEGIN : origin == 2 ? FILE_END : FILE_CURRENT;
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER now;
    if (!SetFilePointerEx(handle_.get(), move, &now, method)) {
        atEnd_ = true;
        throw std::runtime_error("unable to seek to the specified file position");
    }
    atEnd_ = false;
    position_ = static_cast<std::uint64_t>(now.QuadPart);
    return position_;
}

std::size_t WinFile::Write(const void* buffer, std::size_t count) {
    if (count < 1) return 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count, 0x40000000));
    DWORD written = 0;
    if (!WriteFile(handle_.get(), buffer, wanted, &written, nullptr))
        throw std::runtime_error("failed to write to file");
    position_ += written;
    return written;
}

bool IsDiskFile(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

std::unique_ptr<WinFile> OpenWinFile(const std::string& path) {
    // Wide, so that the "\\?\" form of a path past MAX_PATH opens too.
    qv::FileHandle handle(CreateFileW(WideFromAnsi(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) throw std::runtime_error("unable to open or create the file specified");
    if (!IsDiskFile(handle.get())) throw std::runtime_error("not a file on a disk");
    return std::make_unique<WinFile>(path, std::move(handle));
}

}  // namespace qv::engine
