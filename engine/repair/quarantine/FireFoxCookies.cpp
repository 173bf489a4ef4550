#include "engine/repair/quarantine/FireFoxCookies.h"

#include "common/LogFile.h"
#include "common/StringUtil.h"

namespace qv::engine {

void CollectFireFoxCookieFiles(const std::string& userAppData, FireFoxCookieFiles& files) {
    const std::string profiles = userAppData + "\\Mozilla\\Firefox\\Profiles";
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((profiles + "\\*.*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == "." || name == "..") continue;
        const std::string path = profiles + "\\" + name + "\\cookies.txt";
        if (!PathExists(path) || IsDirectoryPath(path)) continue;
        FireFoxCookieFile file;
        file.path = path;
        file.complete = ReadTextLines(path, file.lines) == TextRead::Complete;
        files.push_back(std::move(file));
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

void WriteFireFoxCookieFiles(FireFoxCookieFiles& files, CLogFile* log) {
    for (FireFoxCookieFile& file : files) {
        if (!file.changed || !file.complete) continue;
        const DWORD error = WriteTextLines(file.path, file.lines);
        if (error == ERROR_SUCCESS)
            file.changed = false;
        else
            LogMessage(log, "\tCouldn't write the cookie file %s (error %lu)", file.path.c_str(),
                       static_cast<unsigned long>(error));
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

    std::string itemPath;
    if (!store.NextItemPath(itemPath) || !store.WriteItem(file->lines.Line(index))) return false;
    LogMessage(store.Log(), "\t Firefox Cookie item: Path: %s Cookie %s", cookieFile.c_str(),
               cookieName.c_str());
    if (!store.WriteRecord(MakeQuarantineRecord(kRecordFireFoxCookie, cookieFile + "\\" + cookieName))) {
        store.DiscardCurrentItem();
        return false;
    }
    file->lines.Remove(index);
    file->changed = true;
    return true;
}

bool RestoreFireFoxCookie(FireFoxCookieFiles& files, const std::string& itemPath,
                          const std::string& location) {
    const size_t slash = location.rfind('\\');
    if (slash == std::string::npos) return false;
    const std::string cookieFile = location.substr(0, slash);
    const std::string cookieName = location.substr(slash + 1);
    std::string content;
    if (!ReadSmallFile(itemPath, content)) return false;
    const std::vector<std::string> saved = TextFileLines::Parse(content).Texts();
    if (saved.empty()) return false;

    bool restored = false;
    for (FireFoxCookieFile& file : files) {
        if (!EqualsNoCase(file.path, cookieFile) || !file.complete) continue;
        for (size_t i = file.lines.Count(); i-- > kFireFoxCookieHeaderLines;)
            if (IsCookieLineOf(file.lines.Line(i), cookieName)) file.lines.Remove(i);
        for (const std::string& line : saved) file.lines.Insert(file.lines.Count(), line);
        file.changed = true;
        restored = true;
    }
    return restored;
}

}  // namespace qv::engine
