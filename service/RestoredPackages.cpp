#include "service/RestoredPackages.h"

#include <windows.h>

#include <map>

#include "common/AnsiText.h"
#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/QuarantineRecord.h"
#include "common/StringUtil.h"

namespace qv::service {

namespace {

// A session notes at most this many packages and files (the others stay until a later
// session restores from them).
constexpr std::size_t kMaxNoted = 4096;

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string NameOf(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

// The types the engine really restores (it answers "1" to any other word, restoring nothing).
bool IsRestoredType(const std::string& type) {
    for (const char* known : {kRecordFile, kRecordFolder, kRecordCookie, kRecordFireFoxCookie,
                              kRecordLineInFile, kRecordRegistry})
        if (EqualsNoCase(type, known)) return true;
    return false;
}

// The longest cookie file read to find a cookie's line in it.
constexpr std::size_t kMaxCookieFileLength = 64u << 20;

// Whether `line` is one of the lines of `text`.
bool HoldsLine(const std::string& text, const std::string& line) {
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        const std::size_t end = at + line.size();
        if ((at == 0 || text[at - 1] == '\n') &&
            (end == text.size() || text[end] == '\r' || text[end] == '\n'))
            return true;
    }
    return false;
}

bool ReadSmall(const std::string& path, std::string& text) {
    return ReadTextFile(path, text, kMaxQuarantineRecordLength) == ERROR_SUCCESS;
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(WideFromAnsi(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One item number of a package, as its files show it.
struct Entry {
    bool record = false, origin = false, item = false, mark = false;
    std::string recordText, markText;
    bool parsed = false;
    QuarantineRecord parsedRecord;
    bool Marked() const { return record && mark && parsed && markText == recordText; }
};

struct Package {
    std::string name;
    bool read = false;   // listed whole
    bool other = false;  // holds something that is no item's file
    std::map<int, Entry> entries;

    // Every item went back through the service, and nothing is left but a Firefox
    // cookie's item (its line went back into the cookie file).
    bool WhollyRestored() const {
        if (!read || other || entries.empty()) return false;
        for (const auto& [number, entry] : entries) {
            if (!entry.Marked()) return false;
            if (entry.item && !EqualsNoCase(entry.parsedRecord.type, kRecordFireFoxCookie)) return false;
        }
        return true;
    }
    bool HasLinesOf(const std::set<std::string>& files) const {
        for (const auto& [number, entry] : entries)
            if (entry.Marked() && EqualsNoCase(entry.parsedRecord.type, kRecordLineInFile) &&
                files.count(Upper(entry.parsedRecord.location)))
                return true;
        return false;
    }
};

// "n.ext" of the store's own form: the number and the extension (lower case).
bool SplitItemFileName(const std::string& name, int& number, std::string& extension) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || (dot > 1 && name[0] == '0')) return false;
    extension = ToLowerAscii(name.substr(dot + 1));
    return ParseDecimal(name.substr(0, dot), number);
}

Package ReadPackage(const std::string& quarantine, const std::string& name) {
    Package package;
    package.name = name;
    const std::string folder = quarantine + "\\" + name;
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileW(WideFromAnsi(folder + "\\*").c_str(), &found));
    if (!search) return package;
    do {
        const std::wstring wide = found.cFileName;
        if (wide == L"." || wide == L"..") continue;
        std::string file, extension;
        int number = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !AnsiFromWideExact(wide, file) ||
            !SplitItemFileName(file, number, extension) ||
            ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && extension != "qit")) {
            package.other = true;  // a folder's item is the only folder in a package
            continue;
        }
        Entry& entry = package.entries[number];
        if (extension == "qnf") {
            entry.record = ReadSmall(folder + "\\" + file, entry.recordText);
            entry.parsed = entry.record && !IsEmptyQuarantineRecord(entry.recordText) &&
                           ParseQuarantineRecord(entry.recordText, entry.parsedRecord) &&
                           entry.parsedRecord.number == number;
            if (!entry.record) package.other = true;  // unreadable: nothing is known of it
        } else if (extension == "qrs") {
            entry.mark = ReadSmall(folder + "\\" + file, entry.markText);
        } else if (extension == "qor") {
            entry.origin = true;
        } else if (extension == "qit") {
            entry.item = true;
        } else {
            package.other = true;
        }
    } while (FindNextFileW(search.get(), &found));
    package.read = GetLastError() == ERROR_NO_MORE_FILES;
    return package;
}

