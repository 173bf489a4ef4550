#include "engine/repair/quarantine/WholeDelete.h"

#include <windows.h>

#include <vector>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "engine/repair/quarantine/QuarantinePlace.h"

namespace qv::engine {

namespace {

// One entry of the tree, held open for its deletion.
struct HeldEntry {
    FileHandle handle;
    std::wstring path;
    DWORD attributes = 0;
    std::size_t depth = 0;
};

// Opens one entry for deletion, nobody else sharing it; a link is opened as the link. A
// folder is opened to be listed through the same handle.
DWORD OpenForDeletion(const std::wstring& path, FileHandle& handle) {
    const DWORD seen = GetFileAttributesW(ExtendedPath(path).c_str());
    if (seen == INVALID_FILE_ATTRIBUTES) return GetLastError();
    const bool folder = (seen & FILE_ATTRIBUTE_DIRECTORY) && !(seen & FILE_ATTRIBUTE_REPARSE_POINT);
    const DWORD access =
        DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (folder ? FILE_LIST_DIRECTORY : 0);
    handle.reset(CreateFileW(ExtendedPath(path).c_str(), access, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return handle ? ERROR_SUCCESS : GetLastError();
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Takes the entry at path and, for a folder that is no link, everything below it.
// ERROR_SUCCESS, or why an entry could not be taken.
DWORD TakeTree(const std::wstring& path, std::size_t depth, std::vector<HeldEntry>& held) {
    if (held.size() >= kMaxWholeDeleteEntries) return ERROR_TOO_MANY_OPEN_FILES;
    HeldEntry entry;
    entry.path = path;
    entry.depth = depth;
    if (const DWORD error = OpenForDeletion(path, entry.handle)) return error;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(entry.handle.get(), FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    // The kind it was opened as must be the kind it is (a link is told by its path's
    // attributes: not every system shows it on the handle).
    const DWORD seen = GetFileAttributesW(ExtendedPath(path).c_str());
    if (seen == INVALID_FILE_ATTRIBUTES || ((seen ^ basic.FileAttributes) & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_SHARING_VIOLATION;
    entry.attributes = basic.FileAttributes | (seen & FILE_ATTRIBUTE_REPARSE_POINT);
    held.push_back(std::move(entry));
    const DWORD attributes = held.back().attributes;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_SUCCESS;

    // The folder's entries, listed through the handle that holds it.
    std::vector<unsigned char> buffer(64 * 1024);
    std::vector<std::wstring> names;
    for (;;) {
        HANDLE folder = held.back().handle.get();
        if (!GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(),
                                          static_cast<DWORD>(buffer.size()))) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_FILES) break;
            return error;
        }
        for (std::size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(name);
            if (names.size() > kMaxWholeDeleteEntries) return ERROR_TOO_MANY_OPEN_FILES;
            if (entry->NextEntryOffset == 0) break;
            offset += entry->NextEntryOffset;
        }
    }
    for (const std::wstring& name : names)
        if (const DWORD error = TakeTree(path + L"\\" + name, depth + 1, held)) return error;
    return ERROR_SUCCESS;
}

// Deletes one held entry through its handle (read-only cleared first) and closes it.
bool DeleteHeld(HeldEntry& entry) {
    if (entry.attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (entry.attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) basic.FileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry.handle.get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const bool marked =
        SetFileInformationByHandle(entry.handle.get(), FileDispositionInfo, &disposition, sizeof disposition);
    entry.handle.reset();
    return marked;
}

}  // namespace

WholeDeleteResult DeleteWhole(const std::wstring& path, CLogFile* log) {
    const std::string shown = AnsiFromWide(path);
    std::vector<HeldEntry> held;
    if (const DWORD error = TakeTree(path, 0, held)) {
        held.clear();  // closes every handle: nothing was changed
        if (IsMissing(error) && GetFileAttributesW(ExtendedPath(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
            IsMissing(GetLastError())) {
            LogMessage(log, "\tCouldn't find %s to delete.", shown.c_str());
            return WholeDeleteResult::kGone;
        }
        LogMessage(log, "\tNothing of %s was deleted: a part of it cannot be taken (error %lu).",
                   shown.c_str(), static_cast<unsigned long>(error));
        return WholeDeleteResult::kNothingRemoved;
    }
    // Links first: a link that cannot go stops the deletion before anything else goes.
    // Then files, in any order; then folders, the deepest first.
    bool removedAny = false;
    for (HeldEntry& entry : held) {
        if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        DeleteHeld(entry);
        if (GetFileAttributesW(ExtendedPath(entry.path).c_str()) != INVALID_FILE_ATTRIBUTES) {
            const std::string link = AnsiFromWide(entry.path);
            held.clear();  // `entry` goes with it
            LogMessage(log, "\tThe link %s cannot be removed; %s stays.", link.c_str(), shown.c_str());
            return removedAny ? WholeDeleteResult::kPartly : WholeDeleteResult::kNothingRemoved;
        }
        removedAny = true;
    }
    bool complete = true;
    for (HeldEntry& entry : held)
        if (entry.handle && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY))
            complete = DeleteHeld(entry) && complete;
    std::size_t deepest = 0;
    for (const HeldEntry& entry : held) deepest = entry.depth > deepest ? entry.depth : deepest;
    for (std::size_t depth = deepest + 1; depth-- > 0;)
        for (HeldEntry& entry : held)
            if (entry.handle && entry.depth == depth) complete = DeleteHeld(entry) && complete;
    const bool gone = GetFileAttributesW(ExtendedPath(path).c_str()) == INVALID_FILE_ATTRIBUTES;
    if (gone && complete) return WholeDeleteResult::kGone;
    LogMessage(log, "\t%s was deleted only in part.", shown.c_str());
    return gone ? WholeDeleteResult::kGone : WholeDeleteResult::kPartly;
}

}  // namespace qv::engine
