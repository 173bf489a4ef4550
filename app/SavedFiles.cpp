#include "app/SavedFiles.h"

#include <shlwapi.h>

#include <functional>

#include "app/saved/SavedResultsFile.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/FileIo.h"
#include "common/FileWalk.h"
#include "common/Handle.h"
#include "common/LogFile.h"

namespace qv::app {

namespace {

constexpr unsigned long long kFileTimeUnitsPerSecond = 10000000ull;
constexpr unsigned long long kLogLifetimeSeconds = 36000;  // ten hours
// The longest ignore-list file the program reads.
constexpr size_t kMaxIgnoreListLength = 16u << 20;

unsigned long long Seconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart / kFileTimeUnitsPerSecond;
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
    const size_t length = strlen(tail);
    return text.size() >= length && _stricmp(text.c_str() + text.size() - length, tail) == 0;
}

// Runs `script` and hands back its result; false when it failed.
bool EvalResult(qv::bridge::IKYR& engine, const std::string& script, std::string& result) {
    if (engine.Eval(script.c_str()) != TCL_OK) return false;
    result = engine.GetResult();
    return true;
}

}  // namespace

std::string SavedResultsPath(const std::string& dataFolder) {
    return dataFolder + "\\Settings\\ScanResults.kyr";
}

std::string IgnoreListPath(const std::string& dataFolder) {
    return dataFolder + "\\Settings\\IgnoreList.stg";
}

// --- saved scan results ---

DWORD SaveScanResults(const std::vector<ScanResult>& results, const std::string& dataFolder, CLogFile* log) {
    if (results.empty()) return ERROR_SUCCESS;
    LogMessage(log, "Saving scan results...");
    std::vector<unsigned char> file;
    if (!savedresults::SealSavedResults(savedresults::FormatSavedResults(results), file)) {
        LogMessage(log, "\tThe scan results could not be enciphered; the saved results stay as they were.");
        return ERROR_INVALID_FUNCTION;
    }
    const DWORD error = WriteFileReplacing(SavedResultsPath(dataFolder), file.data(), file.size());
    if (error != ERROR_SUCCESS) LogMessage(log, "\tThe scan results could not be saved (error %lu).", error);
    SetLastError(error);
    return error;
}

std::vector<ScanResult> LoadScanResults(const std::string& dataFolder, CLogFile* log) {
    std::vector<ScanResult> results;
    const std::string path = SavedResultsPath(dataFolder);
    if (!PathFileExistsA(path.c_str())) return results;
    LogMessage(log, "Loading Scan Results...");
    std::vector<uint8_t> bytes;
    const DWORD error = ReadFileBytes(path, bytes, savedresults::kMaxSavedResultsLength);
    if (error != ERROR_SUCCESS) {
        LogMessage(log, "\tThe saved results could not be read (error %lu).", error);
        return results;
    }
    std::string text;
    if (savedresults::OpenSavedResults(bytes.data(), bytes.size(), text) != savedresults::OpenError::None) {
        LogMessage(log, "\tThe saved results could not be deciphered.");
        return results;
    }
    savedresults::RefusalTally refused([log](size_t line, const std::string& reason) {
        LogMessage(log, "\tSaved result on line %lu skipped: %s.", static_cast<unsigned long>(line),
                   reason.c_str());
    });
    savedresults::ReadSavedResults(
        text, [&](ScanResult&& result) { results.push_back(std::move(result)); }, std::ref(refused));
    if (refused.Unlisted() != 0)
        LogMessage(log, "\t%lu more saved results skipped (not listed).",
                   static_cast<unsigned long>(refused.Unlisted()));
    return results;
}

// --- the ignore list ---

DWORD SaveIgnoreList(qv::bridge::IKYR& engine, const std::string& dataFolder, CLogFile* log) {
    std::string answer;
    if (!EvalResult(engine, "GetNumberIgnoreItems;", answer)) return ERROR_INVALID_DATA;
    const long count = strtol(answer.c_str(), nullptr, 10);
    LogMessage(log, "Saving ignore items...");
    const std::string path = IgnoreListPath(dataFolder);
    if (count <= 0) {
        if (DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        return GetLastError();
    }
    std::string text;
    for (long i = 0; i < count; ++i) {
        std::string item;
        if (!EvalResult(engine, qv::bridge::BuildQuotedCommand({"GetIgnoreItem", std::to_string(i)}), item)) {
            LogMessage(log, "\tIgnore item %ld could not be read; the saved list stays as it was.", i);
            return ERROR_INVALID_DATA;
        }
        text += item + "\r\n";
    }
    const DWORD error = WriteTextFile(path, text);
    if (error != ERROR_SUCCESS) LogMessage(log, "\tThe ignore list could not be saved (error %lu).", error);
    return error;
}

size_t LoadIgnoreList(qv::bridge::IKYR& engine, const std::string& dataFolder, CLogFile* log) {
    std::string text;
    if (ReadTextFile(IgnoreListPath(dataFolder), text, kMaxIgnoreListLength) != ERROR_SUCCESS) return 0;
    LogMessage(log, "Loading ignore items...");
    size_t sent = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        engine.Eval(qv::bridge::BuildQuotedCommand({"IgnoreItem", line}).c_str());
        ++sent;
    }
    return sent;
}

// --- old log files ---

bool IsPurgeableLog(const std::string& name, DWORD attributes, const FILETIME& creation,
                    const FILETIME& now) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // The search pattern also finds long names whose short form ends in ".LOG" ("a.logx").
    if (!EndsWithNoCase(name, ".log")) return false;
    const unsigned long long created = Seconds(creation);
    const unsigned long long current = Seconds(now);
    return current > created && current - created > kLogLifetimeSeconds;
}

bool IsPurgeableLog(const WIN32_FIND_DATAA& entry, const FILETIME& now) {
    return IsPurgeableLog(entry.cFileName, entry.dwFileAttributes, entry.ftCreationTime, now);
}

size_t PurgeOldLogs(const std::string& dataFolder, CLogFile* log, const FILETIME& now) {
    if (dataFolder.empty() || PathIsRelativeA(dataFolder.c_str())) {
        LogMessage(log, "Old log files are kept: the data folder \"%s\" is not a full path.",
                   dataFolder.c_str());
        return 0;
    }
    const std::string folder = dataFolder + "\\Log\\";
    qv::walk::FolderSearch search(folder, "*.log");
    qv::walk::WalkEntry entry;
    size_t deleted = 0;
    while (search.Next(entry))
        if (IsPurgeableLog(entry.Name(), entry.attributes, entry.created, now) &&
            DeleteFileA((folder + entry.Name()).c_str()))
            ++deleted;
    return deleted;
}

}  // namespace qv::app
