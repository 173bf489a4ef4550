#include "engine/repair/quarantine/FileMove.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/AnsiText.h"
#include "common/FileWalk.h"
#include "common/Handle.h"
#include "common/MD5Checksum.h"

namespace qv::engine {

namespace {

constexpr wchar_t kPartialSuffix[] = L".qv-partial";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsDevicePath(const std::string& path) {
    for (const char* prefix : {"\\\\?\\", "\\\\.\\", "//?/", "//./", "\\??\\"})
        if (StartsWith(path, prefix)) return true;
    return false;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

DWORD FromStatus(NTSTATUS status) {
    return NT_SUCCESS(status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
}

// The length of the root of an absolute path: "C:\" or "\\server\share\"; 0 otherwise.
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
        const size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos || server == 2) return 0;
        const size_t share = path.find(L'\\', server + 1);
        if (share == server + 1) return 0;
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return 0;
}

std::wstring FinalPath(HANDLE handle, DWORD flags) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), flags);
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return std::wstring();
}

// "\\?\C:\x" as "C:\x", "\\?\UNC\server\share\x" as "\\server\share\x".
std::wstring DosForm(std::wstring path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

// The path with the trailing dots and blanks of each of its names dropped.
std::wstring PlainNames(const std::wstring& path) {
    std::wstring plain;
    for (wchar_t c : path) {
        if (c == L'\\')
            while (!plain.empty() && (plain.back() == L'.' || plain.back() == L' ')) plain.pop_back();
        plain += c;
    }
    while (!plain.empty() && (plain.back() == L'.' || plain.back() == L' ')) plain.pop_back();
    return plain;
}

// True when none of the folders path passes through below its root is a reparse point.
bool NoReparsePointOnTheWay(const std::wstring& path) {
    const size_t root = RootLength(path);
    for (size_t slash = path.find(L'\\', root); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        const DWORD attributes = GetFileAttributesW(ExtendedPath(path.substr(0, slash)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
    }
    return true;
}

// The open object's path as "X:\\dir\\name" from its name on its volume, when it lies on
// the volume of the drive root ("X:\\"); empty otherwise. Some systems give no final
// path past MAX_PATH characters, but this name at any length.
std::wstring PathOnDrive(HANDLE handle, const std::wstring& root) {
    FileHandle rootHandle(CreateFileW(root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION object = {}, volume = {};
    if (!rootHandle || !GetFileInformationByHandle(handle, &object) ||
        !GetFileInformationByHandle(rootHandle.get(), &volume) ||
        object.dwVolumeSerialNumber != volume.dwVolumeSerialNumber)
        return std::wstring();
    std::vector<BYTE> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size())) ||
        info->FileNameLength < sizeof(wchar_t) || info->FileName[0] != L'\\')
        return std::wstring();
    return root.substr(0, 2) + std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// True when the open object is what path names, reached without a link or junction on
// the way: its final path is the path itself, or, for a drive that is another folder
// in disguise (subst, mapped and mounted drives), the drive's own final path followed
// by the rest of the path.
bool LeadsStraightTo(HANDLE handle, const std::wstring& path) {
    std::wstring dos = DosForm(FinalPath(handle, VOLUME_NAME_DOS));
    if (dos.empty() && RootLength(path) == 3) dos = PathOnDrive(handle, path.substr(0, 3));
    if (!dos.empty() && EqualsNoCase(dos, path)) return true;
    // Some systems give the final path with the trailing dots and blanks of its names
    // dropped; that path is taken only when no folder on the way is a reparse point.
    if (!dos.empty() && dos != path && EqualsNoCase(dos, PlainNames(path)) && NoReparsePointOnTheWay(path))
        return true;
    const size_t root = RootLength(path);
    if (root == 0 || root >= path.size()) return false;
    FileHandle rootHandle(CreateFileW(path.substr(0, root).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!rootHandle) return false;
    std::wstring rootNt = FinalPath(rootHandle.get(), VOLUME_NAME_NT);
    while (!rootNt.empty() && rootNt.back() == L'\\') rootNt.pop_back();
    const std::wstring actual = FinalPath(handle, VOLUME_NAME_NT);
    return !rootNt.empty() && !actual.empty() && EqualsNoCase(actual, rootNt + L"\\" + path.substr(root));
}

// Opens path as it stands (its extended form, so that no name of it is changed and any
// length is reached), a reparse point at its end as itself, and refuses what is a
// reparse point or was reached through one.
DWORD OpenStraight(const std::wstring& wide, DWORD access, FileHandle& handle, FILE_ATTRIBUTE_TAG_INFO& tag) {
    FileHandle opened(CreateFileW(
        ExtendedPath(wide).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened) return GetLastError();
    if (!GetFileInformationByHandleEx(opened.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return GetLastError();
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !LeadsStraightTo(opened.get(), wide))
        return kErrorReparsePoint;
    handle = std::move(opened);
    return ERROR_SUCCESS;
}

DWORD RenameByHandle(HANDLE object, HANDLE folder, const std::wstring& name) {
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK io = {};
    return FromStatus(
        NtSetInformationFile(object, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation));
}

// Opens (disposition FILE_OPEN) or creates (FILE_CREATE, never over an existing one)
// the file of that name in folder.
DWORD OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                   ULONG disposition, FileHandle& file) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE opened = nullptr;
    const NTSTATUS status =
        NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                     disposition, FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (!NT_SUCCESS(status)) return FromStatus(status);
    file.reset(opened);
    return ERROR_SUCCESS;
}

// A new file of that name in folder (never one that exists), opened for writing.
DWORD CreateFileInFolder(HANDLE folder, const std::wstring& name, FileHandle& file) {
    return OpenInFolder(folder, name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_CREATE, file);
}

DWORD WriteAll(HANDLE file, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, kCopyBlockLength));
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, chunk, &written, nullptr)) return GetLastError();
        if (written != chunk) return ERROR_DISK_FULL;
        done += written;
    }
    return FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

