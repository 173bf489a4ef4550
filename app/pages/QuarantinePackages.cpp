#include "app/pages/QuarantinePackages.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "common/FileIo.h"
#include "common/FileWalk.h"
#include "common/LogFile.h"

namespace qv::app {

namespace {

using qv::kRecordCookie;
using qv::kRecordFile;
using qv::kRecordFireFoxCookie;
using qv::kRecordFolder;
using qv::kRecordLineInFile;
using qv::kRecordRegistry;

constexpr std::uint64_t kKilo = 1024;
constexpr std::uint64_t kMega = 0x100000;
constexpr std::uint64_t kGiga = 0x40000000;

// The length of a plain file; 0 when it is missing, a folder or unreadable.
std::uint64_t ItemLength(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool ReadNumber(const std::string& text, std::size_t& at, int digits, int low, int high, int& value) {
    value = 0;
    int count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < digits) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++count;
    }
    return count > 0 && value >= low && value <= high;
}

}  // namespace

std::string FormatPackageSize(std::uint64_t size) {
    char text[64];
    if (size <= kKilo) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(size));
    } else if (size <= kMega) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(size / kKilo));
    } else if (size <= kGiga) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size / kMega));
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(size / kGiga));
    }
    return text;
}

bool ReadQuarantinePackage(const std::string& quarantineFolder, const std::string& name,
                           QuarantinePackage& package, CLogFile* log) {
    const std::string folder = quarantineFolder + "\\" + name;
    QuarantinePackage read;
    read.name = name;
    qv::walk::FolderSearch search(folder, "*.qnf");
    qv::walk::WalkEntry found;
    while (search.Next(found)) {
        if (found.IsFolder()) continue;
        PackageRecord record;
        record.fileName = found.Name();
        record.read = ReadTextFile(folder + "\\" + record.fileName, record.text,
                                   qv::kMaxQuarantineRecordLength) == ERROR_SUCCESS;
        if (record.read && qv::IsEmptyQuarantineRecord(record.text)) {
            LogMessage(log, "\tPassed over the quarantine record %s\\%s: it holds no fields.", folder.c_str(),
                       record.fileName.c_str());
            continue;
        }
        record.parsed = record.read && qv::ParseQuarantineRecord(record.text, record.record);
        const std::string number = record.fileName.substr(0, record.fileName.find('.'));
        // An item the engine service put back: its record stays beside its mark.
        std::string restored;
        if (record.parsed &&
            ReadTextFile(folder + "\\" + qv::QuarantineRestoredName(record.record.number), restored,
                         qv::kMaxQuarantineRecordLength) == ERROR_SUCCESS &&
            restored == record.text)
            continue;
        std::string originText;
        qv::QuarantineOrigin origin;
        if (record.parsed &&
            ReadTextFile(folder + "\\" + number + ".qor", originText, qv::kMaxQuarantineRecordLength) ==
                ERROR_SUCCESS &&
            qv::ParseQuarantineOrigin(originText, origin) &&
            qv::SameQuarantineRecord(origin.record, record.record))
            record.widePath.assign(origin.widePath.begin(), origin.widePath.end());
        read.size += ItemLength(folder + "\\" + number + ".qit");
        read.records.push_back(std::move(record));
    }
    if (!search.Opened()) {
        if (search.Error() != ERROR_FILE_NOT_FOUND) return false;
        package = std::move(read);  // a package without records
        return true;
    }
    if (search.Error() != ERROR_NO_MORE_FILES) return false;
    package = std::move(read);
    return true;
}

bool PackageTime(const std::string& name, std::uint64_t& time) {
    // day-month-year-hour-minute-second
    static const struct {
        int digits, low, high;
    } kFields[] = {{2, 1, 31}, {2, 1, 12}, {4, 1970, 9999}, {2, 0, 23}, {2, 0, 59}, {2, 0, 60}};
    int values[6] = {};
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && (at >= name.size() || name[at++] != '-')) return false;
        if (!ReadNumber(name, at, kFields[i].digits, kFields[i].low, kFields[i].high, values[i]))
            return false;
    }
    if (at != name.size()) return false;
    const int order[6] = {2, 1, 0, 3, 4, 5};  // year, month, day, hour, minute, second
    std::uint64_t value = 0;
    for (int i : order) value = value * 100 + static_cast<std::uint64_t>(values[i]);
    time = value;
    return true;
}

std::vector<std::size_t> NewestPackagesFirst(const std::vector<QuarantinePackage>& packages,
                                             std::vector<std::size_t> chosen) {
    auto key = [&packages](std::size_t index, std::uint64_t& time) {
        return index < packages.size() && PackageTime(packages[index].name, time);
    };
    std::stable_sort(chosen.begin(), chosen.end(), [&key](std::size_t a, std::size_t b) {
        std::uint64_t timeA = 0, timeB = 0;
        const bool hasA = key(a, timeA);
        const bool hasB = key(b, timeB);
        if (hasA != hasB) return hasA;
        return hasA && timeA > timeB;
    });
    return chosen;
}

std::vector<const PackageRecord*> RestoreOrder(const QuarantinePackage& package) {
    std::vector<const PackageRecord*> order;
    for (const PackageRecord& record : package.records) order.push_back(&record);
    std::stable_sort(order.begin(), order.end(), [](const PackageRecord* a, const PackageRecord* b) {
        if (a->parsed != b->parsed) return a->parsed;
        return a->parsed && a->record.number > b->record.number;
    });
    return order;
}

bool UnQuarantineWords(const PackageRecord& record, const std::string& itemPath,
                       std::vector<std::string>& words) {
    if (!record.parsed) return false;
    const qv::QuarantineRecord& r = record.record;
    if (r.type == kRecordRegistry) {
        words = {"UnQuarantine", r.type, itemPath};
    } else if (r.type == kRecordLineInFile) {
        words = {"UnQuarantine", r.type, itemPath, r.location, std::to_string(r.lineIndex), r.lineText};
    } else if (r.type == kRecordFile || r.type == kRecordFolder || r.type == kRecordCookie ||
               r.type == kRecordFireFoxCookie) {
        words = {"UnQuarantine", r.type, itemPath, r.location};
    } else {
        return false;
    }
    return true;
}

}  // namespace qv::app
