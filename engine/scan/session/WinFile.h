// The file the pattern scanners read, over a Windows file handle.
//
// OpenWinFile opens an existing file for reading, sharing it for reading and
// writing, so that a file another program holds open can still be scanned. The
// handle is closed when the object goes. Errors are runtime errors with the texts
// the scan log shows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/Handle.h"
#include "engine/scan/IFile.h"

namespace qv::engine {

class WinFile final : public qv::scan::IFile {
  public:
    // Takes the handle; it is closed with the object.
    WinFile(std::string name, qv::FileHandle handle) : name_(std::move(name)), handle_(std::move(handle)) {}
    // The same for a file whose size is known already (from the directory search
    // that found it): Size answers it without asking the system again, and no read
    // goes past it, so a file that keeps growing, or a device listed as a file, is
    // read no further than the listing said.
    WinFile(std::string name, qv::FileHandle handle, std::uint64_t size)
        : name_(std::move(name)), handle_(std::move(handle)), knownSize_(size), sizeKnown_(true) {}

    const std::string& Name() const override { return name_; }
    // GetFileSizeEx (or the size given): 64-bit. Throws "unable to get the file's size".
    std::uint64_t Size() override;
    HANDLE Handle() const { return handle_.get(); }
    bool AtEnd() const override { return atEnd_; }
    // Throws "failed to read from file".
    std::size_t Read(void* buffer, std::size_t count) override;
    // Throws "unable to seek to the specified file position" (and sets the end flag).
    std::uint64_t Seek(std::int64_t distance, int origin) override;
    std::uint64_t Position() const override { return position_; }
    // Throws "failed to write to file".
    std::size_t Write(const void* buffer, std::size_t count) override;

  private:
    std::string name_;
    qv::FileHandle handle_;
    std::uint64_t position_ = 0;
    bool atEnd_ = false;
    std::uint64_t knownSize_ = 0;
    bool sizeKnown_ = false;
};

// True when the handle is a file on a disk: not a device (a character device under
// Wine, such as /dev/zero behind a link), a pipe or a socket, which may never end.
bool IsDiskFile(HANDLE handle);

// Throws "unable to open or create the file specified" when the file cannot be
// opened, and "not a file on a disk" when it is a device or a pipe (IsDiskFile).
std::unique_ptr<WinFile> OpenWinFile(const std::string& path);

}  // namespace qv::engine
