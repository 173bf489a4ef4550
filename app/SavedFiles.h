// The files the program keeps between runs in its data folder: the results of
// the last scan ("Settings\ScanResults.kyr", app/saved/SavedResultsFile.h), the
// ignore list ("Settings\IgnoreList.stg", one engine ignore item a line), and
// the purge of old log files ("Log\*.log").
//
// Saves replace a file through a temporary file renamed over it (the old file
// is never deleted first); a failed save leaves the old file as it was. Loads
// never evaluate what they read.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/ScanResult.h"

class CLogFile;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// The files in the data folder `dataFolder`.
std::string SavedResultsPath(const std::string& dataFolder);
std::string IgnoreListPath(const std::string& dataFolder);

// Writes `results` to "Settings\ScanResults.kyr"; an empty list writes
// nothing (the file of an earlier scan stays). ERROR_SUCCESS or the Win32 error.
// Side effects: replaces the file; logs "Saving scan results...".
DWORD SaveScanResults(const std::vector<ScanResult>& results, const std::string& dataFolder, CLogFile* log);

// The saved results, in their order. A missing, oversized or undecipherable
// file gives none; each refused record is logged and skipped.
std::vector<ScanResult> LoadScanResults(const std::string& dataFolder, CLogFile* log);

// Writes the engine's ignore items ("GetNumberIgnoreItems;", "GetIgnoreItem n;")
// one a line; an empty list deletes the file. Nothing is written when the
// engine fails to answer. ERROR_SUCCESS or the Win32 error.
// Side effects: replaces or deletes "Settings\IgnoreList.stg"; logs "Saving ignore items...".
DWORD SaveIgnoreList(qv::bridge::IKYR& engine, const std::string& dataFolder, CLogFile* log);

// Adds every line of the ignore-list file to the engine's ignore list
// (IgnoreItem "<line escaped>";), without emptying it first. Returns the number
// of lines sent.
size_t LoadIgnoreList(qv::bridge::IKYR& engine, const std::string& dataFolder, CLogFile* log);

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

}  // namespace qv::app
