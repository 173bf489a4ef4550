// Scratch folders for tests: removes a tree that a test made, read-only files
// included, without following links or junctions out of it. It works on the wide
// \\?\ form, so names the 8-bit functions cannot reach (a trailing dot, a path over
// MAX_PATH, characters outside the code page) go too.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/FileWalk.h"
#include "common/Handle.h"

namespace qv::testing {

// Removes one entry that holds nothing more (a file, an emptied folder, a link).
inline void RemoveEntryW(const std::wstring& path, DWORD attributes) {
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
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 1) return;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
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

// A junction (or, where the system refuses it, a directory symbolic link) at `link`
// pointing at the folder `target` (both full paths, without the \\?\ prefix); true
// when the entry now is a folder and a reparse point. Some systems make neither
// (Wine's stubs answer success and make nothing): the caller skips what needs one.
inline bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
    const auto isLink = [&] {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && isLink();
}

inline bool MakeFolderLink(const std::string& link, const std::string& target) {
    return MakeFolderLink(std::wstring(link.begin(), link.end()), std::wstring(target.begin(), target.end()));
}

}  // namespace qv::testing
