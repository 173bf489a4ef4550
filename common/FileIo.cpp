#include "common/FileIo.h"

#include <algorithm>
#include <new>

#include "common/Handle.h"

namespace {

template <typename Buffer>
DWORD ReadOpened(HANDLE file, Buffer& out, size_t maxBytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return GetLastError();
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return ERROR_FILE_TOO_LARGE;
    Buffer buffer;
    try {
        buffer.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    size_t done = 0;
    while (done < buffer.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(file, &buffer[done], chunk, &read, nullptr)) return GetLastError();
        if (read == 0) break;  // the file shrank while it was read
        done += read;
    }
    buffer.resize(done);
    out.swap(buffer);
    return ERROR_SUCCESS;
}

template <typename Buffer>
DWORD ReadWhole(const std::string& path, Buffer& out, size_t maxBytes) {
    qv::FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    return ReadOpened(file.get(), out, maxBytes);
}

}  // namespace

DWORD ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, size_t maxBytes) {
    return ReadWhole(path, bytes, maxBytes);
}

DWORD ReadHandleBytes(HANDLE file, std::vector<uint8_t>& bytes, size_t maxBytes) {
    return ReadOpened(file, bytes, maxBytes);
}

DWORD ReadTextFile(const std::string& path, std::string& text, size_t maxBytes) {
    return ReadWhole(path, text, maxBytes);
}

DWORD ReadHandleText(HANDLE file, std::string& text, size_t maxBytes) {
    return ReadOpened(file, text, maxBytes);
}

namespace {

// Writes a temporary file beside path and renames it to path, over an old file only
// when `replace` is set.
DWORD WriteThroughTemporary(const std::string& path, const void* data, size_t size, bool replace) {
    const std::string temporary =
        path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId());
    DWORD error = ERROR_SUCCESS;
    {
        qv::FileHandle file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return GetLastError();
        const auto* bytes = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (error == ERROR_SUCCESS && done < size) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(file.get(), bytes + done, chunk, &written, nullptr) || written != chunk)
                error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            done += written;
        }
        if (error == ERROR_SUCCESS && !FlushFileBuffers(file.get())) error = GetLastError();
        if (!file.close() && error == ERROR_SUCCESS) error = GetLastError();
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (error == ERROR_SUCCESS && !MoveFileExA(temporary.c_str(), path.c_str(), flags))
        error = GetLastError();
    if (error != ERROR_SUCCESS) DeleteFileA(temporary.c_str());
    return error;
}

}  // namespace

DWORD WriteFileReplacing(const std::string& path, const void* data, size_t size) {
    return WriteThroughTemporary(path, data, size, true);
}

DWORD WriteNewFile(const std::string& path, const void* data, size_t size) {
    return WriteThroughTemporary(path, data, size, false);
}
