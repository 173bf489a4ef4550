// The quarantine store as the quarantine page reads it from disk. The
// "Quarantine" folder of the data folder holds one folder per quarantine run
// (a package, named after the run's local time "day-month-year-hour-minute-
// second"); a package holds per item n its saved object "n.qit", its record
// "n.qnf" and its origin "n.qor" (common/QuarantineRecord.h).
//
// Records are read with the shared record parser, never by splitting at
// every "|": a removed line's text may hold "|" itself. A record file that is
// too long to be a record, cannot be read or does not parse is kept as it
// stands and never sent to the engine; so is a record of a type the engine
// does not know (the engine would answer "1" for it without restoring
// anything, and the package would go with its item).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/QuarantineRecord.h"

class CLogFile;

namespace qv::app {

struct PackageRecord {
    std::string fileName;  // "n.qnf"
    std::string text;      // the whole file as read (empty when it was not read)
    bool read = false;     // the file was read whole, within the engine's record limit
    bool parsed = false;   // the text is a record (then `record` holds it)
    qv::QuarantineRecord record;
    // The item's exact former place as its origin ("n.qor") keeps it, in wide
    // text (a name the code page cannot carry); empty when the origin keeps
    // none or does not name this record.
    std::wstring widePath;
};

struct QuarantinePackage {
    std::string name;                    // the folder's name
    std::uint64_t size = 0;              // the sum of the lengths of its records' item files
    std::vector<PackageRecord> records;  // in the order the folder listing gave them
};

// The size as the package list shows it: up to 1024 "%u bytes"; above, up to
// 1 MB, "%.1f KB"; up to 1 GB "%.1f MB"; above "%.1f GB", each of the
// quotient by whole units (1536 bytes show "1.0 KB").
std::string FormatPackageSize(std::uint64_t size);

// Reads the package `name` of `quarantineFolder`: every "*.qnf" directly in
// it, the length of the item file its name's number gives ("7.qnf" ->
// "7.qit"; a missing item adds nothing) and the wide place its origin keeps
// ("7.qor"). A record without fields (what a
// quarantine ended part way leaves) is no item: it is named in `log` (may be
// null) and left out; so is a record the engine service marked restored
// ("7.qrs" holding its text). False when the folder cannot be listed.
bool ReadQuarantinePackage(const std::string& quarantineFolder, const std::string& name,
                           QuarantinePackage& package, CLogFile* log);

// The run time a package's name gives, as one number that grows with time
// (year, month, day, hour, minute, second); false for a name of another form.
bool PackageTime(const std::string& name, std::uint64_t& time);

// The positions `chosen` of `packages`, newest package first (by the time
// their names give; names of another form after them, in the order given).
std::vector<std::size_t> NewestPackagesFirst(const std::vector<QuarantinePackage>& packages,
                                             std::vector<std::size_t> chosen);

// The records of a package in the order they are restored: the newest item
// (the highest number) first, so a folder comes back before the file inside
// it and removed lines go back at their places.
std::vector<const PackageRecord*> RestoreOrder(const QuarantinePackage& package);

// The words of the engine's UnQuarantine for `record`, whose item file is
// `itemPath`: "registry" gives type and item; "lineinfile" type, item, file,
// line index and line; the other known types type, item and location. False
// (no words) for a record that is not read, does not parse, or has a type
// the engine does not know.
bool UnQuarantineWords(const PackageRecord& record, const std::string& itemPath,
                       std::vector<std::string>& words);

}  // namespace qv::app
