// One quarantine package on disk: item numbering, item files and record files, and the
// whole-file text reads and writes that the line and cookie quarantine use.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "common/Handle.h"
#include "common/QuarantineRecord.h"
#include "engine/repair/quarantine/TextLines.h"

class CLogFile;

namespace qv::engine {

// The longest text file (cookie file, file with a removed line) the quarantine reads.
inline constexpr size_t kMaxQuarantineTextLength = 64u << 20;

class QuarantineStore {
  public:
    // packageFolder: the package ("...\Quarantine\<time>"); the first ClaimItem takes it
    // in its full, long form (Folder() then gives that form).
    // number: the engine's current item number; it holds the number of the last item
    // made. log may be null.
    QuarantineStore(std::string packageFolder, std::atomic<int>& number, CLogFile* log);

    // Makes room for the package's next item. The first free number from the current
    // one on is claimed by creating its record "n.qnf" as a new file, so engines that
    // write into one package at the same time (the program's, the service's, the
    // installer's) never share a number, and no record is ever written over another;
    // a number whose item or origin is there already is passed over too. The record
    // (origin.record with the number set) is written whole, then the origin "n.qor".
    // withRecord false: the record file only holds the number until WriteItem has made
    // the item, and then goes (an item kept without a record). The package folder is
    // created first, with its missing parents. itemPath gets "n.qit"; the current number
    // becomes n.
    // Side effects: creates folders and files in the package. False, with nothing left
    // in the package and the number unchanged, when no number could be claimed or a file
    // could not be written whole.
    bool ClaimItem(QuarantineOrigin origin, bool withRecord, std::string& itemPath);

    int CurrentNumber() const { return number_.load(); }
    std::string ItemPath(int number) const;
    std::string RecordPath(int number) const;
    std::string OriginPath(int number) const;

    // Writes the current item's ".qit" with content: a new file, whole or not at all.
    bool WriteItem(const std::string& content);
    // ClaimItem and WriteItem for an item the engine writes itself (a saved line, a
    // registry document); false with nothing left in the package when either fails.
    bool StoreItem(const QuarantineOrigin& origin, bool withRecord, const std::string& content,
                   std::string& itemPath);
    // Takes the current item out of the package again: its item, origin and record
    // (used when the change they describe could not be made).
    void DiscardCurrentItem();

    CLogFile* Log() const { return log_; }
    const std::string& Folder() const { return folder_; }
    // The package folder, opened once (FileMove.h: not through a link) by the first
    // ClaimItem; every file of the package is made, renamed and deleted below it.
    HANDLE FolderHandle() const { return folderHandle_.get(); }

  private:
    // Creates the package folder when it is missing and opens it.
    bool OpenFolder();
    // Creates the record file of number n: ERROR_SUCCESS, ERROR_FILE_EXISTS when the
    // number is taken, or another error.
    DWORD ClaimNumber(int number, const std::string& recordText);

    std::string folder_;
    std::atomic<int>& number_;
    CLogFile* log_;
    FileHandle folderHandle_;
    bool dropRecordAfterItem_ = false;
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
// old file is never deleted first, and the new one gets the old one's attributes
// (hidden, system, read-only, ...). Win32 error code, ERROR_SUCCESS on success.
DWORD WriteTextLines(const std::string& path, const TextFileLines& lines);

// Reads a small file (record or item) whole; false when it cannot be read or is longer
// than kMaxQuarantineRecordLength.
bool ReadSmallFile(const std::string& path, std::string& content);

}  // namespace qv::engine
