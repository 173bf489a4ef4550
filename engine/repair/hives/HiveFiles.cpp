#include "engine/repair/hives/HiveFiles.h"

namespace qv::engine {

namespace {

constexpr DWORD kProtectingAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// ERROR_SUCCESS when the file has none of the protecting attributes afterwards or does
// not exist (ERROR_FILE_NOT_FOUND).
DWORD ClearAttributes(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
    if (!(attributes & kProtectingAttributes)) return ERROR_SUCCESS;
    if (!SetFileAttributesA(path.c_str(), attributes & ~kProtectingAttributes)) return GetLastError();
    return ERROR_SUCCESS;
}

}  // namespace

DWORD RemoveFileClearingAttributes(const std::string& path) {
    DWORD error = ClearAttributes(path);
    if (error == ERROR_SUCCESS && !DeleteFileA(path.c_str())) error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

bool CopyFileReplacing(const std::string& target, const std::string& source) {
    const DWORD error = ClearAttributes(target);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return false;
    return CopyFileA(source.c_str(), target.c_str(), FALSE) != FALSE;
}

bool MoveFileReplacing(const std::string& target, const std::string& source) {
    if (RemoveFileClearingAttributes(target) != ERROR_SUCCESS) return false;
    SetLastError(ERROR_SUCCESS);
    return MoveFileA(source.c_str(), target.c_str()) != FALSE;
}

bool GetRegularFileSize(const std::string& path, ULONGLONG& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

}  // namespace qv::engine
