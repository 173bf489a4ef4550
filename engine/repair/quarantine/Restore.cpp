#include "engine/repair/quarantine/Restore.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/AnsiText.h"
#include "common/FileIo.h"
#include "common/FileWalk.h"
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

TakenLine TakenLineOf(const QuarantineItemFound& item, bool waiting) {
    TakenLine taken;
    taken.index = static_cast<size_t>(item.record.lineIndex);
    taken.line = RemovedLine{item.record.lineText, item.origin.lineEnd, item.origin.previousLineEnd};
    taken.replaced = item.origin.replaced;
    taken.replacement = item.origin.replacement;
    taken.waiting = waiting;
    return taken;
}

}  // namespace

std::vector<QuarantineRestorer::LineTake> QuarantineRestorer::LinesTakenFrom(
    const std::string& location) const {
    std::vector<LineTake> takes;
    qv::walk::WalkEntry package;
    qv::walk::FolderSearch packages(folder_, "*");
    while (packages.Next(package)) {
        if (!package.CanEnter() || !package.Reachable()) continue;
        const std::string packagePath = folder_ + "\\" + package.Name();
        qv::walk::WalkEntry entry;
        qv::walk::FolderSearch search(packagePath, "*.qnf");
        while (search.Next(entry)) {
            const std::string name = entry.Name();
            int number = 0;
            if (name.size() < 5 || !ParseDecimal(name.substr(0, name.size() - 4), number)) continue;
            LineTake take;
            if (!FindItemRecord(packagePath, number, take.item) ||
                take.item.record.type != kRecordLineInFile ||
                !EqualsNoCase(take.item.record.location, location))
                continue;
            take.package = package.Name();
            take.packageMade = package.created;
            take.waiting = GetFileAttributesA((packagePath + "\\" + QuarantineItemName(number)).c_str()) !=
                           INVALID_FILE_ATTRIBUTES;
            takes.push_back(std::move(take));
        }
    }
    std::sort(takes.begin(), takes.end(), [](const LineTake& a, const LineTake& b) {
        const long long sa = a.item.origin.takenSequence, sb = b.item.origin.takenSequence;
        if (sa != sb) return sa < sb;
        if (sa == 0) {
            const long cmp = CompareFileTime(&a.packageMade, &b.packageMade);
            if (cmp != 0) return cmp < 0;
            if (a.package != b.package) return a.package < b.package;
        }
        return a.item.record.number < b.item.record.number;
    });
    return takes;
}

std::vector<TakenLine> QuarantineRestorer::FileLines(const QuarantineItemFound& self, size_t& which,
                                                     bool& known) const {
    known = true;
    const std::vector<LineTake> takes = LinesTakenFrom(self.record.location);
    const std::string selfPackage = NameOf(FolderOf(self.path));
    std::map<std::string, size_t> byName;
    std::vector<TakenLine> taken;
    bool selfFound = false;
    for (const LineTake& take : takes) {
        const bool isSelf =
            EqualsNoCase(take.package, selfPackage) && take.item.record.number == self.record.number;
        TakenLine line = TakenLineOf(isSelf ? self : take.item, isSelf || take.waiting);
        if (take.item.origin.takenSequence > 0) {
            line.absentKnown = true;
            for (const std::string& absent : take.item.origin.absentLines) {
                const auto found = byName.find(absent);
                if (found != byName.end()) line.absentAtTake.push_back(found->second);
            }
        } else {
            // Taken before the order was kept: the lines its own package took before
            // it were out; of another package's, only those still out are sure to have been.
            line.absentKnown = true;
            for (size_t j = 0; j < taken.size(); ++j) {
                if (EqualsNoCase(takes[j].package, take.package) || takes[j].waiting)
                    line.absentAtTake.push_back(j);
                else
                    known = false;
            }
        }
        if (isSelf) {
            which = taken.size();
            selfFound = true;
        }
        byName.emplace(take.Name(), taken.size());
        taken.push_back(std::move(line));
    }
    if (!selfFound) {
        which = taken.size();
        taken.push_back(TakenLineOf(self, true));
    }
    return taken;
}

