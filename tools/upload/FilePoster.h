// CFilePoster: the sample collection. It walks the places of the machine from which
// programs start by themselves (Run keys, services, shell extensions, browser helpers,
// Winlogon, win.ini and system.ini). For every file found there it asks the sample
// server, by the file's MD5 digest, whether the file is wanted, and posts it when it is,
// under a section code that says where it was found; for every entry whose file cannot
// be found it reports the entry's text. It remembers in "fp.dat" of the data folder
// which digests it has offered, so a file is offered at most once. It also posts a
// scan's result-id file to the scan-results server.
//
//   CFilePoster poster;
//   poster.SetApplication("Quellivarno", "1.0.0.1");
//   poster.SetDataFolder(app.GetDataFolder());
//   poster.LoadSentList();
//   poster.CheckStartupLocalMachine();   // ... the other walkers
//   poster.SaveSentList();
//
// Every request goes through the one web client to the servers of common/ServerAddresses.h,
// with a time-out (5 s for queries, 30 s for posts of up to 4 MiB) and a bounded reply,
// and ends early once the stop check says so.
// Network failures are silent: a query or report that fails is dropped, a post gives
// false, nothing is retried. One CFilePoster serves one thread; the upload worker keeps
// two from working at once (UploadWorker.h).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The section codes of sample posts: where a file was found.
namespace upload_section {
inline constexpr char kRun[] = "o4";                   // Run and RunOnce values
inline constexpr char kWinlogon[] = "o20";             // Userinit, Shell, Notify without DllName
inline constexpr char kShellServiceObjects[] = "o21";  // ShellServiceObjectDelayLoad
inline constexpr char kSharedTaskScheduler[] = "o22";  // SharedTaskScheduler
inline constexpr char kServices[] = "o23";             // a service's ImagePath
inline constexpr char kBrowserHelpers[] = "bho";       // BHOs; Notify entries with DllName
inline constexpr char kToolbars[] = "IEBar";           // Internet Explorer toolbars
inline constexpr char kIniFiles[] = "ini";             // programs named in win.ini and system.ini
}  // namespace upload_section

// The largest file that is offered or posted.
constexpr size_t kMaxSampleBytes = 4 * 1024 * 1024;

class CFilePoster {
  public:
    CFilePoster() = default;
    virtual ~CFilePoster() = default;
    CFilePoster(const CFilePoster&) = delete;
    CFilePoster& operator=(const CFilePoster&) = delete;

    // Sent as app and ver in missing-file reports.
    void SetApplication(const std::string& name, const std::string& version);
    // The folder that holds "fp.dat".
    void SetDataFolder(const std::string& folder);
    // Asked before each entry and each block of a reply; true ends the walk or request.
    void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

    // Empties the list and reads "fp.dat", one digest per line. A missing file leaves the
    // list empty. A file that exists but cannot be read leaves it empty too, and then
    // SaveSentList leaves the file as it is.
    void LoadSentList();
    // Replaces "fp.dat" with the list (entries separated by CR LF) through a temporary
    // file, so the old list stays whole when the write fails. True when written.
    // Side effects: creates or replaces <data folder>\fp.dat.
    bool SaveSentList();
    // True when the lower-cased digest is in the list; otherwise adds it and gives false.
    bool IsAlreadySent(const std::string& digest);
    const std::vector<std::string>& SentList() const { return sent_; }

    // The form encoding of a query value (qv::net::UrlEncode).
    static std::string UrlEncode(const std::string& text);

    // GET of the missing-file address with the encoded text; the reply is discarded and
    // every failure swallowed.
    void ReportMissingFile(const std::string& text);
    // True when the file should be posted: it is at most kMaxSampleBytes long, has a
    // digest that was not offered before (it is offered now, whatever the answer), and
    // the server's reply to the wanted-file query begins with "1".
    bool WantFile(const std::string& path);
    // Posts the file (at most kMaxSampleBytes) as the form field "userfile" to the sample
    // server under the section code. True when the request was sent and answered.
    bool PostFile(const std::string& section, const std::string& path);
    // Posts the file as "reportfile" to the scan-results server; as PostFile.
    bool PostScanResults(const std::string& path);

    // The walkers; each passes over what it cannot read.
    void CheckStartupLocalMachine();
    void CheckStartupCurrentUser();
    void CheckServices();
    void CheckSharedTaskScheduler();
    void CheckShellServiceObjectDelayLoad();
    void CheckBrowserHelperObjects();
    void CheckIeToolbars();
    void CheckAutoLoadingPrograms();
    void CheckWinlogon();

    void CheckRunKey(HKEY root, const std::string& keyPath, const char* section);
    void CheckWinlogonValue(HKEY root, const std::string& keyPath, const char* valueName,
                            const char* section);
    void CheckWinlogonNotify();
    void CheckIniFile(const std::string& fileName);
    void CheckIniEntry(const std::string& text);

  private:
    bool Stopped() const { return stop_ && stop_(); }
    // Resolves a registry entry's text (prepared for its kind) to a file and offers it,
    // or reports the entry as missing.
    void CheckEntry(const std::string& text, bool runValue, const char* section);
    void OfferFile(const std::string& section, const std::string& path);
    // The default value of root\classPath\InProcServer32, checked under section; a class
    // whose key does not open is passed over.
    void CheckClassServer(HKEY root, const std::string& classPath, const char* section);
    bool PostForm(const std::string& url, const char* fieldName, const std::string& path);
    std::string SentListPath() const { return dataFolder_ + "\\fp.dat"; }

    std::string applicationName_;
    std::string version_;
    std::string dataFolder_;
    std::vector<std::string> sent_;
    bool keepSentFile_ = false;
    std::function<bool()> stop_;
};
