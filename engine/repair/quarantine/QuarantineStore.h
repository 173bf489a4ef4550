// One quarantine package on disk: item numbering, item files and record files, and the
// whole-file text reads and writes that the line and cookie quarantine use.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "engine/repair/quarantine/QuarantineRecord.h"
#include "engine/repair/quarantine/TextLines.h"

class CLogFile;

namespace qv::engine {

// The longest text file (cookie file, file with a removed line) the quarantine reads.
inline constexpr size_t kMaxQuarantineTextLength = 64u << 20;
// The longest record or line item the restore reads back.
inline constexpr size_t kMaxQuarantineRecordLength = 1u << 20;

class QuarantineStore {
  public:
    // packageFolder: the package ("...\Quarantine\<time>"), without trailing backslash.
    // number: the engine's current item number; it holds the number of the last item
    // made. log may be null.
    QuarantineStore(std::string packageFolder, std::atomic<int>& number, CLogFile* log);

    // Takes the next free item number (from the current one on; a number is taken while
    // its ".qit" or its ".qnf" exists), stores it as the current number, creates the
    // package folder with its missing parents and gives the item file's path.
    // Side effects: may create folders. False (number unchanged) when the folder cannot
    // be created or no number is free.
    bool NextItemPath(std::string& itemPath);

    int CurrentNumber() const { return number_.load(); }
    std::string ItemPath(int number) const;
    std::string RecordPath(int number) const;

    // Writes the record's text as the current item's ".qnf" (the record's number is set
    // to the current one), through a temporary file renamed over any old one. False when
    // it could not be written completely.
    bool WriteRecord(QuarantineRecord record);
    // Writes the current item's ".qit" with content, the same way.
    bool WriteItem(const std::string& content);
    // Removes the current item's ".qit" and ".qnf" that this run just wrote (used when
    // the change they describe could not be made).
    void DiscardCurrentItem();

    CLogFile* Log() const { return log_; }
    const std::string& Folder() const { return folder_; }

  private:
    std::string folder_;
    std::atomic<int>& number_;
    CLogFile* log_;
};

// True when the folder exists or was made with all its missing parents. An existing path
// of any kind counts as made.
bool CreateDirectoryPath(const std::string& path);

// True when a file or folder exists at path.
bool PathExists(const std::string& path);
bool IsDirectoryPath(const std::string& path);

// How a text file was read.
enum class TextRead { Complete, Missing, Failed };

// Reads the whole file into lines. Missing: the file does not exist (lines empty).
// Failed: it exists but could not be read completely (or is longer than
// kMaxQuarantineTextLength); lines is then left as it was.
TextRead ReadTextLines(const std::string& path, TextFileLines& lines);

// Writes lines back through a temporary file in the same folder renamed over path; the
// old file is never deleted first. Win32 error code, ERROR_SUCCESS on success.
DWORD WriteTextLines(const std::string& path, const TextFileLines& lines);

// Reads a small file (record or item) whole; false when it cannot be read or is longer
// than kMaxQuarantineRecordLength.
bool ReadSmallFile(const std::string& path, std::string& content);

}  // namespace qv::engine
