#include "engine/repair/quarantine/FileQuarantine.h"

#include <algorithm>
#include <vector>

#include "common/AnsiText.h"
#include "common/LogFile.h"
#include "common/StringUtil.h"
#include "engine/repair/quarantine/Restore.h"
#include "engine/repair/quarantine/WholeDelete.h"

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

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The size of a file found by its exact path (-1 for a folder or when it cannot be read).
long long SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(ExtendedPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

QuarantineOrigin MovedOrigin(const char* type, const QuarantinePlace& place, long long size) {
    QuarantineOrigin origin;
    origin.record = MakeQuarantineRecord(type, place.location);
    origin.widePath.assign(place.path.begin(), place.path.end());
    origin.size = size;
    return origin;
}

// An object that cannot be moved now: a file goes to the filter driver (over a
// placeholder item) or waits for the restart; a folder stays. The record stays.
void DeferMove(QuarantineStore& store, IQuarantineSystem& system, const QuarantinePlace& place,
               const std::string& itemPath, bool directory) {
    CLogFile* log = store.Log();
    const std::string& path = place.location;
    if (directory) {
        LogMessage(log, "\t Failed to remove Directory item: Path: %s", path.c_str());
    } else if (system.DriverConnected()) {
        if (store.WriteItem(kDriverPlaceholder)) system.DriverQuarantineFile(path, itemPath);
    } else if (!MoveFileExW(ExtendedPath(place.path).c_str(), WideFromAnsi(itemPath).c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LogMessage(log, "\t Failed to queue %s for the restart (error %lu)", path.c_str(),
                   static_cast<unsigned long>(GetLastError()));
    }
}

}  // namespace

bool QuarantineFileItem(QuarantineStore& store, IQuarantineSystem& system, FileItemKind kind,
                        const std::string& given) {
    CLogFile* log = store.Log();
    QuarantinePlace place;
    std::string why;
    if (!ResolveQuarantinePlace(given, place, why)) {
        LogMessage(log, "\tCan't quarantine %s: %s.", given.c_str(), why.c_str());
        return false;
    }
    // Logs, the record and the system's actions name it by the 8-bit name that reaches
    // it; the file functions take its exact path.
    const std::string& path = place.location;
    const DWORD attributes = GetFileAttributesW(ExtendedPath(place.path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (IsMissing(error)) {
            LogMessage(log, "\tCouldn't find %s to quarantine.", path.c_str());
            return true;
        }
        LogMessage(log, "\tCan't reach %s to quarantine (error %lu).", path.c_str(),
                   static_cast<unsigned long>(error));
        return false;
    }
    const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
    const char* type = directory ? kRecordFolder : kind == FileItemKind::Cookie ? kRecordCookie : kRecordFile;
    if (directory) {
        LogMessage(log, "\tDirectory item: Path: %s", path.c_str());
    } else {
        const std::string extension = ExtensionOf(path);
        if (EqualsNoCase(extension, "exe"))
            system.EndProcessesOfImage(path);
        else if (EqualsNoCase(extension, "dll"))
            system.UnregisterLibrary(path);
    }

    MoveSource source;
    const DWORD opened = OpenMoveSource(place.path, source);
    if (IsMissing(opened)) return true;  // gone since it was looked at: nothing to keep
    if (opened == kErrorReparsePoint) {
        LogMessage(log, "\tRefused to quarantine %s: it is a link, or the path to it passes through one.",
                   path.c_str());
        return false;
    }
    const long long size = directory                 ? -1
                           : opened == ERROR_SUCCESS ? static_cast<long long>(source.size)
                                                     : SizeOf(place.path);
    std::string itemPath;
    if (!store.ClaimItem(MovedOrigin(type, place, size), true, itemPath)) return false;
    const char* logLine = kind == FileItemKind::Cookie ? "\tCookie item: Path: %s" : "\tFile item: Path: %s";

    DWORD error = opened;
    if (error == ERROR_SUCCESS) {
        error = MoveOpenObject(source, store.FolderHandle(),
                               WideFromAnsi(QuarantineItemName(store.CurrentNumber())), system.CopyHook());
        if (error == ERROR_SUCCESS) {
            if (!directory) LogMessage(log, logLine, path.c_str());
            return true;
        }
    }
    // In use (or refused for the moment): another chance later, with the record kept.
    if (IsInUse(error) || error == ERROR_ACCESS_DENIED) {
        DeferMove(store, system, place, itemPath, directory);
        if (!directory) LogMessage(log, logLine, path.c_str());
        return false;
    }
    LogMessage(log, "\t Couldn't move %s into the quarantine (error %lu); it stays where it is.",
               path.c_str(), static_cast<unsigned long>(error));
    store.DiscardCurrentItem();
    return false;
}

bool DeleteQuarantinePath(const std::string& path, CLogFile* log) {
    if (path.empty() || path.find_first_of("*?") != std::string::npos) {
        LogMessage(log, "\tRefused to delete %s: not a single path.", path.c_str());
        return false;
    }
    QuarantinePlace place;
    std::string why;
    if (!ResolveQuarantinePlace(path, place, why)) {
        LogMessage(log, "\tCan't delete %s: %s.", path.c_str(), why.c_str());
        return false;
    }
    return DeleteWhole(place.path, log) == WholeDeleteResult::kGone;
}

bool QuarantineLineInFile(QuarantineStore& store, const std::string& given, const std::string& searchValue,
                          const std::string& replaceValue, int deleteFlag) {
    CLogFile* log = store.Log();
    std::string path, why;
    if (!NormaliseQuarantinePath(given, path, why)) {
        LogMessage(log, "\t Can't take a line out of %s: %s.", given.c_str(), why.c_str());
        return false;
    }
    TextFileLines lines;
    if (ReadTextLines(path, lines) != TextRead::Complete) {
        LogMessage(log, "\t Couldn't read %s completely; it is left as it is.", path.c_str());
        return false;
    }
    const long found = lines.FindNoCase(searchValue);
    if (found < 0) return false;
    const size_t index = static_cast<size_t>(found);
    const RemovedLine line = lines.Take(index);
    const bool replaced = !replaceValue.empty();

    QuarantineOrigin origin;
    origin.record = MakeQuarantineRecord(kRecordLineInFile, path);
    origin.record.lineIndex = static_cast<int>(index);
    origin.record.lineText = line.text;
    origin.lineEnd = line.end;
    origin.previousLineEnd = replaced ? std::string() : line.previousEnd;
    origin.replaced = replaced;
    origin.replacement = replaceValue;
    origin.size = static_cast<long long>(line.text.size());
    // Where this take stands among the takes from the same file by every package, and
    // which of their lines are out of it now: a restore puts each line back at its own
    // place from these, in whatever order the packages' lines go back.
    {
        const std::string& package = store.Folder();
        const size_t slash = package.find_last_of('\\');
        FireFoxCookieFiles noCookies;
        const QuarantineRestorer quarantine(
            slash == std::string::npos ? std::string() : package.substr(0, slash), noCookies, nullptr);
        long long last = 0;
        for (const QuarantineRestorer::LineTake& take : quarantine.LinesTakenFrom(path)) {
            last = std::max(last, take.item.origin.takenSequence);
            if (take.waiting) origin.absentLines.push_back(take.Name());
        }
        origin.takenSequence = last + 1;
    }
    std::string itemPath;
    if (!store.StoreItem(origin, deleteFlag == 0, line.text, itemPath)) return false;

    if (replaced)
        lines.Replace(index, replaceValue);
    else
        lines.Remove(index);
    if (!(replaced && replaceValue == line.text)) {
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
