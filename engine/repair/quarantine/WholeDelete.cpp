#include "engine/repair/quarantine/WholeDelete.h"

#include <windows.h>

#include <vector>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "engine/repair/quarantine/QuarantinePlace.h"

namespace qv::engine {

namespace {

// One entry of the tree, held open for its deletion. Its path is its parent's path
// and its name: a deep tree keeps one name per entry, not one whole path.
struct HeldEntry {
    FileHandle handle;
    std::size_t parent = 0;  // the index of its folder among the held entries (none for the top)
    std::wstring name;       // for the top: its whole path
    DWORD attributes = 0;
};

constexpr std::size_t kTop = static_cast<std::size_t>(-1);

// The full path of a held entry.
std::wstring PathOf(const std::vector<HeldEntry>& held, std::size_t index) {
    std::vector<std::size_t> chain;
    for (std::size_t at = index; at != kTop; at = held[at].parent) chain.push_back(at);
    std::wstring path;
    for (std::size_t i = chain.size(); i-- > 0;) {
        if (i + 1 != chain.size()) path += L'\\';
        path += held[chain[i]].name;
    }
    return path;
}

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

// Takes one entry (its parent and name already in `entry`) and appends it to `held`.
DWORD TakeEntry(HeldEntry entry, std::vector<HeldEntry>& held) {
    held.push_back(std::move(entry));
    const std::wstring path = PathOf(held, held.size() - 1);
    HeldEntry& taken = held.back();
    if (const DWORD error = OpenForDeletion(path, taken.handle)) return error;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(taken.handle.get(), FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    // The kind it was opened as must be the kind it is (a link is told by its path's
    // attributes: not every system shows it on the handle).
    const DWORD seen = GetFileAttributesW(ExtendedPath(path).c_str());
    if (seen == INVALID_FILE_ATTRIBUTES || ((seen ^ basic.FileAttributes) & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_SHARING_VIOLATION;
    taken.attributes = basic.FileAttributes | (seen & FILE_ATTRIBUTE_REPARSE_POINT);
    return ERROR_SUCCESS;
}

// Appends the names in the held folder to `names`.
DWORD ListFolder(HANDLE folder, std::vector<unsigned char>& buffer, std::vector<std::wstring>& names) {
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(),
                                          static_cast<DWORD>(buffer.size()))) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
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
}

// Takes the entry at path and, for a folder that is no link, everything below it, one
// entry after the other (no call per level: a tree may be deeper than a stack). A
// folder is always held before what it holds. ERROR_SUCCESS, or why an entry could not
// be taken.
DWORD TakeTree(const std::wstring& path, std::vector<HeldEntry>& held) {
    std::vector<HeldEntry> pending;  // found, not yet taken; the last is taken next
    HeldEntry top;
    top.parent = kTop;
    top.name = path;
    pending.push_back(std::move(top));
    std::vector<unsigned char> buffer(64 * 1024);
    std::vector<std::wstring> names;
    while (!pending.empty()) {
        if (held.size() >= kMaxWholeDeleteEntries) return ERROR_TOO_MANY_OPEN_FILES;
        HeldEntry next = std::move(pending.back());
        pending.pop_back();
        if (const DWORD error = TakeEntry(std::move(next), held)) return error;
        const DWORD attributes = held.back().attributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        // The folder's entries, listed through the handle that holds it.
        names.clear();
        if (const DWORD error = ListFolder(held.back().handle.get(), buffer, names)) return error;
        if (pending.size() + names.size() > kMaxWholeDeleteEntries) return ERROR_TOO_MANY_OPEN_FILES;
        for (std::wstring& name : names) {
            HeldEntry child;
            child.parent = held.size() - 1;
            child.name = std::move(name);
            pending.push_back(std::move(child));
        }
    }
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
    if (const DWORD error = TakeTree(path, held)) {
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
        const std::wstring linkPath = PathOf(held, static_cast<std::size_t>(&entry - held.data()));
        DeleteHeld(entry);
        if (GetFileAttributesW(ExtendedPath(linkPath).c_str()) != INVALID_FILE_ATTRIBUTES) {
            const std::string link = AnsiFromWide(linkPath);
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
    // A folder was taken before everything in it: backwards, each goes after its content.
    for (std::size_t i = held.size(); i-- > 0;)
        if (held[i].handle) complete = DeleteHeld(held[i]) && complete;
    const bool gone = GetFileAttributesW(ExtendedPath(path).c_str()) == INVALID_FILE_ATTRIBUTES;
    if (gone && complete) return WholeDeleteResult::kGone;
    LogMessage(log, "\t%s was deleted only in part.", shown.c_str());
    return gone ? WholeDeleteResult::kGone : WholeDeleteResult::kPartly;
}

}  // namespace qv::engine
