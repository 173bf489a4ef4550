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

DWORD FromStatus(NTSTATUS status) {
    return NT_SUCCESS(status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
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
    const size_t root = PathRootLength(path);
    for (size_t slash = path.find(L'\\', root); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        const DWORD attributes = GetFileAttributesW(ExtendedPath(path.substr(0, slash)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
    }
    return true;
}

// The path with each of its names as the folder lists it: a short name gives the
// long name it stands for (under Wine a Linux name that does not open is reached by
// its short name, and the final path names it by its long one). Empty when a name is
// not found.
std::wstring ListedNames(const std::wstring& path) {
    const size_t root = PathRootLength(path);
    if (root == 0) return std::wstring();
    std::wstring listed = path.substr(0, root), walked = listed;
    size_t at = root;
    while (at < path.size()) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring name = path.substr(at, end - at);
        if (walked.size() > root) walked += L'\\';
        walked += name;
        WIN32_FIND_DATAW found;
        if (name.empty() || !walk::FindEntry(ExtendedPath(walked), found)) return std::wstring();
        if (listed.size() > root) listed += L'\\';
        listed += found.cFileName;
        at = end + 1;
    }
    return listed;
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
    if (dos.empty() && PathRootLength(path) == 3) dos = PathOnDrive(handle, path.substr(0, 3));
    if (!dos.empty() && SameNameNoCase(dos, path)) return true;
    // Some systems give the final path with the trailing dots and blanks of its names
    // dropped; that path is taken only when no folder on the way is a reparse point.
    if (!dos.empty() && dos != path && SameNameNoCase(dos, PlainNames(path)) && NoReparsePointOnTheWay(path))
        return true;
    // A path through short names leads there when its names, as listed, are the final path.
    if (!dos.empty() && NoReparsePointOnTheWay(path) && SameNameNoCase(dos, ListedNames(path))) return true;
    const size_t root = PathRootLength(path);
    if (root == 0 || root >= path.size()) return false;
    FileHandle rootHandle(CreateFileW(path.substr(0, root).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!rootHandle) return false;
    std::wstring rootNt = FinalPath(rootHandle.get(), VOLUME_NAME_NT);
    while (!rootNt.empty() && rootNt.back() == L'\\') rootNt.pop_back();
    const std::wstring actual = FinalPath(handle, VOLUME_NAME_NT);
    return !rootNt.empty() && !actual.empty() && SameNameNoCase(actual, rootNt + L"\\" + path.substr(root));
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
