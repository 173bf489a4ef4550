// The files the program keeps between runs in its data folder: the results of
// the last scan ("Settings\ScanResults.kyr", app/saved/SavedResultsFile.h), the
// ignore list ("Settings\IgnoreList.stg", one engine ignore item a line), the
// purge of old log files ("Log\*.log"), and the listing of a quarantine
// package's records for the quarantine page.
//
// Saves replace a file through a temporary file renamed over it (the old file
// is never deleted first); a failed save leaves the old file as it was. Loads
// never evaluate what they read.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/QuarantineRecord.h"

class CLogFile;
class CVelkraneApp;

namespace qv::app {

std::string SavedResultsPath(const CVelkraneApp& app);
std::string IgnoreListPath(const CVelkraneApp& app);

// Writes the result list to "Settings\ScanResults.kyr"; an empty list writes
// nothing (the file of an earlier scan stays). ERROR_SUCCESS or the Win32 error.
// Side effects: replaces the file; logs "Saving scan results...".
DWORD SaveScanResults(CVelkraneApp& app);

// Empties the result list and refills it from the saved results (as restored
// results: no rs.dat line, no live row). A missing, oversized or undecipherable
// file leaves the list empty; each refused record is logged and skipped.
// Returns the number of results read.
size_t LoadScanResults(CVelkraneApp& app);

// Writes the engine's ignore items ("GetNumberIgnoreItems;", "GetIgnoreItem n;")
// one a line; an empty list deletes the file. Nothing is written when the
// engine fails to answer. ERROR_SUCCESS or the Win32 error.
// Side effects: replaces or deletes "Settings\IgnoreList.stg"; logs "Saving ignore items...".
DWORD SaveIgnoreList(CVelkraneApp& app);

// Adds every line of the ignore-list file to the engine's ignore list
// (IgnoreItem "<line escaped>";), without emptying it first. Returns the number
// of lines sent.
size_t LoadIgnoreList(CVelkraneApp& app);

// True when a log file found in the log folder is to be deleted at `now` (UTC):
// a file (no folder, no link) whose name ends in ".log" (any case) and whose
// creation time is more than ten hours before `now`. A creation time in the
// future keeps the file.
bool IsPurgeableLog(const std::string& name, DWORD attributes, const FILETIME& created, const FILETIME& now);
// The same for an entry as the 8-bit search lists it.
bool IsPurgeableLog(const WIN32_FIND_DATAA& entry, const FILETIME& now);

// Deletes the purgeable files of "<dataFolder>\Log". An empty or relative data
// folder is refused (nothing is deleted). Returns the number deleted.
size_t PurgeOldLogs(const std::string& dataFolder, CLogFile* log, const FILETIME& now);

// Appends to `list` every file (not folder) of `folder` that matches `pattern`,
// as `prefix` + "\" + name without leading and trailing backslashes; with
// `recurse` it then descends into every sub-folder the same way.
void FindFilesRecursive(const std::string& folder, const std::string& pattern, std::vector<std::string>& list,
                        bool recurse, const std::string& prefix);

// One ".qnf" record of a quarantine package.
struct PackageRecord {
    std::string fileName;  // such as "3.qnf"
    qv::QuarantineRecord record;
};

// The records of the package folder, read with the shared record parser (a
// line of a text file may hold "|"). A record that cannot be read is logged
// and left out.
std::vector<PackageRecord> ReadPackageRecords(const std::string& packageFolder, CLogFile* log);

}  // namespace qv::app
