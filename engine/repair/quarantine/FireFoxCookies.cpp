#include "engine/repair/quarantine/FireFoxCookies.h"

#include "common/FileWalk.h"
#include "common/LogFile.h"
#include "common/StringUtil.h"

namespace qv::engine {

void CollectFireFoxCookieFiles(const std::string& userAppData, FireFoxCookieFiles& files) {
    const std::string profiles = userAppData + "\\Mozilla\\Firefox\\Profiles";
    walk::FolderSearch search(profiles, "*.*");
    walk::WalkEntry entry;
    while (search.Next(entry)) {
        if (!entry.IsFolder()) continue;
        const std::string path = profiles + "\\" + entry.Name() + "\\cookies.txt";
        if (!PathExists(path) || IsDirectoryPath(path)) continue;
        FireFoxCookieFile file;
        file.path = path;
        file.complete = ReadTextLines(path, file.lines) == TextRead::Complete;
        files.push_back(std::move(file));
    }
}

void WriteFireFoxCookieFiles(FireFoxCookieFiles& files, CLogFile* log) {
    for (FireFoxCookieFile& file : files) {
        if (!file.changed || !file.complete) continue;
        const DWORD error = WriteTextLines(file.path, file.lines);
        if (error != ERROR_SUCCESS) {
            LogMessage(log, "\tCouldn't write the cookie file %s (error %lu)", file.path.c_str(),
                       static_cast<unsigned long>(error));
            continue;
        }
        file.changed = false;
        for (const std::string& item : file.restoredItems)
            if (!DeleteFileA(item.c_str()))
                LogMessage(log, "\tCouldn't remove the restored item %s (error %lu)", item.c_str(),
                           static_cast<unsigned long>(GetLastError()));
        file.restoredItems.clear();
    }
}

namespace {

FireFoxCookieFile* FindCookieFile(FireFoxCookieFiles& files, const std::string& path) {
    for (FireFoxCookieFile& file : files)
        if (EqualsNoCase(file.path, path)) return &file;
    return nullptr;
}

bool IsCookieLineOf(const std::string& line, const std::string& cookieName) {
    std::string key;
    return FireFoxCookieKey(line, key) && EqualsNoCase(key, cookieName);
}

}  // namespace

bool QuarantineFireFoxCookie(QuarantineStore& store, FireFoxCookieFiles& files, const std::string& cookieFile,
                             const std::string& cookieName) {
    FireFoxCookieFile* file = FindCookieFile(files, cookieFile);
    if (!file || !file->complete || file->lines.Count() <= kFireFoxCookieHeaderLines) return false;
    size_t index = kFireFoxCookieHeaderLines;
    while (index < file->lines.Count() && !IsCookieLineOf(file->lines.Line(index), cookieName)) ++index;
    if (index == file->lines.Count()) return false;

    const RemovedLine line = file->lines.Take(index);
    QuarantineOrigin origin;
    origin.record = MakeQuarantineRecord(kRecordFireFoxCookie, cookieFile + "\\" + cookieName);
    origin.lineEnd = line.end;
    origin.previousLineEnd = line.previousEnd;
    origin.lineIndex = static_cast<int>(index);
    origin.size = static_cast<long long>(line.text.size());
    std::string itemPath;
    if (!store.StoreItem(origin, true, line.text, itemPath)) return false;
    LogMessage(store.Log(), "\t Firefox Cookie item: Path: %s Cookie %s", cookieFile.c_str(),
               cookieName.c_str());
    file->lines.Remove(index);
    file->changed = true;
    return true;
}

bool RestoreFireFoxCookie(FireFoxCookieFiles& files, const std::string& itemPath,
                          const QuarantineOrigin& origin) {
    const std::string& location = origin.record.location;
    const size_t slash = location.rfind('\\');
    if (slash == std::string::npos) return false;
    FireFoxCookieFile* file = FindCookieFile(files, location.substr(0, slash));
    if (!file || !file->complete) return false;
    for (const FireFoxCookieFile& other : files)
        for (const std::string& item : other.restoredItems)
            if (EqualsNoCase(item, itemPath)) return false;  // put back already
    std::string content;
    if (!ReadSmallFile(itemPath, content) || content.find('\n') != std::string::npos) return false;

    const std::string cookieName = location.substr(slash + 1);
    for (size_t i = file->lines.Count(); i-- > kFireFoxCookieHeaderLines;)
        if (IsCookieLineOf(file->lines.Line(i), cookieName)) file->lines.Remove(i);
    const size_t at = origin.lineIndex >= 0 ? static_cast<size_t>(origin.lineIndex) : file->lines.Count();
    file->lines.Insert(at, RemovedLine{content, origin.lineEnd, origin.previousLineEnd});
    file->changed = true;
    file->restoredItems.push_back(itemPath);
    return true;
}

}  // namespace qv::engine
