#include "engine/repair/quarantine/QuarantineStore.h"

#include <algorithm>

#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/LogFile.h"

namespace qv::engine {

QuarantineStore::QuarantineStore(std::string packageFolder, std::atomic<int>& number, CLogFile* log)
    : folder_(std::move(packageFolder)), number_(number), log_(log) {
    while (!folder_.empty() && (folder_.back() == '\\' || folder_.back() == '/')) folder_.pop_back();
}

std::string QuarantineStore::ItemPath(int number) const {
    return folder_ + "\\" + QuarantineItemName(number);
}

std::string QuarantineStore::RecordPath(int number) const {
    return folder_ + "\\" + QuarantineRecordName(number);
}

std::string QuarantineStore::OriginPath(int number) const {
    return folder_ + "\\" + QuarantineOriginName(number);
}

DWORD QuarantineStore::ClaimNumber(int number, const std::string& recordText) {
    DWORD error = WriteNewFile(RecordPath(number), recordText);
    if (error != ERROR_SUCCESS) return error;
    // An item or origin of this number is there without its record (an item kept
    // without one, or left by an earlier run): the number is not free after all.
    if (PathExists(ItemPath(number)) || PathExists(OriginPath(number))) {
        DeleteFileA(RecordPath(number).c_str());
        return ERROR_FILE_EXISTS;
    }
    return ERROR_SUCCESS;
}

bool QuarantineStore::ClaimItem(QuarantineOrigin origin, bool withRecord, std::string& itemPath) {
    if (folder_.empty()) return false;
    if (!CreateDirectoryPath(folder_)) {
        LogMessage(log_, "\tCouldn't create the quarantine folder %s", folder_.c_str());
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    int number = 0;
    const bool found = FindFreeQuarantineNumber(
        number_.load(),
        [&](int n) {
            origin.record.number = n;
            error = ClaimNumber(n, withRecord ? FormatQuarantineRecord(origin.record) : std::string());
            // Stop at the first number claimed, and at any error but a taken number.
            return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        },
        number);
    if (!found || error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't claim an item number in %s (error %lu)", folder_.c_str(),
                   static_cast<unsigned long>(found ? error : ERROR_FILE_EXISTS));
        return false;
    }
    error = WriteNewFile(OriginPath(number), FormatQuarantineOrigin(origin));
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't write the quarantine item's origin %s (error %lu)", OriginPath(number).c_str(),
                   static_cast<unsigned long>(error));
        DeleteFileA(RecordPath(number).c_str());
        return false;
    }
    number_.store(number);
    dropRecordAfterItem_ = !withRecord;
    itemPath = ItemPath(number);
    return true;
}

bool QuarantineStore::WriteItem(const std::string& content) {
    const std::string path = ItemPath(number_.load());
    // Made under a name of its own and renamed into place, so an item file is always whole.
    const std::string partial = path + ".partial";
    DWORD error = WriteNewFile(partial, content);
    if (error == ERROR_SUCCESS && !MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileA(partial.c_str());
    }
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't write the quarantine item %s (error %lu)", path.c_str(),
                   static_cast<unsigned long>(error));
        return false;
    }
    if (dropRecordAfterItem_) DeleteFileA(RecordPath(number_.load()).c_str());
    dropRecordAfterItem_ = false;
    return true;
}

void QuarantineStore::DiscardCurrentItem() {
    const int number = number_.load();
    DeleteFileA(ItemPath(number).c_str());
    DeleteFileA(OriginPath(number).c_str());
    DeleteFileA(RecordPath(number).c_str());
    dropRecordAfterItem_ = false;
}

DWORD WriteNewFile(const std::string& path, const std::string& text) {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    size_t done = 0;
    while (error == ERROR_SUCCESS && done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file.get(), text.data() + done, chunk, &written, nullptr))
            error = GetLastError();
        else if (written != chunk)
            error = ERROR_DISK_FULL;
        done += written;
    }
    if (error == ERROR_SUCCESS && !FlushFileBuffers(file.get())) error = GetLastError();
    file.reset();
    if (error != ERROR_SUCCESS) DeleteFileA(path.c_str());
    return error;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectoryPath(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectoryPath(const std::string& path) {
    if (path.empty()) return false;
    if (PathExists(path)) return true;
    MakeDirectoryChain(path + "\\");
    return IsDirectoryPath(path);
}

TextRead ReadTextLines(const std::string& path, TextFileLines& lines) {
    std::string text;
    const DWORD error = ReadTextFile(path, text, kMaxQuarantineTextLength);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        lines = TextFileLines();
        return TextRead::Missing;
    }
    if (error != ERROR_SUCCESS) return TextRead::Failed;
    lines = TextFileLines::Parse(text);
    return TextRead::Complete;
}

DWORD WriteTextLines(const std::string& path, const TextFileLines& lines) {
    // A read-only file cannot be replaced: it loses that attribute for the moment, and
    // the new file (or the old, when the write failed) gets all of them back.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (existed && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const DWORD error = WriteTextFile(path, lines.Serialize());
    if (existed) SetFileAttributesA(path.c_str(), attributes);
    return error;
}

bool ReadSmallFile(const std::string& path, std::string& content) {
    return ReadTextFile(path, content, kMaxQuarantineRecordLength) == ERROR_SUCCESS;
}

}  // namespace qv::engine