DWORD HeldItem::Open(const std::string& path) {
    handle_.reset(CreateFileW(WideFromAnsi(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return handle_ ? ERROR_SUCCESS : GetLastError();
}

bool HeldItem::Read(std::string& content, size_t maxLength) {
    const LARGE_INTEGER start = {};
    return handle_ && SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN) &&
           ReadHandleText(handle_.get(), content, maxLength) == ERROR_SUCCESS;
}

bool HeldItem::MarkDeleted(bool deleted) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return handle_ &&
           SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

QuarantineRestorer::QuarantineRestorer(std::string quarantineFolder, FireFoxCookieFiles& cookies,
                                       CLogFile* log)
    : folder_(std::move(quarantineFolder)), cookies_(cookies), log_(log) {
    while (!folder_.empty() && folder_.back() == '\\') folder_.pop_back();
}

bool QuarantineRestorer::FindItem(const std::string& itemPath, QuarantineItemFound& item) const {
    if (folder_.empty() || itemPath.find('/') != std::string::npos) return false;
    // The item's package must lie directly in the quarantine folder: compare the full,
    // long forms, so ".." or short names cannot lead out of it.
    const std::string path = ComparablePath(itemPath);
    const std::string package = FolderOf(path);
    if (package.empty() || !EqualsNoCase(FolderOf(package), ComparablePath(folder_))) return false;
    int number = 0;
    if (!ParseQuarantineItemName(NameOf(path), number)) return false;
    QuarantineItemFound found;
    if (!FindItemRecord(package, number, found, path)) return false;
    item = std::move(found);
    return true;
}

bool QuarantineRestorer::FindItemRecord(const std::string& package, int number, QuarantineItemFound& item,
                                        const std::string& itemPath) const {
    std::string recordText, originText;
    QuarantineItemFound found;
    const std::string recordPath = package + "\\" + QuarantineRecordName(number);
    if (!ReadSmallFile(recordPath, recordText)) return false;
    if (IsEmptyQuarantineRecord(recordText)) {
        LogMessage(log_, "\tPassed over the quarantine record %s: it holds no fields.", recordPath.c_str());
        return false;
    }
    if (!ParseQuarantineRecord(recordText, found.record) || found.record.number != number) return false;
    if (!ReadSmallFile(package + "\\" + QuarantineOriginName(number), originText) ||
        !ParseQuarantineOrigin(originText, found.origin)) {
        if (!itemPath.empty())
            LogMessage(log_, "\tRefused to restore %s: it has no origin beside it.", itemPath.c_str());
        return false;
    }
    if (!SameQuarantineRecord(found.record, found.origin.record)) {
        if (!itemPath.empty())
            LogMessage(log_, "\tRefused to restore %s: its record is not what the item was taken from.",
                       itemPath.c_str());
        return false;
    }
    found.path = itemPath.empty() ? package + "\\" + QuarantineItemName(number) : itemPath;
    item = std::move(found);
    return true;
}

bool QuarantineRestorer::CheckItem(const std::string& type, const std::string& itemPath,
                                   const std::string& location, QuarantineItemFound& item) const {
    if (!FindItem(itemPath, item) || !EqualsNoCase(item.record.type, type) ||
        !EqualsNoCase(item.record.location, location)) {
        LogMessage(log_, "\tRefused to restore %s to %s: not an item of the quarantine with that record.",
                   itemPath.c_str(), location.c_str());
        return false;
    }
    // Only the places the quarantine itself writes: the exact path the item was taken
    // from, which the record names; in packages without it, full, normalised paths.
    const std::wstring exact(item.origin.widePath.begin(), item.origin.widePath.end());
    const bool placed =
        exact.empty() ? EqualsNoCase(type, kRecordFireFoxCookie) || IsNormalisedPath(item.record.location)
                      : IsLocationOf(item.record.location, exact);
    if (!placed) {
        LogMessage(log_, "\tRefused to restore %s to %s: not a full, normalised path of its origin.",
                   itemPath.c_str(), item.record.location.c_str());
        return false;
    }
    return true;
}

std::wstring QuarantineItemFound::Place() const {
    if (!origin.widePath.empty()) return std::wstring(origin.widePath.begin(), origin.widePath.end());
    return WideFromAnsi(record.location);
}

bool QuarantineRestorer::Restore(const std::string& type, const std::string& itemPath,
                                 const std::string& location) {
    const bool file = EqualsNoCase(type, kRecordFile);
    const bool folder = EqualsNoCase(type, kRecordFolder);
    const bool cookie = EqualsNoCase(type, kRecordCookie);
    const bool fireFox = EqualsNoCase(type, kRecordFireFoxCookie);
    if (!file && !folder && !cookie && !fireFox) return true;

    QuarantineItemFound item;
    if (!CheckItem(type, itemPath, location, item)) return false;
    if (fireFox) return RestoreFireFoxCookie(cookies_, item.path, item.origin);

    const std::string& target = item.record.location;
    std::wstring parent, name;
    if (!SplitPlacePath(item.Place(), parent, name)) return false;
    MoveSource source;
    DWORD error = OpenMoveSource(item.path, source);
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't open the item %s (error %lu)", item.path.c_str(),
                   static_cast<unsigned long>(error));
        return false;
    }
    // The item must be what its type says, and a file as large as it was.
    if (source.directory != folder) return false;
    if (!folder && item.origin.size >= 0 && source.size != static_cast<uint64_t>(item.origin.size)) {
        LogMessage(log_, "\tRefused to restore %s: it holds %llu bytes, not the %lld that were saved.",
                   item.path.c_str(), static_cast<unsigned long long>(source.size), item.origin.size);
        return false;
    }
    if (!cookie && !CreateFolderPath(parent)) return false;
    FileHandle targetFolder;
    error = OpenTargetFolder(parent, targetFolder);
    if (error == ERROR_SUCCESS) error = MoveOpenObject(source, targetFolder.get(), name, copyHook_);
    if (error != ERROR_SUCCESS) {
        LogMessage(log_, "\tCouldn't move %s back to %s (error %lu)", item.path.c_str(), target.c_str(),
                   static_cast<unsigned long>(error));
        return false;
    }
    return true;
}