DWORD SetAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) ? ERROR_SUCCESS
                                                                                 : GetLastError();
}

// Marks an open file for deletion (it goes when its last handle closes); a read-only
// file loses that attribute first and gets it back when the deletion is refused.
DWORD DeleteByHandle(HANDLE file, DWORD attributes) {
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    if (readOnly) {
        const DWORD error = SetAttributes(file, attributes & ~FILE_ATTRIBUTE_READONLY);
        if (error != ERROR_SUCCESS) return error;
    }
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (readOnly) SetAttributes(file, attributes);
    return error;
}

DWORD ReadAt(HANDLE file, uint64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) ? ERROR_SUCCESS : GetLastError();
}

// The digest of a file's whole content, read through its handle.
DWORD DigestOf(HANDLE file, std::string& digest) {
    DWORD error = ReadAt(file, 0);
    if (error != ERROR_SUCCESS) return error;
    CMD5Checksum md5;
    std::vector<char> block(kCopyBlockLength);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, nullptr))
            return GetLastError();
        if (read == 0) break;
        md5.Update(block.data(), read);
    }
    digest = md5.Final();
    return ERROR_SUCCESS;
}

// Copies the source's content into copy and checks the copy: its size, and up to
// kVerifiedCopyLength its content read back.
DWORD CopyContent(const MoveSource& source, HANDLE copy, const CopyBlockHook& hook) {
    DWORD error = ReadAt(source.handle.get(), 0);
    if (error != ERROR_SUCCESS) return error;
    CMD5Checksum md5;
    std::vector<char> block(kCopyBlockLength);
    uint64_t done = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source.handle.get(), block.data(), static_cast<DWORD>(block.size()), &read, nullptr))
            return GetLastError();
        if (read == 0) break;
        md5.Update(block.data(), read);
        if (hook && !hook(done, read)) return ERROR_DISK_FULL;
        DWORD written = 0;
        if (!WriteFile(copy, block.data(), read, &written, nullptr)) return GetLastError();
        if (written != read) return ERROR_DISK_FULL;
        done += read;
    }
    if (!FlushFileBuffers(copy)) return GetLastError();
    LARGE_INTEGER copied;
    if (!GetFileSizeEx(copy, &copied)) return GetLastError();
    // The source changed while it was copied, or the copy is not what was written.
    if (done != source.size || static_cast<uint64_t>(copied.QuadPart) != done) return ERROR_CRC;
    if (done <= kVerifiedCopyLength) {
        std::string digest;
        error = DigestOf(copy, digest);
        if (error != ERROR_SUCCESS) return error;
        if (digest != md5.Final()) return ERROR_CRC;
    }
    return ERROR_SUCCESS;
}