std::vector<std::string> PackageNames(const std::string& quarantine, bool& whole) {
    std::vector<std::string> names;
    whole = false;
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileW(WideFromAnsi(quarantine + "\\*").c_str(), &found));
    if (!search) return names;
    do {
        std::string name;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || std::wstring(found.cFileName) == L"." ||
            std::wstring(found.cFileName) == L"..")
            continue;
        if (!AnsiFromWideExact(found.cFileName, name)) return names;  // not whole
        names.push_back(name);
    } while (FindNextFileW(search.get(), &found));
    whole = GetLastError() == ERROR_NO_MORE_FILES;
    return names;
}

// Whether another package still has a line out of one of the files the package's lines
// went back to: their places are counted with the package's records.
bool LinesStillNeedIt(const Package& package, const std::vector<Package>& all, bool allRead) {
    std::set<std::string> files;
    for (const auto& [number, entry] : package.entries)
        if (EqualsNoCase(entry.parsedRecord.type, kRecordLineInFile))
            files.insert(Upper(entry.parsedRecord.location));
    if (files.empty()) return false;
    if (!allRead) return true;
    for (const Package& other : all) {
        if (EqualsNoCase(other.name, package.name)) continue;
        if (!other.read) return true;  // what it holds is not known
        for (const auto& [number, entry] : other.entries) {
            // A line of one of the files still out (or on its way in).
            if (!entry.Marked() && entry.parsed && EqualsNoCase(entry.parsedRecord.type, kRecordLineInFile) &&
                files.count(Upper(entry.parsedRecord.location)))
                return true;
        }
    }
    return false;
}

// Removes the package while it is held open against writing: an engine that holds it
// open to add an item keeps it (the open fails), and one that comes later cannot add.
// What it holds is read again under the hold. False when anything stays.
bool RemovePackage(const std::string& quarantine, const std::string& name) {
    const std::string folder = quarantine + "\\" + name;
    const std::wstring wide = WideFromAnsi(folder);
    FileHandle held(CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(held.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    const Package package = ReadPackage(quarantine, name);
    if (!package.WhollyRestored()) return false;
    // A Firefox cookie's item stays in the package when its line went back; it goes only
    // when its cookie file holds that line (the engine writes the file at PostUnQuarantine).
    for (const auto& [number, entry] : package.entries) {
        if (!entry.item) continue;
        const std::string& location = entry.parsedRecord.location;
        std::string line, cookies;
        if (!ReadSmall(folder + "\\" + QuarantineItemName(number), line) || line.empty() ||
            location.find('\\') == std::string::npos ||
            ReadTextFile(location.substr(0, location.find_last_of('\\')), cookies, kMaxCookieFileLength) !=
                ERROR_SUCCESS ||
            !HoldsLine(cookies, line))
            return false;
    }
    // The mark first: a removal cut short leaves records unmarked, and the package stays.
    for (const auto& [number, entry] : package.entries) {
        for (const std::string& file : {QuarantineRestoredName(number), QuarantineRecordName(number),
                                        QuarantineOriginName(number), QuarantineItemName(number)}) {
            const std::wstring path = WideFromAnsi(folder + "\\" + file);
            if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        }
    }
    // Only while it is empty; it goes when the hold ends.
    if (!RemoveDirectoryW(wide.c_str())) return false;
    held.reset();
    return !Exists(folder);
}

}  // namespace

RestoredPackages::Item RestoredPackages::Before(const std::string& item) {
    Item before;
    const std::size_t slash = item.find_last_of('\\');
    if (slash == std::string::npos) return before;
    before.folder = item.substr(0, slash);
    before.package = NameOf(before.folder);
    int number = 0;
    if (!ParseQuarantineItemName(item.substr(slash + 1), number) ||
        !ReadSmall(before.folder + "\\" + QuarantineRecordName(number), before.record))
        return before;
    before.number = number;
    return before;
}

void RestoredPackages::Restored(const Item& item, const std::string& type) {
    QuarantineRecord record;
    std::string now;
    if (item.number < 0 || !ParseQuarantineRecord(item.record, record) || record.number != item.number ||
        !EqualsNoCase(record.type, type) || !IsRestoredType(type) ||
        !ReadSmall(item.folder + "\\" + QuarantineRecordName(item.number), now) || now != item.record)
        return;
    if (!EqualsNoCase(type, kRecordFireFoxCookie) &&
        Exists(item.folder + "\\" + QuarantineItemName(item.number)))
        return;
    const std::string mark = item.folder + "\\" + QuarantineRestoredName(item.number);
    if (WriteFileReplacing(mark, item.record.data(), item.record.size()) != ERROR_SUCCESS) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (packages_.size() < kMaxNoted) packages_.insert(Upper(item.package));
    if (EqualsNoCase(type, kRecordLineInFile) && lineFiles_.size() < kMaxNoted)
        lineFiles_.insert(Upper(record.location));
}

namespace {

// How many sessions hold a claim of each name (upper case), over every session.
std::mutex g_claimsLock;
std::map<std::string, int> g_claimHolders;

}  // namespace

bool RestoredPackages::NoteClaim(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    if (claims_.count(name)) return true;
    if (claims_.size() >= kMaxClaims) return false;
    claims_.insert(name);
    std::lock_guard<std::mutex> all(g_claimsLock);
    ++g_claimHolders[Upper(name)];
    return true;
}

void RestoredPackages::TakeUnusedClaims(const std::string& quarantine,
                                        const std::function<void(const std::string&)>& forget) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::string& name : claims_) {
        std::lock_guard<std::mutex> all(g_claimsLock);
        const auto holders = g_claimHolders.find(Upper(name));
        if (holders != g_claimHolders.end() && --holders->second > 0) continue;
        if (holders != g_claimHolders.end()) g_claimHolders.erase(holders);
        if (GetFileAttributesA((quarantine + "\\" + name).c_str()) == INVALID_FILE_ATTRIBUTES) forget(name);
    }
    claims_.clear();
}

