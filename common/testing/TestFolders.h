// Scratch folders for tests: removes a tree that a test made, read-only files
// included, without following links or junctions out of it, and makes the folder
// links that tests of "a link is never entered" need (MakeFolderLink, the one way to
// make one, here and under Wine). It works on the wide \\?\ form, so names the 8-bit
// functions cannot reach (a trailing dot, a path over MAX_PATH, characters outside the
// code page) go too.
#pragma once

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/AnsiText.h"
#include "common/FileWalk.h"
#include "common/Handle.h"

namespace qv::testing {

// The machine's own name (its Linux path) of an existing Windows path under Wine;
// empty on Windows. Under Wine a folder link is a symbolic link of the machine's own:
// Wine follows it as Windows follows a junction and reports it as a reparse point, but
// its RemoveDirectory removes what the link leads to, never the link itself.
inline std::string HostPath(const std::wstring& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName) return std::string();
    // Wine hands the name out from the process heap, for the caller to free.
    const std::unique_ptr<char, void (*)(char*)> name(
        unixName(path.c_str()), [](char* text) { HeapFree(GetProcessHeap(), 0, text); });
    return name ? std::string(name.get()) : std::string();
}

// The final path of what `path` opens (links followed); empty when it opens nothing.
inline std::wstring FinalPathOf(const std::wstring& path) {
    const qv::FileHandle handle(CreateFileW(path.c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::wstring();
    std::vector<wchar_t> final(MAX_PATH * 4);
    const DWORD length = GetFinalPathNameByHandleW(handle.get(), final.data(),
                                                   static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    if (length == 0 || length >= final.size()) return std::wstring();
    return std::wstring(final.data(), length);
}

// True when `link` is an entry of its own that leads to `target`'s folder.
inline bool LeadsTo(const std::wstring& link, const std::wstring& target) {
    const std::wstring reached = FinalPathOf(link), folder = FinalPathOf(target);
    return !reached.empty() &&
           CompareStringOrdinal(reached.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Runs a program of the machine itself under Wine (a Linux program) that changes the
// folder `watched`, and waits until `done()` holds, at most `timeoutMs`. Wine gives a
// Windows program neither a wait for a Linux program nor its exit code, so the wait is
// for the effect: each change of the folder the system reports is a moment to look.
template <typename Condition>
bool RunHostProgram(const std::string& program, const std::string& arguments, const std::wstring& watched,
                    Condition done, DWORD timeoutMs = 30000) {
    const qv::ChangeNotification changes(FindFirstChangeNotificationW(
        watched.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME));
    if (!changes) return false;
    std::string commandLine = program + " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    const qv::ProcessHandles started(process);  // not waited for (see above)
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline ||
            WaitForSingleObject(changes.get(), static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0)
            return done();
        FindNextChangeNotification(changes.get());
    }
    return true;
}

// Removes a folder link (an entry the system reports as a reparse point), never what it
// leads to; nothing else. Under Wine the machine's own rm removes it.
inline void RemoveFolderLink(const std::wstring& link) {
    const auto listed = [&] {
        WIN32_FIND_DATAW found;
        return static_cast<bool>(qv::FindHandle(FindFirstFileW(link.c_str(), &found)));
    };
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    if (!listed()) return;
    const std::size_t slash = link.rfind(L'\\');
    const std::wstring parent = slash == std::wstring::npos ? std::wstring() : link.substr(0, slash);
    const std::string hostParent = parent.empty() ? std::string() : HostPath(parent);
    if (hostParent.empty()) {
        if (!RemoveDirectoryW(link.c_str())) DeleteFileW(link.c_str());
        return;
    }
    std::string name;
    for (wchar_t c : link.substr(slash + 1)) {
        if (c >= 0x80 || c == L'"' || c == L'\\' || c == L'$' || c == L'`') return;  // plain names only
        name += static_cast<char>(c);
    }
    RunHostProgram("Z:\\bin\\rm", "-f \"" + hostParent + "/" + name + "\"", parent,
                   [&] { return !listed(); });
}

inline void RemoveFolderLink(const std::string& link) {
    RemoveFolderLink(std::wstring(link.begin(), link.end()));
}

// Removes one entry that holds nothing more (a file, an emptied folder, a link).
inline void RemoveEntryW(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveFolderLink(path);
        return;
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
}

inline void RemoveTreeW(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        qv::walk::WalkTree(
            qv::walk::WalkFolder{path, std::string(), std::string()},
            [](const qv::walk::WalkEntry&) { return qv::walk::WalkVisitor::Step::Enter; },
            [](const qv::walk::WalkEntry& entry) { RemoveEntryW(entry.path, entry.attributes); });
    RemoveEntryW(path, attributes);
}

inline void RemoveTree(const std::string& path) {
    std::wstring wide = qv::WideFromAnsi(path.c_str());
    if (wide.empty()) return;
    if (wide.compare(0, 4, L"\\\\?\\") != 0) {
        wchar_t full[MAX_PATH];
        const DWORD written = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
        if (written == 0 || written >= MAX_PATH) return;
        wide = full;
        wide = wide.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC\\" + wide.substr(2) : L"\\\\?\\" + wide;
    }
    while (wide.size() > 7 && wide.back() == L'\\') wide.pop_back();
    RemoveTreeW(wide);
}

// The first bytes (up to 4 KiB) of the file an 8-bit name opens; "<none>" when it
// opens nothing: a check that a reported name reaches the file it should.
inline std::string ReadByName(const std::string& name) {
    qv::FileHandle file(
        CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "<none>";
    char buffer[4096];
    DWORD read = 0;
    ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr);
    return std::string(buffer, read);
}

// The whole content of the file at an exact wide path (the \\?\ form reaches any
// name); "<none>" when it opens nothing.
inline std::string ReadExact(const std::wstring& path) {
    qv::FileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "<none>";
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

// The one way a test makes a folder link: an entry `link` that leads to the folder
// `target` (both full paths, without the \\?\ prefix) and that the system reports as a
// reparse point, as links and junctions are. A junction where the system makes one,
// else a directory symbolic link; under Wine, whose calls for both answer success and
// make nothing, a symbolic link made by the machine's own ln, which Wine follows as
// Windows follows a junction. False when none could be made: the test fails, it is
// not passed over.
inline bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
    const auto isLink = [&] {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) && LeadsTo(link, target);
    };
    if (CreateDirectoryW(link.c_str(), nullptr)) {
        qv::FileHandle handle(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
        if (handle) {
            const std::wstring substitute = L"\\??\\" + target;
            std::wstring names = substitute;
            names += L'\0';
            names += target;
            names += L'\0';
            const WORD substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
            const WORD printLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
            std::vector<unsigned char> buffer(16 + names.size() * sizeof(wchar_t));
            const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
            const WORD header[6] = {static_cast<WORD>(buffer.size() - 8),
                                    0,
                                    0,
                                    substituteLength,
                                    static_cast<WORD>(substituteLength + sizeof(wchar_t)),
                                    printLength};
            std::memcpy(buffer.data(), &tag, 4);
            std::memcpy(buffer.data() + 4, header, sizeof(header));
            std::memcpy(buffer.data() + 16, names.data(), names.size() * sizeof(wchar_t));
            DWORD returned = 0;
            DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                            static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
            handle.reset();
        }
        if (isLink()) return true;
        RemoveDirectoryW(link.c_str());
    }
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && isLink())
        return true;
    RemoveDirectoryW(link.c_str());
    const std::size_t slash = link.rfind(L'\\');
    if (slash == std::wstring::npos) return false;
    const std::wstring parent = link.substr(0, slash);
    const std::string hostParent = HostPath(parent), hostTarget = HostPath(target);
    if (hostParent.empty() || hostTarget.empty()) return false;
    std::string name;
    for (wchar_t c : link.substr(slash + 1)) {
        if (c >= 0x80 || c == L'"' || c == L'\\' || c == L'$' || c == L'`') return false;  // plain names only
        name += static_cast<char>(c);
    }
    return RunHostProgram("Z:\\bin\\ln", "-s \"" + hostTarget + "\" \"" + hostParent + "/" + name + "\"",
                          parent, isLink);
}

inline bool MakeFolderLink(const std::string& link, const std::string& target) {
    return MakeFolderLink(std::wstring(link.begin(), link.end()), std::wstring(target.begin(), target.end()));
}

// A folder link removed (not what it leads to) when it goes out of scope.
class ScopedFolderLink {
  public:
    ScopedFolderLink(std::wstring link, const std::wstring& target) : link_(std::move(link)) {
        made_ = MakeFolderLink(link_, target);
    }
    ScopedFolderLink(const std::string& link, const std::string& target)
        : ScopedFolderLink(std::wstring(link.begin(), link.end()),
                           std::wstring(target.begin(), target.end())) {}
    ~ScopedFolderLink() { RemoveFolderLink(link_); }
    ScopedFolderLink(const ScopedFolderLink&) = delete;
    ScopedFolderLink& operator=(const ScopedFolderLink&) = delete;
    bool Made() const { return made_; }

  private:
    std::wstring link_;
    bool made_ = false;
};

// The folder of links to endless devices (/dev/zero, /dev/urandom) and of a pipe that
// the ctest fixture deep_scan_endless_files makes beside the test programs (no Windows
// call makes a link to a device under Wine); empty when it is missing.
inline std::string EndlessFilesFolder() {
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder = program;
    folder = folder.substr(0, folder.find_last_of('\\')) + "\\..\\endless-files";
    char full[MAX_PATH] = {};
    GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
    WIN32_FIND_DATAA entry;
    const qv::FindHandle find(FindFirstFileA((std::string(full) + "\\zero").c_str(), &entry));
    return find ? std::string(full) : std::string();
}

}  // namespace qv::testing
