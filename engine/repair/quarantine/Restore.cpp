#include "engine/repair/quarantine/Restore.h"

#include "common/LogFile.h"
#include "common/StringUtil.h"
#include "engine/repair/quarantine/QuarantineSystem.h"

namespace qv::engine {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

QuarantineRestorer::QuarantineRestorer(std::string quarantineFolder, FireFoxCookieFiles& cookies,
                                       CLogFile* log)
    : folder_(std::move(quarantineFolder)), cookies_(cookies), log_(log) {
    while (!folder_.empty() && folder_.back() == '\\') folder_.pop_back();
}

bool QuarantineRestorer::ReadItemRecord(const std::string& itemPath, QuarantineRecord& record) const {
    if (folder_.empty() || itemPath.find('/') != std::string::npos) return false;
    // The item's package must lie directly in the quarantine folder: compare the full,
    // long forms, so ".." or short names cannot lead out of it.
    const std::string item = ComparablePath(itemPath);
    const std::string package = FolderOf(item);
    if (package.empty() || !EqualsNoCase(FolderOf(package), ComparablePath(folder_))) return false;
    int number = 0;
    if (!ParseQuarantineItemName(NameOf(item), number)) return false;
    std::string text;
    QuarantineRecord parsed;
    if (!ReadSmallFile(package + "\\" + QuarantineRecordName(number), text) ||
        !ParseQuarantineRecord(text, parsed) || parsed.number != number)
        return false;
    record = parsed;
    return true;
}

bool QuarantineRestorer::CheckRecord(const std::string& type, const std::string& itemPath,
                                     const std::string& location, QuarantineRecord& record) const {
    if (!ReadItemRecord(itemPath, record) || !EqualsNoCase(record.type, type) ||
        !EqualsNoCase(record.location, location)) {
        LogMessage(log_, "\tRefused to restore %s to %s: not an item of the quarantine with that record.",
                   itemPath.c_str(), location.c_str());
        return false;
    }
    return true;
}

bool QuarantineRestorer::Restore(const std::string& type, const std::string& itemPath,
                                 const std::string& location) {
    const bool file = EqualsNoCase(type, kRecordFile);
    const bool folder = EqualsNoCase(type, kRecordFolder);
    const bool cookie = EqualsNoCase(type, kRecordCookie);
    const bool fireFox = EqualsNoCase(type, kRecordFireFoxCookie);
    if (!file && !folder && !cookie && !fireFox) return true;

    QuarantineRecord record;
    if (!CheckRecord(type, itemPath, location, record)) return false;
    if (fireFox) return RestoreFireFoxCookie(cookies_, itemPath, record.location);

    // The item must be what its type says: a folder for "folder", a file otherwise.
    const DWORD attributes = GetFileAttributesA(itemPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder)
        return false;
    if (!cookie) {
        const std::string parent = FolderOf(record.location);
        if (parent.empty() || !CreateDirectoryPath(parent)) return false;
    }
    if (!MoveFileA(itemPath.c_str(), record.location.c_str())) {
        LogMessage(log_, "\tCouldn't move %s back to %s (error %lu)", itemPath.c_str(),
                   record.location.c_str(), static_cast<unsigned long>(GetLastError()));
        return false;
    }
    return true;
}

bool QuarantineRestorer::RestoreLine(const std::string& itemPath, const std::string& filePath,
                                     const std::string& lineIndex, const std::string& line) {
    LogMessage(log_, "%s", filePath.c_str());
    LogMessage(log_, "%s", lineIndex.c_str());
    LogMessage(log_, "%s", line.c_str());
    QuarantineRecord record;
    int index = 0;
    if (!CheckRecord(kRecordLineInFile, itemPath, filePath, record) || !ParseDecimal(lineIndex, index) ||
        index != record.lineIndex || line != record.lineText) {
        if (record.type == kRecordLineInFile)
            LogMessage(log_, "\tRefused to restore %s: the line does not match its record.",
                       itemPath.c_str());
        return false;
    }

    TextFileLines lines;
    if (ReadTextLines(record.location, lines) == TextRead::Failed) {
        LogMessage(log_, "\tCouldn't read %s completely; the line stays in the quarantine.",
                   filePath.c_str());
        return false;
    }
    // A replaced line goes back in place of its replacement: at its index when the
    // replacement is still there, else at the first line that equals it.
    std::string content, removed, replacement;
    bool replaced = false;
    if (ReadSmallFile(itemPath, content)) ParseLineItem(content, removed, replaced, replacement);
    long at = -1;
    if (replaced && removed == record.lineText) {
        if (static_cast<size_t>(index) < lines.Count() &&
            lines.Line(static_cast<size_t>(index)) == replacement)
            at = index;
        else
            at = lines.FindNoCase(replacement);
    }
    if (at >= 0)
        lines.Replace(static_cast<size_t>(at), record.lineText);
    else
        lines.Insert(static_cast<size_t>(index), record.lineText);

    const DWORD error = WriteTextLines(record.location, lines);
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't write %s (error %lu); the line stays in the quarantine.",
                   filePath.c_str(), static_cast<unsigned long>(error));
        return false;
    }
    return true;
}

}  // namespace qv::engine
