#include "service/ServiceData.h"

#include <aclapi.h>
#include <sddl.h>

#include <cctype>
#include <cstring>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/PathIdentity.h"
#include "service/LibraryPath.h"

namespace qv::service {

namespace {

// Owner Administrators; SYSTEM and Administrators in full, nobody else at all (the
// records name every user's quarantined paths: a program asks the service); nothing
// inherited from above, and what is made inside inherits this.
constexpr char kDataSecurity[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// The backups hold the machine's hives (the SAM and SECURITY ones too): SYSTEM and
// Administrators only.
constexpr char kBackupSecurity[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// The backup list: an empty marker per complete backup, named by the time it began.
// The machine's users may read and list it (the program offers these for restore),
// not change it.
constexpr char kBackupListSecurity[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() >= MAX_PATH) return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"/\\|?*", c)) return false;
    // A name ending in a dot or a blank names another file than it says.
    return name.back() != '.' && name.back() != ' ';
}

bool MakeFolder(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

const std::string& ServiceDataFolder() {
    static const std::string folder = [] {
        const std::string& service = ServiceFolder();
        if (service.empty()) return std::string();
        const std::string data = service + "\\Data";
        MakeFolder(data);
        const std::string canonical = CanonicalFolder(data);
        return canonical.empty() ? data : canonical;
    }();
    return folder;
}

std::string ServiceQuarantineFolder() {
    return ServiceDataFolder().empty() ? std::string() : ServiceDataFolder() + "\\Quarantine";
}

std::string ServiceBackupFolder() {
    return ServiceDataFolder().empty() ? std::string() : ServiceDataFolder() + "\\Full Backups";
}

std::string ServiceBackupListFolder() {
    return ServiceDataFolder().empty() ? std::string() : ServiceDataFolder() + "\\Registry Backups";
}

const char* ServiceBackupListSecurity() {
    return kBackupListSecurity;
}

const char* ServiceDataSecurity() {
    return kDataSecurity;
}

const char* ServiceBackupSecurity() {
    return kBackupSecurity;
}

namespace {

// Gives the folder the owner and protected access list of `security`; whatever was set
// on it before (by anyone) is replaced, and what is inside inherits it.
void Secure(const std::string& folder, const char* security) {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(security, SDDL_REVISION_1, descriptor.Receive(),
                                                              nullptr))
        return;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) && present &&
        GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted)) {
        char* path = const_cast<char*>(folder.c_str());
        if (SetNamedSecurityInfoA(
                path, SE_FILE_OBJECT,
                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                owner, nullptr, dacl, nullptr) != ERROR_SUCCESS)
            SetNamedSecurityInfoA(path, SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, nullptr);
    }
}

}  // namespace

bool PrepareServiceData() {
    const std::string& data = ServiceDataFolder();
    if (data.empty() || !MakeFolder(data)) return false;
    Secure(data, kDataSecurity);
    if (!MakeFolder(ServiceQuarantineFolder()) || !MakeFolder(ServiceBackupFolder()) ||
        !MakeFolder(ServiceBackupListFolder()))
        return false;
    // Each folder again, not only by inheritance from the data folder: one made before
    // (by an earlier version, with its own list) keeps entries of its own otherwise.
    Secure(ServiceQuarantineFolder(), kDataSecurity);
    Secure(ServiceBackupFolder(), kBackupSecurity);
    Secure(ServiceBackupListFolder(), kBackupListSecurity);
    return true;
}