bool QuarantineRestorer::RestoreLine(const std::string& itemPath, const std::string& filePath,
                                     const std::string& lineIndex, const std::string& line) {
    LogMessage(log_, "%s", filePath.c_str());
    LogMessage(log_, "%s", lineIndex.c_str());
    LogMessage(log_, "%s", line.c_str());
    QuarantineItemFound item;
    int index = 0;
    if (!CheckItem(kRecordLineInFile, itemPath, filePath, item) || !ParseDecimal(lineIndex, index) ||
        index != item.record.lineIndex || line != item.record.lineText) {
        if (item.record.type == kRecordLineInFile)
            LogMessage(log_, "\tRefused to restore %s: the line does not match its record.",
                       itemPath.c_str());
        return false;
    }
    const QuarantineRecord& record = item.record;
    const QuarantineOrigin& origin = item.origin;
    HeldItem held;
    std::string content;
    if (held.Open(item.path) != ERROR_SUCCESS || !held.Read(content, kMaxQuarantineRecordLength) ||
        content != record.lineText) {
        LogMessage(log_, "\tRefused to restore %s: the item is gone or not the saved line.",
                   itemPath.c_str());
        return false;
    }

    TextFileLines lines;
    if (ReadTextLines(record.location, lines) == TextRead::Failed) {
        LogMessage(log_, "\tCouldn't read %s completely; the line stays in the quarantine.",
                   filePath.c_str());
        return false;
    }
    // The line goes back to its own place, whatever lines of the package went back
    // before it (TextFileLines::PutBack). A file that does not agree with what the
    // package took (it changed since) gets the line by its index alone; a replaced
    // line then goes back in place of its replacement: at its index when the
    // replacement is still there, else at the first line that equals it.
    size_t which = 0;
    bool known = true;
    const std::vector<TakenLine> taken = FileLines(item, which, known);
    if (!known || !lines.PutBack(taken, which)) {
        LogMessage(log_,
                   "\tThe place %s was taken from in %s can no longer be known exactly; it goes back by its "
                   "line number (%d).",
                   itemPath.c_str(), filePath.c_str(), index);
        long at = -1;
        if (origin.replaced) {
            if (static_cast<size_t>(index) < lines.Count() &&
                lines.Line(static_cast<size_t>(index)) == origin.replacement)
                at = index;
            else
                at = lines.FindNoCase(origin.replacement);
        }
        if (at >= 0)
            lines.Replace(static_cast<size_t>(at), record.lineText);
        else
            lines.Insert(static_cast<size_t>(index),
                         RemovedLine{record.lineText, origin.lineEnd, origin.previousLineEnd});
    }

    // The item goes with the file written, or not at all.
    if (!held.MarkDeleted(true)) {
        LogMessage(log_, "\tCouldn't take %s out of its package; the line stays in the quarantine.",
                   itemPath.c_str());
        return false;
    }
    const DWORD error = WriteTextLines(record.location, lines);
    if (error != ERROR_SUCCESS) {
        held.MarkDeleted(false);
        LogMessage(log_, "\tCouldn't write %s (error %lu); the line stays in the quarantine.",
                   filePath.c_str(), static_cast<unsigned long>(error));
        return false;
    }
    return true;
}

}  // namespace qv::engine
