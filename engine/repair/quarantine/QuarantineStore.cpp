#include "engine/repair/quarantine/QuarantineStore.h"

#include "common/FileIo.h"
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

bool QuarantineStore::NextItemPath(std::string& itemPath) {
    if (folder_.empty()) return false;
    int number = 0;
    const bool found = FindFreeQuarantineNumber(
        number_.load(), [this](int n) { return PathExists(ItemPath(n)) || PathExists(RecordPath(n)); },
        number);
    if (!found) {
        LogMessage(log_, "\tNo free item number in %s", folder_.c_str());
        return false;
    }
    if (!CreateDirectoryPath(folder_)) {
        LogMessage(log_, "\tCouldn't create the quarantine folder %s", folder_.c_str());
        return false;
    }
    number_.store(number);
    itemPath = ItemPath(number);
    return true;
}

bool QuarantineStore::WriteRecord(QuarantineRecord record) {
    record.number = number_.load();
    const std::string text = FormatQuarantineRecord(record);
    const DWORD error = WriteTextFile(RecordPath(record.number), text);
    if (error != ERROR_SUCCESS)
        LogMessage(log_, "\tCouldn't write the quarantine record %s (error %lu)",
                   RecordPath(record.number).c_str(), static_cast<unsigned long>(error));
    return error == ERROR_SUCCESS;
}

bool QuarantineStore::WriteItem(const std::string& content) {
    const std::string path = ItemPath(number_.load());
    const DWORD error = WriteTextFile(path, content);
    if (error != ERROR_SUCCESS)
        LogMessage(log_, "\tCouldn't write the quarantine item %s (error %lu)", path.c_str(),
                   static_cast<unsigned long>(error));
    return error == ERROR_SUCCESS;
}

void QuarantineStore::DiscardCurrentItem() {
    DeleteFileA(RecordPath(number_.load()).c_str());
    DeleteFileA(ItemPath(number_.load()).c_str());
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
    return WriteTextFile(path, lines.Serialize());
}

bool ReadSmallFile(const std::string& path, std::string& content) {
    return ReadTextFile(path, content, kMaxQuarantineRecordLength) == ERROR_SUCCESS;
}

}  // namespace qv::engine
