#include "service/LibraryPath.h"

#include <vector>

#include "common/AnsiText.h"
#include "common/PathIdentity.h"

namespace qv::service {

namespace {

// The 8-bit text that names exactly the wide path; empty when none does.
std::string ExactText(const std::wstring& path) {
    std::string text;
    return !path.empty() && AnsiFromWideExact(path, text) ? text : std::string();
}

std::wstring ExactPath(const std::string& text) {
    std::wstring path;
    return !text.empty() && WideFromAnsiExact(text, path) ? path : std::wstring();
}

std::wstring SystemFolderPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    const UINT length = GetSystemDirectoryW(buffer.data(), UINT(buffer.size()));
    return length == 0 || length >= buffer.size() ? std::wstring() : CanonicalPath({buffer.data(), length});
}

}  // namespace

DWORD ResolveTrustedLibrary(const std::string& path, std::initializer_list<const std::string*> folders,
                            std::string& canonical) {
    const std::wstring given = ExactPath(path);
    if (given.empty() || !IsPlainDrivePath(given)) return ERROR_BAD_PATHNAME;
    if (given.back() == L'\\' || given.back() == L'/') return ERROR_BAD_PATHNAME;
    // The full form drops "." and ".." parts; the name is the file's own part.
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetFullPathNameW(given.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return ERROR_BAD_PATHNAME;
    const std::wstring full(buffer.data(), length);
    const std::wstring name = NameOfPath(full);
    if (name.empty() || name == L"." || name == L"..") return ERROR_BAD_PATHNAME;
    const std::wstring folder = CanonicalPath(FolderOfPath(full));
    const std::wstring* trusted = nullptr;
    std::vector<std::wstring> candidates;
    candidates.reserve(folders.size());
    for (const std::string* candidate : folders) candidates.push_back(ExactPath(*candidate));
    for (const std::wstring& candidate : candidates)
        if (!trusted && SamePathText(folder, candidate)) trusted = &candidate;
    if (!trusted) return ERROR_ACCESS_DENIED;
    // The trusted folder's own path, never the one the client wrote.
    const std::wstring file = *trusted + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_MOD_NOT_FOUND;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    // A short name becomes the file's long one; it stays in the trusted folder.
    const std::wstring longer = CanonicalPath(file);
    if (!SamePathText(FolderOfPath(longer), *trusted)) return ERROR_ACCESS_DENIED;
    const std::string text = ExactText(*trusted + L"\\" + NameOfPath(longer));
    if (text.empty()) return ERROR_BAD_PATHNAME;
    canonical = text;
    return ERROR_SUCCESS;
}

Module LoadTrustedLibrary(const std::string& canonical) {
    const std::wstring path = ExactPath(canonical);
    if (path.empty() || !IsPlainDrivePath(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return Module();
    }
    // Held without write or delete sharing: nobody changes, renames or replaces the
    // file until the loader has mapped it.
    const FileHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return Module();
    return Module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

std::string CanonicalFolder(const std::string& folder) {
    const std::wstring wide = ExactPath(folder);
    return wide.empty() ? std::string() : ExactText(CanonicalPath(wide));
}

const std::wstring& ServiceFolderPath() {
    static const std::wstring folder = [] {
        const std::wstring program = OwnProgramPath();
        return program.empty() ? std::wstring() : CanonicalPath(FolderOfPath(program));
    }();
    return folder;
}

const std::string& ServiceFolder() {
    static const std::string folder = ExactText(ServiceFolderPath());
    return folder;
}

const std::string& SystemFolder() {
    static const std::string folder = ExactText(SystemFolderPath());
    return folder;
}

const std::string& DriverPackageFolder() {
    static const std::string folder =
        ServiceFolder().empty() ? std::string() : CanonicalFolder(ServiceFolder() + "\\FilterDrv");
    return folder;
}

DWORD ResolveTrustedCode(const std::string& path, std::string& canonical) {
    return ResolveTrustedLibrary(path, {&ServiceFolder(), &DriverPackageFolder(), &SystemFolder()},
                                 canonical);
}

}  // namespace qv::service
