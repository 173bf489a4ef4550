// Whole-file reads and writes for text and binary files. Reads are bounded by a size the
// caller names; a write replaces the file through a temporary file in the same folder
// that is renamed over the old one, so the old file is never deleted first and a failed
// write leaves it as it was. Results are Win32 error codes (ERROR_SUCCESS on success).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file into bytes. ERROR_FILE_TOO_LARGE when it holds more than maxBytes,
// ERROR_NOT_ENOUGH_MEMORY when its bytes cannot be held; bytes is only changed on success.
DWORD ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, size_t maxBytes);

// The same through an open file, read from its current position.
DWORD ReadHandleBytes(HANDLE file, std::vector<uint8_t>& bytes, size_t maxBytes);

// The same for a text read as it stands (no line-end translation).
DWORD ReadTextFile(const std::string& path, std::string& text, size_t maxBytes);

// The same through an open file, read from its current position.
DWORD ReadHandleText(HANDLE file, std::string& text, size_t maxBytes);

// Writes size bytes to a temporary file beside path, flushes it and renames it over path.
// Side effects: creates or replaces path; on failure the temporary file is removed and
// path is left as it was.
DWORD WriteFileReplacing(const std::string& path, const void* data, size_t size);

// The same for a file that must not exist yet: ERROR_ALREADY_EXISTS (or
// ERROR_FILE_EXISTS) when it does, which is then left as it was.
DWORD WriteNewFile(const std::string& path, const void* data, size_t size);

inline DWORD WriteTextFile(const std::string& path, const std::string& text) {
    return WriteFileReplacing(path, text.data(), text.size());
}
