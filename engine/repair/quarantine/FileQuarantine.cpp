#include "engine/repair/quarantine/FileQuarantine.h"

#include <shellapi.h>

#include <vector>

#include "common/LogFile.h"
#include "common/StringUtil.h"

namespace qv::engine {

namespace {

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text after the last dot of the file name; empty when the name has none.
std::string ExtensionOf(const std::string& path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool QuarantineFolder(QuarantineStore& store, const std::string& path) {
    CLogFile* log = store.Log();
    std::string itemPath;
    if (!store.NextItemPath(itemPath)) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    LogMessage(log, "\tDirectory item: Path: %s", path.c_str());
    if (!PathExists(path)) return true;
    if (!store.WriteRecord(MakeQuarantineRecord(kRecordFolder, path))) {
        SetFileAttributesA(path.c_str(), attributes);
        return false;
    }
    if (!MoveFileA(path.c_str(), itemPath.c_str())) {
        if (!PathExists(path)) {  // gone since it was looked at: nothing to keep
            store.DiscardCurrentItem();
            return true;
        }
        LogMessage(log, "\t Failed to remove Directory item: Path: %s", path.c_str());
        SetFileAttributesA(path.c_str(), attributes);
        return false;
    }
    SetFileAttributesA(itemPath.c_str(), attributes);
    return true;
}

}  // namespace

bool QuarantineFileItem(QuarantineStore& store, IQuarantineSystem& system, FileItemKind kind,
                        const std::string& path) {
    CLogFile* log = store.Log();
    if (!PathExists(path)) {
        LogMessage(log, "\tCouldn't find %s to quarantine.", path.c_str());
        return true;
    }
    if (IsDirectoryPath(path)) return QuarantineFolder(store, path);

    const std::string extension = ExtensionOf(path);
    if (EqualsNoCase(extension, "exe"))
        system.EndProcessesOfImage(path);
    else if (EqualsNoCase(extension, "dll"))
        system.UnregisterLibrary(path);

    std::string itemPath;
    if (!store.NextItemPath(itemPath)) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!PathExists(path)) return true;
    const bool cookie = kind == FileItemKind::Cookie;
    if (!store.WriteRecord(MakeQuarantineRecord(cookie ? kRecordCookie : kRecordFile, path))) {
        SetFileAttributesA(path.c_str(), attributes);
        return false;
    }

    bool movedAtOnce = true;
    if (MoveFileA(path.c_str(), itemPath.c_str())) {
        SetFileAttributesA(itemPath.c_str(), attributes);
    } else if (!PathExists(path)) {  // gone since it was looked at: nothing to keep
        store.DiscardCurrentItem();
        return true;
    } else {
        movedAtOnce = false;
        if (system.DriverConnected()) {
            if (store.WriteItem(kDriverPlaceholder)) system.DriverQuarantineFile(path, itemPath);
        } else if (!MoveFileExA(path.c_str(), itemPath.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT)) {
            LogMessage(log, "\t Failed to queue %s for the restart (error %lu)", path.c_str(),
                       static_cast<unsigned long>(GetLastError()));
        }
    }
    LogMessage(log, cookie ? "\tCookie item: Path: %s" : "\tFile item: Path: %s", path.c_str());
    return movedAtOnce;
}

bool DeleteQuarantinePath(const std::string& path, CLogFile* log) {
    if (path.empty() || path.find_first_of("*?") != std::string::npos) {
        LogMessage(log, "\tRefused to delete %s: not a single path.", path.c_str());
        return false;
    }
    // The source list: one path, ended by two NULs.
    std::vector<char> from(path.begin(), path.end());
    from.push_back('\0');
    from.push_back('\0');
    SHFILEOPSTRUCTA operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.data();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

bool QuarantineLineInFile(QuarantineStore& store, const std::string& path, const std::string& searchValue,
                          const std::string& replaceValue, int deleteFlag) {
    CLogFile* log = store.Log();
    TextFileLines lines;
    if (ReadTextLines(path, lines) != TextRead::Complete) {
        LogMessage(log, "\t Couldn't read %s completely; it is left as it is.", path.c_str());
        return false;
    }
    const long index = lines.FindNoCase(searchValue);
    if (index < 0) return false;
    const std::string line = lines.Line(static_cast<size_t>(index));
    const bool replaced = !replaceValue.empty();

    std::string itemPath;
    if (!store.NextItemPath(itemPath)) return false;
    if (!store.WriteItem(FormatLineItem(line, replaced, replaceValue))) return false;
    QuarantineRecord record = MakeQuarantineRecord(kRecordLineInFile, path);
    record.lineIndex = static_cast<int>(index);
    record.lineText = line;
    if (deleteFlag == 0 && !store.WriteRecord(record)) {
        store.DiscardCurrentItem();
        return false;
    }

    if (replaced)
        lines.Replace(static_cast<size_t>(index), replaceValue);
    else
        lines.Remove(static_cast<size_t>(index));
    if (!(replaced && replaceValue == line)) {
        const DWORD error = WriteTextLines(path, lines);
        if (error != ERROR_SUCCESS) {
            LogMessage(log, "\t Couldn't rewrite %s (error %lu); its line stays.", path.c_str(),
                       static_cast<unsigned long>(error));
            store.DiscardCurrentItem();
            return false;
        }
    }
    LogMessage(log, "\t Line In File item: Path: %s SearchValue %s", path.c_str(), searchValue.c_str());
    return true;
}

}  // namespace qv::engine
