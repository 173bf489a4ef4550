#include "engine/repair/quarantine/QuarantineStore.h"

#include <algorithm>

#include "common/AnsiText.h"
#include "common/FileIo.h"
#include "common/LogFile.h"
#include "engine/repair/quarantine/FileMove.h"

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

namespace {

std::wstring Name(const std::string& name) {
    return WideFromAnsi(name);
}

}  // namespace

bool QuarantineStore::OpenFolder() {
    if (folderHandle_) return true;
    // The folder as it is named in full (no "..", no forward slashes), so that opening it
    // can tell a path that leads straight to it from one that passes through a link.
    std::string full, why;
    if (folder_.empty() || !NormaliseQuarantinePath(folder_, full, why) || !CreateDirectoryPath(full)) {
        LogMessage(log_, "\tCouldn't create the quarantine folder %s", folder_.c_str());
        return false;
    }
    if (!NormaliseQuarantinePath(full, folder_, why)) return false;  // now with its long names
    const DWORD error = OpenTargetFolder(folder_, folderHandle_);
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't open the quarantine folder %s (error %lu)", folder_.c_str(),
                   static_cast<unsigned long>(error));
        return false;
    }
    return true;
}

DWORD QuarantineStore::ClaimNumber(int number, const std::string& recordText) {
    const HANDLE folder = folderHandle_.get();
    DWORD error = WriteNewFileIn(folder, Name(QuarantineRecordName(number)), recordText);
    if (error != ERROR_SUCCESS) return error;
    // An item or origin of this number is there without its record (an item kept
    // without one, or left by an earlier run): the number is not free after all.
    if (ExistsIn(folder, Name(QuarantineItemName(number))) ||
        ExistsIn(folder, Name(QuarantineOriginName(number)))) {
        DeleteFileIn(folder, Name(QuarantineRecordName(number)));
        return ERROR_FILE_EXISTS;
    }
    return ERROR_SUCCESS;
}

bool QuarantineStore::ClaimItem(QuarantineOrigin origin, bool withRecord, std::string& itemPath) {
    if (!OpenFolder()) return false;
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
    error = WriteNewFileIn(folderHandle_.get(), Name(QuarantineOriginName(number)),
                           FormatQuarantineOrigin(origin));
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't write the quarantine item's origin %s (error %lu)",
                   OriginPath(number).c_str(), static_cast<unsigned long>(error));
        DeleteFileIn(folderHandle_.get(), Name(QuarantineRecordName(number)));
        return false;
    }
    number_.store(number);
    dropRecordAfterItem_ = !withRecord;
    itemPath = ItemPath(number);
    return true;
}

bool QuarantineStore::WriteItem(const std::string& content) {
    const int number = number_.load();
    const DWORD error = folderHandle_
                            ? WriteWholeFileIn(folderHandle_.get(), Name(QuarantineItemName(number)), content)
                            : ERROR_INVALID_HANDLE;
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't write the quarantine item %s (error %lu)", ItemPath(number).c_str(),
                   static_cast<unsigned long>(error));
        return false;
    }
    if (dropRecordAfterItem_) DeleteFileIn(folderHandle_.get(), Name(QuarantineRecordName(number)));
    dropRecordAfterItem_ = false;
    return true;
}

bool QuarantineStore::StoreItem(const QuarantineOrigin& origin, bool withRecord, const std::string& content,
                                std::string& itemPath) {
    std::string claimed;
    if (!ClaimItem(origin, withRecord, claimed)) return false;
    if (!WriteItem(content)) {
        DiscardCurrentItem();
        return false;
    }
    itemPath = claimed;
    return true;
}

void QuarantineStore::DiscardCurrentItem() {
    dropRecordAfterItem_ = false;
    if (!folderHandle_) return;
    const int number = number_.load();
    for (const std::string& name :
         {QuarantineItemName(number), QuarantineOriginName(number), QuarantineRecordName(number)})
        DeleteFileIn(folderHandle_.get(), Name(name));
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