DWORD CopyAcrossVolumes(MoveSource& source, HANDLE folder, const std::wstring& name,
                        const CopyBlockHook& hook) {
    FileHandle copy;
    DWORD error = CreateFileInFolder(folder, name + kPartialSuffix, copy);
    if (error != ERROR_SUCCESS) return error;
    error = CopyContent(source, copy.get(), hook);
    FILE_BASIC_INFO basic = {};
    if (error == ERROR_SUCCESS &&
        (!GetFileInformationByHandleEx(source.handle.get(), FileBasicInfo, &basic, sizeof basic) ||
         !SetFileInformationByHandle(copy.get(), FileBasicInfo, &basic, sizeof basic)))
        error = GetLastError();
    if (error == ERROR_SUCCESS) error = RenameByHandle(copy.get(), folder, name);
    if (error == ERROR_SUCCESS) {
        error = DeleteByHandle(source.handle.get(), source.attributes);
        if (error == ERROR_SUCCESS) {
            source.handle.reset();  // the source goes now
            return ERROR_SUCCESS;
        }
    }
    // The copy (under either name) goes again; the source stays as it was.
    DeleteByHandle(copy.get(), basic.FileAttributes);
    return error;
}

}  // namespace

bool NormaliseQuarantinePath(const std::string& path, std::string& normalised, std::string& why) {
    if (path.empty()) {
        why = "no path was given";
        return false;
    }
    if (IsDevicePath(path)) {
        why = "device paths are not followed";
        return false;
    }
    const std::wstring wide = WideFromAnsi(path);
    std::vector<wchar_t> buffer(MAX_PATH * 2);
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) {
        why = "the path is longer than the engine reaches";
        return false;
    }
    std::wstring full(buffer.data(), length);
    length = GetLongPathNameW(full.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length > 0 && length < buffer.size()) full.assign(buffer.data(), length);
    const size_t root = RootLength(full);
    while (full.size() > root && root > 0 && full.back() == L'\\') full.pop_back();
    if (root == 0 || IsDevicePath(AnsiFromWide(full))) {
        why = "the path names no place on a drive or share";
        return false;
    }
    std::string ansi;
    if (!AnsiFromWideExact(full, ansi)) {
        why = "its long name has characters the 8-bit text cannot carry";
        return false;
    }
    if (IsTooLongPath(ansi)) {
        why = "the path is longer than the engine reaches";
        return false;
    }
    normalised = std::move(ansi);
    return true;
}

bool IsNormalisedPath(const std::string& path) {
    std::string normalised, why;
    return RootLength(WideFromAnsi(path)) > 0 && NormaliseQuarantinePath(path, normalised, why) &&
           normalised == path;
}

