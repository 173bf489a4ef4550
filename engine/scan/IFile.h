// The file the pattern scanners read, as an interface, so that the scanners and the
// executable-image reader work the same on a Windows file, on a file of this machine
// and on a block of memory.
//
// Errors are runtime errors whose texts the scan log shows ("failed to read from
// file", ...). Sizes and positions are 64-bit byte counts.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qv::scan {

class IFile {
  public:
    virtual ~IFile() = default;

    // The name the file was opened by.
    virtual const std::string& Name() const = 0;
    // The size in bytes. Throws on failure.
    virtual std::uint64_t Size() = 0;
    // True after a read that returned no bytes; a seek clears it.
    virtual bool AtEnd() const = 0;
    // Reads up to count bytes at the current position; returns the count read
    // (0 at the end, and for a count below 1). Throws on failure.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Moves the position: origin 0 from the start, 2 from the end, any other value
    // from the current position. Returns the new position. Throws on failure.
    virtual std::uint64_t Seek(std::int64_t distance, int origin) = 0;
    virtual std::uint64_t Position() const = 0;
    // Writes count bytes at the current position; returns the count written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
};

// An IFile over a block of memory that the caller keeps alive. Read-only: Write
// throws. Seeking before the start throws; seeking past the end is allowed and
// reads nothing there.
class MemoryFile final : public IFile {
  public:
    MemoryFile(std::string name, const void* data, std::size_t length)
        : name_(std::move(name)), data_(static_cast<const unsigned char*>(data)), length_(length) {}

    const std::string& Name() const override { return name_; }
    std::uint64_t Size() override { return length_; }
    bool AtEnd() const override { return atEnd_; }
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t distance, int origin) override;
    std::uint64_t Position() const override { return position_; }
    std::size_t Write(const void* buffer, std::size_t count) override;

  private:
    std::string name_;
    const unsigned char* data_;
    std::size_t length_;
    std::uint64_t position_ = 0;
    bool atEnd_ = false;
};

}  // namespace qv::scan