bool WriteServiceBackupEntry(const std::string& name) {
    if (!IsPlainName(name) || ServiceBackupListFolder().empty() || !MakeFolder(ServiceBackupListFolder()))
        return false;
    // A new file only: an entry is never written over (nor through a link left there).
    const FileHandle file(CreateFileA((ServiceBackupListFolder() + "\\" + name).c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

bool ServiceBackupEntryExists(const std::string& name) {
    return !ServiceBackupListFolder().empty() &&
           GetFileAttributesA((ServiceBackupListFolder() + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

std::string PackageOwnersFolder() {
    return ServiceDataFolder().empty() ? std::string() : ServiceDataFolder() + "\\Quarantine Owners";
}

// The owner of a package whose owner's file exists but cannot be read: no user's SID.
constexpr char kUnknownOwner[] = "?";

std::string PackageOwnerFile(const std::string& name) {
    return IsPlainName(name) && !PackageOwnersFolder().empty() ? PackageOwnersFolder() + "\\" + name
                                                               : std::string();
}

}  // namespace

std::string PackageOwner(const std::string& name) {
    const std::string path = PackageOwnerFile(name);
    if (path.empty()) return std::string();
    const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? std::string()
                                                                              : std::string(kUnknownOwner);
    }
    // An owner's file that exists names an owner, even one that cannot be read now (its
    // owner's session writes it) or was left empty: never none.
    char text[256];
    DWORD read = 0;
    if (!ReadFile(file.get(), text, sizeof text, &read, nullptr) || read == 0)
        return std::string(kUnknownOwner);
    return std::string(text, read);
}

bool ClaimPackage(const std::string& name, const std::string& user) {
    const std::string path = PackageOwnerFile(name);
    if (path.empty() || user.empty() || user.size() > 200 || !MakeFolder(PackageOwnersFolder())) return false;
    {
        // A new file only: an owner is never written over.
        const FileHandle file(
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file &&
            (!WriteFile(file.get(), user.data(), static_cast<DWORD>(user.size()), &written, nullptr) ||
             written != user.size())) {
            DeleteFileA(path.c_str());
            return false;
        }
    }
    return PackageOwner(name) == user;
}

void ForgetPackageOwner(const std::string& name) {
    const std::string path = PackageOwnerFile(name);
    if (!path.empty()) DeleteFileA(path.c_str());
}

DWORD ResolveStateFolder(const std::string& path, const std::string& parent, std::string& canonical) {
    if (parent.empty()) return ERROR_ACCESS_DENIED;
    if (path.size() < 4 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        (path[2] != '\\' && path[2] != '/'))
        return ERROR_BAD_PATHNAME;
    std::wstring wide;
    if (!WideFromAnsiExact(path, wide)) return ERROR_BAD_PATHNAME;
    wchar_t full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 2, full, nullptr);
    std::string resolved;
    if (length == 0 || length >= MAX_PATH * 2 || !AnsiFromWideExact(std::wstring(full, length), resolved))
        return ERROR_BAD_PATHNAME;
    while (resolved.size() > 3 && resolved.back() == '\\') resolved.pop_back();
    const std::size_t slash = resolved.find_last_of('\\');
    if (slash == std::string::npos) return ERROR_BAD_PATHNAME;
    const std::string name = resolved.substr(slash + 1);
    // The name as given (GetFullPathName drops trailing dots and blanks).
    std::string given = path;
    while (!given.empty() && (given.back() == '\\' || given.back() == '/')) given.pop_back();
    const std::size_t givenSlash = given.find_last_of("\\/");
    if (!IsPlainName(name) || given.substr(givenSlash + 1) != name) return ERROR_BAD_PATHNAME;
    const std::string folder = CanonicalFolder(resolved.substr(0, slash));
    std::wstring folder_path, parent_path;
    if (folder.empty() || !WideFromAnsiExact(folder, folder_path) ||
        !WideFromAnsiExact(parent, parent_path) || !SamePathText(folder_path, parent_path))
        return ERROR_ACCESS_DENIED;
    // A folder that exists goes by its own name as the volume keeps it: another letter
    // case or a short (8.3) name of it is the same folder, and so is its entry in a list.
    std::string own = name;
    std::wstring wide_path;
    if (WideFromAnsiExact(parent + "\\" + name, wide_path)) {
        WIN32_FIND_DATAW found{};
        const FindHandle search(FindFirstFileW(wide_path.c_str(), &found));
        if (search) {
            std::string found_name;
            if (!AnsiFromWideExact(found.cFileName, found_name) || !IsPlainName(found_name))
                return ERROR_BAD_PATHNAME;
            own = found_name;
        }
    }
    canonical = parent + "\\" + own;
    return ERROR_SUCCESS;
}

}  // namespace qv::service
