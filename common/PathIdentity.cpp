#include "common/PathIdentity.h"

#include <vector>

namespace qv {

namespace {

// Calls a W function that fills a buffer and answers the length it wrote (or the size
// it needs), growing the buffer up to the longest path the system knows.
template <class Fill>
std::wstring Filled(Fill fill) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = fill(buffer.data(), DWORD(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() >= 32768) return {};
        buffer.resize(length > buffer.size() ? length + 1 : buffer.size() * 2);
    }
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

}  // namespace

std::wstring CanonicalPath(const std::wstring& path) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return {};
    const std::wstring full = Filled(
        [&](wchar_t* buffer, DWORD size) { return GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
    if (full.empty()) return {};
    std::wstring longer =
        Filled([&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(full.c_str(), buffer, size); });
    while (longer.size() > 3 && longer.back() == L'\\') longer.pop_back();
    return longer;
}

bool SamePathText(const std::wstring& a, const std::wstring& b) {
    if (a.empty() || b.empty()) return false;
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool IdentityOf(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index_high = information.nFileIndexHigh;
    identity.index_low = information.nFileIndexLow;
    return true;
}

FileHandle OpenForIdentity(const std::wstring& path) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return FileHandle();
    return FileHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool IdentityOfPath(const std::wstring& path, FileIdentity& identity) {
    const FileHandle file = OpenForIdentity(path);
    return file && IdentityOf(file.get(), identity);
}

std::wstring ReachedPath(HANDLE file) {
    std::wstring reached = Filled([&](wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    // "\\?\C:\..." becomes "C:\..."; a share ("\\?\UNC\...") stays as it is.
    if (reached.compare(0, 4, L"\\\\?\\") == 0 && reached.size() > 6 && reached[5] == L':')
        reached.erase(0, 4);
    return reached;
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
    FileIdentity x, y;
    return IdentityOfPath(a, x) && IdentityOfPath(b, y) && x == y;
}

std::wstring FolderOfPath(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring NameOfPath(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsPlainDrivePath(const std::wstring& path) {
    if (path.size() < 4) return false;
    const wchar_t drive = path[0];
    if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z')) || path[1] != L':' ||
        !IsSeparator(path[2]))
        return false;
    std::size_t start = 3;
    for (std::size_t i = 3; i <= path.size(); ++i) {
        if (i < path.size()) {
            const wchar_t c = path[i];
            if (c < 32 || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
                c == L'|')
                return false;
            if (!IsSeparator(c)) continue;
        }
        const std::wstring part = path.substr(start, i - start);
        if (!part.empty() && part != L"." && part != L".." && (part.back() == L'.' || part.back() == L' '))
            return false;
        start = i + 1;
    }
    return true;
}

std::wstring OwnProgramPath() {
    return Filled([](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); });
}

}  // namespace qv
