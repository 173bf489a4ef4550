#include "service/LibraryPath.h"

#include <cctype>

namespace qv::service {

namespace {

// A full path on a drive: a letter, a colon and a separator; no stream name.
bool IsDrivePath(const std::string& path) {
    return path.size() > 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/') && path.find(':', 2) == std::string::npos;
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length == 0 || length >= sizeof full ? std::string() : std::string(full);
}

// The long form of an existing path; empty when it does not exist.
std::string LongPath(const std::string& path) {
    char longer[MAX_PATH * 2];
    const DWORD length = GetLongPathNameA(path.c_str(), longer, sizeof longer);
    return length == 0 || length >= sizeof longer ? std::string() : std::string(longer);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

DWORD ResolveTrustedLibrary(const std::string& path, std::initializer_list<const std::string*> folders,
                            std::string& canonical) {
    if (!IsDrivePath(path)) return ERROR_BAD_PATHNAME;
    const std::string full = FullPath(path);
    if (!IsDrivePath(full) || full.back() == '\\') return ERROR_BAD_PATHNAME;
    const std::string folder = CanonicalFolder(FolderOf(full));
    bool trusted = false;
    for (const std::string* candidate : folders)
        trusted = trusted || (!folder.empty() && !candidate->empty() &&
                              lstrcmpiA(folder.c_str(), candidate->c_str()) == 0);
    if (!trusted) return ERROR_ACCESS_DENIED;
    const std::string file = LongPath(full);
    const DWORD attributes = file.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_MOD_NOT_FOUND;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    canonical = folder + file.substr(file.find_last_of('\\'));
    return ERROR_SUCCESS;
}

std::string CanonicalFolder(const std::string& folder) {
    std::string full = LongPath(FullPath(folder));
    while (full.size() > 3 && full.back() == '\\') full.pop_back();
    return full;
}

const std::string& ServiceFolder() {
    static const std::string folder = [] {
        char path[MAX_PATH * 2];
        const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
        if (length == 0 || length >= sizeof path) return std::string();
        return CanonicalFolder(FolderOf(path));
    }();
    return folder;
}

const std::string& SystemFolder() {
    static const std::string folder = [] {
        char path[MAX_PATH * 2];
        const UINT length = GetSystemDirectoryA(path, sizeof path);
        if (length == 0 || length >= sizeof path) return std::string();
        return CanonicalFolder(path);
    }();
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
