#include "app/pages/DisplayPath.h"

#include <windows.h>

#include <vector>

#include "common/AnsiText.h"

namespace qv::app {

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wstring(prefix).size(), prefix) == 0;
}

// "\\?\C:\x" and "\\?\UNC\server\share\x" without their prefix.
std::wstring WithoutPrefix(const std::wstring& path) {
    if (StartsWith(path, kLongUncPrefix)) return L"\\\\" + path.substr(std::wstring(kLongUncPrefix).size());
    if (StartsWith(path, kLongPrefix)) return path.substr(std::wstring(kLongPrefix).size());
    return path;
}

bool IsFullPath(const std::wstring& path) {
    const std::wstring plain = WithoutPrefix(path);
    if (plain.size() >= 3 && plain[1] == L':' && plain[2] == L'\\') {
        const wchar_t drive = plain[0];
        return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    }
    return plain.size() > 2 && plain[0] == L'\\' && plain[1] == L'\\';
}

// The long form of a path that exists; false when it does not.
bool LongForm(const std::wstring& path, std::wstring& longPath) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return false;
        if (length < buffer.size()) {
            longPath.assign(buffer.data(), length);
            return true;
        }
        buffer.resize(length + 1);
    }
    return false;
}

}  // namespace

std::wstring DisplayPath(const std::wstring& location) {
    if (!IsFullPath(location)) return location;
    // From the whole path back to its root: the first part that exists is
    // resolved, what follows it is kept as given.
    std::wstring::size_type end = location.size();
    while (true) {
        std::wstring resolved;
        const std::wstring head = location.substr(0, end);
        if (LongForm(head, resolved)) return WithoutPrefix(resolved + location.substr(end));
        const std::wstring::size_type slash = head.find_last_of(L'\\');
        if (slash == std::wstring::npos || slash < 3) break;
        end = slash;
    }
    return WithoutPrefix(location);
}

std::wstring DisplayPath(const std::string& location) {
    return DisplayPath(qv::WideFromAnsi(location));
}

std::wstring LastName(const std::wstring& path) {
    const std::wstring::size_type slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace qv::app