void RestoredPackages::ForgetUnclaimed(const std::string& name,
                                       const std::function<void(const std::string&)>& forget) {
    std::lock_guard<std::mutex> all(g_claimsLock);
    if (!g_claimHolders.count(Upper(name))) forget(name);
}

std::vector<std::string> RestoredPackages::RemoveWhollyRestored(const std::string& quarantine,
                                                                std::vector<std::string>* kept) {
    std::set<std::string> noted, lineFiles;
    {
        std::lock_guard<std::mutex> hold(lock_);
        noted.swap(packages_);
        lineFiles.swap(lineFiles_);
    }
    std::vector<std::string> removed;
    if (quarantine.empty() || (noted.empty() && lineFiles.empty())) return removed;
    // Every package is read only when lines are involved (their places are counted with
    // the records of every package); else only the noted ones.
    bool allRead = false;
    std::vector<Package> all;
    for (const std::string& name : PackageNames(quarantine, allRead)) {
        if (lineFiles.empty() && !noted.count(Upper(name))) continue;
        all.push_back(ReadPackage(quarantine, name));
    }
    if (lineFiles.empty()) {
        bool lines = false;
        for (const Package& package : all)
            for (const auto& [number, entry] : package.entries)
                lines = lines || EqualsNoCase(entry.parsedRecord.type, kRecordLineInFile);
        if (lines) {
            all.clear();
            for (const std::string& name : PackageNames(quarantine, allRead))
                all.push_back(ReadPackage(quarantine, name));
        }
    }
    for (const Package& package : all) {
        if (!noted.count(Upper(package.name)) && !package.HasLinesOf(lineFiles)) continue;
        const char* why = nullptr;
        if (!package.WhollyRestored())
            why = "not every item of it went back through the service";
        else if (LinesStillNeedIt(package, all, allRead))
            why = "another package has a line of the same file out";
        else if (!RemovePackage(quarantine, package.name))
            why = "it is in use, or something else got into it";
        if (why) {
            if (kept) kept->push_back(package.name + ": " + why);
            continue;
        }
        removed.push_back(package.name);
    }
    return removed;
}

}  // namespace qv::service
