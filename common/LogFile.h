// The text log of every deliverable: one new file per start of the program (and per
// re-enabling of logging) in the "Log" folder of the product's application data folder,
// one time-stamped line per event, a header that names the system and the user, and an
// optional echo of each line on a console window. Any thread may write.
//
// A file is named by the time logging started:
//   %APPDATA%\<product>\Log\2026 Dec 12 - 04_35_07 PM_123.log
// and holds lines such as
//   2026/12/12 16:35:07:125: Start Logging
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "common/Owned.h"

class CProductInfo;

class CLogFile {
  public:
    // A decorated log of the product (time stamps, header, closing line). With openNow a
    // file is started at once; otherwise logging stays off until EnableLogging(true).
    // share opens each file so that other processes can read it but not write it.
    CLogFile(const CProductInfo* product, bool share, bool openNow);
    // The no-file form: enabled, without file and identity record. Write writes nothing;
    // derived logs that send their lines elsewhere build on it.
    CLogFile();
    // Writes the closing line when a file is open, closes it and turns logging off.
    virtual ~CLogFile();

    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Appends one line (time-stamped when decorated) and flushes it; echoes the text to
    // the console when the echo is on. Nothing happens while logging is off or no file
    // is open.
    virtual void Write(const char* text);

    // Turns logging on and opens a new file named by the current local time in the log
    // folder (creating the folder). True when a file is open afterwards.
    bool StartNewFile(bool share);

    // Opens fileName for appending (text mode) and writes the header. An absolute name
    // (drive letter, UNC or root-relative) or one shorter than four characters is used as
    // it stands; any other is taken relative to the running executable's folder. Missing
    // folders are created when the first open fails. True when the file is open.
    bool Open(const std::string& fileName, bool share);

    // On: starts a new file and writes "Start Logging". Off: writes "Disable Logging" and
    // the closing line, closes the file and turns logging off.
    void EnableLogging(bool on);

    // Opens (or frees) a console window that shows each line without its time stamp.
    void EnableConsole(bool on);

    bool IsEnabled() const;
    bool HasFile() const;
    // The name last given to Open, as given.
    const std::string& GetFileName() const { return fileName_; }
    // The folder new files are started in: "%APPDATA%\<product>\Log" expanded.
    std::string GetLogFolder() const;

  private:
    // The three take lock_ first; the Locked helpers expect it taken.
    void WriteLocked(const char* text);
    void WriteHeaderLocked();
    void CloseLocked();

    int decorated_ = 0;
    bool enabled_ = false;
    qv::CFile file_;
    mutable std::mutex lock_;
    const CProductInfo* product_ = nullptr;
    bool console_ = false;
    bool share_ = false;
    std::string fileName_;
};

// printf into the log: formats the text and calls log->Write. A null log is ignored.
void LogMessage(CLogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Creates every missing folder of path between its root and its last backslash; the
// part after the last backslash (a file name) is not created. Works for drive paths
// ("C:\a\b\file") and UNC paths ("\\server\share\a\file").
void MakeDirectoryChain(const std::string& path);

// Opens a console window of 500 lines (or takes the process's console) and attaches the C
// run time's standard streams to it. When no console can be opened the streams stay as
// they are.
void OpenLogConsole();