namespace {

// The characters no name holds (beside the control characters).
constexpr wchar_t kNotInNames[] = L"<>:\"/\\|?*";

// The names of a full path below its root ("C:\a\b" gives a and b).
std::vector<std::wstring> NamesOf(const std::wstring& path) {
    std::vector<std::wstring> names;
    size_t at = RootLength(path);
    while (at < path.size()) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (!path.empty() && path.back() == L'\\' && path.size() > RootLength(path)) names.emplace_back();
    return names;
}

bool IsDriveRooted(const std::wstring& path) {
    return RootLength(path) == 3;
}

// The entry a name finds in an existing folder (its long and short names); false when
// there is none.
bool FindEntry(const std::wstring& path, WIN32_FIND_DATAW& found) {
    return walk::FindEntry(ExtendedPath(path), found);
}

// The path with the long name of each of its names that exists (a short name, or a
// name in another letter case, is found by the search); the names past the first that
// does not exist stay as they are.
std::wstring ExpandLongNames(const std::wstring& path) {
    const size_t root = RootLength(path);
    std::wstring expanded = path.substr(0, root);
    bool exists = true;
    for (const std::wstring& name : NamesOf(path)) {
        if (expanded.size() > root) expanded += L'\\';
        WIN32_FIND_DATAW found;
        if (exists && name.find_first_of(L"*?") == std::wstring::npos && FindEntry(expanded + name, found) &&
            (EqualsNoCase(found.cFileName, name) || EqualsNoCase(found.cAlternateFileName, name))) {
            expanded += found.cFileName;
        } else {
            exists = false;
            expanded += name;
        }
    }
    return expanded;
}

// A short name as the file system makes one: up to eight characters, a "~", and up
// to three after a dot, none of them a blank or a character a short name cannot hold.
bool IsShortNameText(const std::string& name) {
    const size_t dot = name.find('.');
    const size_t base = dot == std::string::npos ? name.size() : dot;
    const size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (base == 0 || base > 8 || extension > 3 || (dot != std::string::npos && extension == 0) ||
        name.find('~') == std::string::npos || name.find('.', base + 1) != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
    return true;
}

// The name the record keeps for a full long path, built name by name as the scan
// builds its items: each name as it is when the 8-bit text carries it and the path so
// far stays below MAX_PATH (the whole in the "\\?\" form from a name the plain form
// loses on), else its short name; empty when a name has neither.
std::string ReachingName(const std::wstring& path) {
    const size_t root = RootLength(path);
    std::string text;
    if (!AnsiFromWideExact(path.substr(0, root), text)) return std::string();
    std::wstring folder = path.substr(0, root);
    bool extended = false;
    for (const std::wstring& name : NamesOf(path)) {
        const std::string separator = folder.size() > root ? "\\" : "";
        std::string part, candidate;
        if (AnsiFromWideExact(name, part)) {
            candidate = text + separator + part;
            if (!extended && walk::PlainFormLoses(name))
                candidate = IsDriveRooted(path) ? "\\\\?\\" + candidate : std::string();
            if (IsTooLongPath(candidate)) candidate.clear();
        }
        if (candidate.empty()) {
            WIN32_FIND_DATAW found;
            if (!FindEntry(folder + (folder.size() > root ? L"\\" : L"") + name, found) ||
                !found.cAlternateFileName[0] || !AnsiFromWideExact(found.cAlternateFileName, part) ||
                !IsShortNameText(part) || IsTooLongPath(text + separator + part))
                return std::string();
            candidate = text + separator + part;
        }
        extended = extended || candidate.compare(0, 4, "\\\\?\\") == 0;
        text = std::move(candidate);
        if (folder.size() > root) folder += L'\\';
        folder += name;
    }
    return text;
}

}  // namespace

std::wstring ExtendedPath(const std::wstring& path) {
    if (IsDriveRooted(path)) return L"\\\\?\\" + path;
    if (RootLength(path) > 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

bool IsNormalisedWidePath(const std::wstring& path) {
    const size_t root = RootLength(path);
    if (root == 0 || path.size() > 32000) return false;
    std::vector<std::wstring> names = NamesOf(path);
    if (names.empty()) return false;
    if (!IsDriveRooted(path)) {
        // The server and share are names too ("\\.\" and "\\?\" are none).
        const size_t server = path.find(L'\\', 2);
        names.push_back(path.substr(2, server - 2));
        names.push_back(path.substr(server + 1, root - server - 2));
    }
    for (const std::wstring& name : names) {
        if (name.empty() || name == L"." || name == L".." ||
            name.find_first_of(kNotInNames) != std::wstring::npos)
            return false;
        for (wchar_t c : name)
            if (c < L' ') return false;
    }
    return true;
}

bool IsLocationOf(const std::string& location, const std::wstring& path) {
    if (!IsNormalisedWidePath(path)) return false;
    std::wstring wide = WideFromAnsi(location);
    if (wide.compare(0, 4, L"\\\\?\\") == 0) {
        if (!IsDriveRooted(path)) return false;
        wide.erase(0, 4);
    }
    if (wide == path) return true;
    const size_t root = RootLength(path);
    if (RootLength(wide) != root || !EqualsNoCase(wide.substr(0, root), path.substr(0, root))) return false;
    const std::vector<std::wstring> given = NamesOf(wide), names = NamesOf(path);
    if (given.size() != names.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string part;
        if (given[i] != names[i] && !(AnsiFromWideExact(given[i], part) && IsShortNameText(part)))
            return false;
    }
    return true;
}

bool ResolveQuarantinePlace(const std::string& given, QuarantinePlace& place, std::string& why) {
    if (given.empty()) {
        why = "no path was given";
        return false;
    }
    const bool extended = StartsWith(given, "\\\\?\\");
    std::wstring full;
    if (extended) {
        // Only the form the scan reports: a full, normalised path on a drive.
        full = WideFromAnsi(given.substr(4));
        if (!IsDriveRooted(full) || !IsNormalisedWidePath(full)) {
            why = "device paths are not followed";
            return false;
        }
    } else {
        if (IsDevicePath(given)) {
            why = "device paths are not followed";
            return false;
        }
        std::vector<wchar_t> buffer(MAX_PATH);
        const DWORD length = GetFullPathNameW(WideFromAnsi(given).c_str(), MAX_PATH, buffer.data(), nullptr);
        if (length >= MAX_PATH) {
            why = "the path is longer than the engine reaches";
            return false;
        }
        full.assign(buffer.data(), length);
        const size_t root = RootLength(full);
        while (full.size() > root && root > 0 && full.back() == L'\\') full.pop_back();
        if (root == 0 || IsDevicePath(AnsiFromWide(full))) {
            why = "the path names no place on a drive or share";
            return false;
        }
    }
    if (IsTooLongPath(given)) {
        why = "the path is longer than the engine reaches";
        return false;
    }
    full = ExpandLongNames(full);
    if (!IsNormalisedWidePath(full)) {
        why = "the path names no file or folder of its own";
        return false;
    }
    bool lost = false;
    for (const std::wstring& name : NamesOf(full)) lost = lost || walk::PlainFormLoses(name);
    if (extended && !lost) {
        // The plain form of the same text reaches it: that is its name.
        why = "device paths are not followed";
        return false;
    }
    std::string location = ReachingName(full);
    if (location.empty()) {
        why = "no 8-bit name below MAX_PATH reaches it";
        return false;
    }
    place.path = std::move(full);
    place.location = std::move(location);
    return true;
}

bool SplitPlacePath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    const size_t root = RootLength(path);
    const size_t slash = path.rfind(L'\\');
    if (root == 0 || slash == std::wstring::npos || slash + 1 >= path.size() || slash + 1 < root)
        return false;
    folder = path.substr(0, slash + 1 == root ? root : slash);
    name = path.substr(slash + 1);
    return true;
}

bool CreateFolderPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(ExtendedPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::wstring parent, name;
    if (!SplitPlacePath(path, parent, name) || !CreateFolderPath(parent)) return false;
    if (CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) return true;
    const DWORD made = GetFileAttributesW(ExtendedPath(path).c_str());
    return made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD OpenMoveSource(const std::string& path, MoveSource& source) {
    return OpenMoveSource(WideFromAnsi(path), source);
}

DWORD OpenMoveSource(const std::wstring& path, MoveSource& source) {
    FileHandle handle;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    bool readable = true;
    DWORD error =
        OpenStraight(path, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, handle, tag);
    if (error == ERROR_ACCESS_DENIED) {
        // Enough to rename it, not to copy it to another volume.
        readable = false;
        error = OpenStraight(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, handle, tag);
    }
    if (error != ERROR_SUCCESS) return error;
    LARGE_INTEGER size = {};
    const bool directory = tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!directory && !GetFileSizeEx(handle.get(), &size)) return GetLastError();
    source.handle = std::move(handle);
    source.path = path;
    source.directory = directory;
    source.readable = readable && !directory;
    source.attributes = tag.FileAttributes;
    source.size = static_cast<uint64_t>(size.QuadPart);
    return ERROR_SUCCESS;
}

DWORD OpenTargetFolder(const std::string& path, FileHandle& folder) {
    return OpenTargetFolder(WideFromAnsi(path), folder);
}

DWORD OpenTargetFolder(const std::wstring& path, FileHandle& folder) {
    FileHandle handle;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    const DWORD error = OpenStraight(
        path, FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
        handle, tag);
    if (error != ERROR_SUCCESS) return error;
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    folder = std::move(handle);
    return ERROR_SUCCESS;
}

DWORD MoveOpenObject(MoveSource& source, HANDLE folder, const std::wstring& name, const CopyBlockHook& hook) {
    const DWORD error = RenameByHandle(source.handle.get(), folder, name);
    if (error != ERROR_NOT_SAME_DEVICE) return error;
    if (source.directory) return ERROR_NOT_SAME_DEVICE;
    if (!source.readable) return ERROR_ACCESS_DENIED;
    return CopyAcrossVolumes(source, folder, name, hook);
}

DWORD WriteNewFileIn(HANDLE folder, const std::wstring& name, const std::string& text) {
    FileHandle file;
    DWORD error = CreateFileInFolder(folder, name, file);
    if (error != ERROR_SUCCESS) return error;
    error = WriteAll(file.get(), text);
    if (error != ERROR_SUCCESS) DeleteByHandle(file.get(), 0);
    return error;
}

DWORD WriteWholeFileIn(HANDLE folder, const std::wstring& name, const std::string& text) {
    FileHandle file;
    DWORD error = CreateFileInFolder(folder, name + kPartialSuffix, file);
    if (error != ERROR_SUCCESS) return error;
    error = WriteAll(file.get(), text);
    if (error == ERROR_SUCCESS) error = RenameByHandle(file.get(), folder, name);
    if (error != ERROR_SUCCESS) DeleteByHandle(file.get(), 0);
    return error;
}

bool ExistsIn(HANDLE folder, const std::wstring& name) {
    FileHandle file;
    const DWORD error = OpenInFolder(folder, name, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, file);
    return error == ERROR_SUCCESS || !(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
}

DWORD DeleteFileIn(HANDLE folder, const std::wstring& name) {
    FileHandle file;
    DWORD error = OpenInFolder(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, file);
    if (error != ERROR_SUCCESS) return error;
    FILE_BASIC_INFO basic = {};
    GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic);
    return DeleteByHandle(file.get(), basic.FileAttributes);
}

}  // namespace qv::engine
