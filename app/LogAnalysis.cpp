#include "app/LogAnalysis.h"

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "app/AppMessages.h"
#include "app/Launcher.h"
#include "app/Settings.h"
#include "app/saved/SavedResultsFile.h"
#include "bridge/ThreadStart.h"
#include "common/FileIo.h"
#include "common/LogFile.h"
#include "common/ServerAddresses.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app {

namespace {

constexpr char kCompleteCaption[] = "Log Analyzation Complete";
constexpr UINT kPollAgainMs = 3000;
constexpr UINT kFirstPollMs = 5000;

bool IsReplySpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The reply's text without the white space around it ("404\r\n" is "404").
std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsReplySpace(text[begin])) ++begin;
    while (end > begin && IsReplySpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// What the poll's thread needs, its own copies: the application may be ending.
struct PollJob {
    HWND window = nullptr;
    std::string logId;
    std::string dataFolder;
    std::string agent;
    CLogFile* log = nullptr;
};

unsigned CleanScriptWorker(void* parameter) {
    std::unique_ptr<PollJob> job(static_cast<PollJob*>(parameter));
    const HWND window = job->window;
    // A main window that has gone ends the request: nobody waits for its answer.
    const int status = DownloadCleanScript(job->logId, job->dataFolder, job->agent, job->log,
                                           [window] { return !IsWindow(window); });
    PostMessageA(window, kLogAnalysisDoneMessage, static_cast<WPARAM>(status), 0);
    return 0;
}

// What a reading thread needs, its own copies.
struct ReadJob {
    HWND window = nullptr;
    CleanScriptOrigin origin = CleanScriptOrigin::Startup;
    std::string dataFolder;
    CLogFile* log = nullptr;
    std::shared_ptr<CleanScriptMailbox> mailbox;
};

unsigned CleanScriptReader(void* parameter) {
    std::unique_ptr<ReadJob> job(static_cast<ReadJob*>(parameter));
    job->mailbox->Put(job->origin, ReadCleanScript(job->dataFolder, job->log));
    PostMessageA(job->window, kLogAnalysisDoneMessage, static_cast<WPARAM>(kCleanScriptRead), 0);
    return 0;
}

void TellNoItems(LogAnalysisHost& host) {
    qv::ui::SkinMessageBox(host.GetMainWindow(), "There were no items found that needed to be removed.",
                           kCompleteCaption, MB_OK);
}

// A script arrived: polling ends, the user is told, and the script is read on a
// worker; its results are shown when the reading comes back.
void ShowCleanScriptResults(LogAnalysisHost& host, LogAnalysisRun& run) {
    WriteSetting(host.Settings(), settings::kLogId, "");
    host.RestoreMainWindow();
    qv::ui::SkinMessageBox(
        host.GetMainWindow(),
        "Your clean script has been downloaded.\nPress OK to review your removal suggestions?",
        kCompleteCaption, MB_OK);
    const HWND window = host.GetMainWindow();
    if (!window || !StartCleanScriptRead(host, window, CleanScriptOrigin::Arrival, run)) TellNoItems(host);
}

// A reading came back from its thread.
void FinishCleanScriptRead(LogAnalysisHost& host, LogAnalysisRun& run) {
    CleanScriptOrigin origin;
    CleanScriptReading reading;
    if (!run.mailbox->Take(origin, reading)) return;
    const bool read = ApplyCleanScriptReading(host, std::move(reading));
    if (read) {
        host.ShowResults();
    } else if (origin == CleanScriptOrigin::Arrival) {
        TellNoItems(host);
    } else if (!ReadSetting(host.Settings(), settings::kLogId).empty()) {
        host.PollAgain(kFirstPollMs);  // at start-up, no script to show: poll for one
    }
}

void OfferResultsPage(LogAnalysisHost& host) {
    host.RestoreMainWindow();
    if (qv::ui::SkinMessageBox(host.GetMainWindow(),
                               "Your system log has been analyzed.\nWould you like to view the results?",
                               "System Analysis Results", MB_YESNO) != IDYES)
        return;
    const std::string logId = ReadSetting(host.Settings(), settings::kLogId);
    const std::string email = ReadSetting(host.Settings(), settings::kEmail);
    TheLauncher().OpenAddress(qv::net::CurrentServers().LogResultsPageUrl(email, logId));
}

}  // namespace

int DownloadCleanScript(const std::string& logId, const std::string& dataFolder, const std::string& agent,
                        CLogFile* log, const qv::net::StopCheck& stop) {
    qv::net::HttpRequest request =
        qv::net::HttpRequest::Get(qv::net::CurrentServers().CleanScriptUrl(logId), kCleanScriptLimit);
    request.agent = agent;
    request.timeoutMs = kCleanScriptTimeoutMs;
    request.deadlineMs = kCleanScriptDeadlineMs;
    request.stop = stop;
    std::string body;
    const qv::net::HttpResult result = qv::net::HttpFetch(request, &body);
    if (result.error != qv::net::HttpError::None) {
        LogMessage(log, "Log analysis %s: no reply (%s, error %u).", logId.c_str(),
                   qv::net::HttpErrorText(result.error), result.systemError);
        return kCleanScriptRequestFailed;
    }
    const std::string text = Trimmed(body);
    if (result.status != 200 || text.empty() || text == "404") return kAnalysisNotFinished;
    if (text == "403") return kLogAnalysedWithoutScript;

    const std::string path = dataFolder + "\\" + kCleanScriptName;
    if (const DWORD error = WriteFileReplacing(path, body.data(), body.size())) {
        LogMessage(log, "Log analysis %s: %s not written (error %lu).", logId.c_str(), kCleanScriptName,
                   error);
        return kCleanScriptRequestFailed;
    }
    return kCleanScriptArrived;
}

bool StartCleanScriptDownload(LogAnalysisHost& host, HWND window, const std::string& logId) {
    CLogFile* log = host.GetLog();
    auto* job = new (std::nothrow) PollJob{window, logId, host.GetDataFolder(), host.GetProductName(), log};
    if (!job) return false;
    qv::KernelHandle thread = qv::bridge::CreateWorkerThread(&CleanScriptWorker, job);
    if (!thread) {
        LogMessage(log, "Log analysis %s: the download cannot be started (error %lu).", logId.c_str(),
                   GetLastError());
        delete job;
        return false;
    }
    host.KeepThread(std::move(thread));
    return true;
}

void CleanScriptMailbox::Put(CleanScriptOrigin origin, CleanScriptReading reading) {
    std::lock_guard<std::mutex> hold(lock_);
    readings_.emplace_back(origin, std::move(reading));
}

bool CleanScriptMailbox::Take(CleanScriptOrigin& origin, CleanScriptReading& reading) {
    std::lock_guard<std::mutex> hold(lock_);
    if (readings_.empty()) return false;
    origin = readings_.front().first;
    reading = std::move(readings_.front().second);
    readings_.pop_front();
    return true;
}

CleanScriptReading ReadCleanScript(const std::string& dataFolder, CLogFile* log) {
    CleanScriptReading reading;
    const std::string path = dataFolder + "\\" + kCleanScriptName;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return reading;
    reading.exists = true;

    std::vector<uint8_t> bytes;
    if (const DWORD error = ReadFileBytes(path, bytes, savedresults::kMaxSavedResultsLength)) {
        LogMessage(log, "%s cannot be read (error %lu).", kCleanScriptName, error);
        return reading;
    }
    LogMessage(log, "Loading CS Results...");
    std::string text;
    if (savedresults::OpenSavedResults(bytes.data(), bytes.size(), text) != savedresults::OpenError::None) {
        LogMessage(log, "%s cannot be deciphered.", kCleanScriptName);
        return reading;
    }
    bytes = std::vector<uint8_t>();
    // Read, never evaluated: what the service sent is data.
    savedresults::RefusalTally refused([log](size_t line, const std::string& reason) {
        LogMessage(log, "\t%s line %u skipped: %s", kCleanScriptName, static_cast<unsigned>(line),
                   reason.c_str());
    });
    savedresults::ReadSavedResults(
        text, [&reading](ScanResult&& result) { reading.results.push_back(std::move(result)); },
        std::ref(refused));
    if (refused.Unlisted() != 0)
        LogMessage(log, "\t%s: %lu more lines skipped (not listed).", kCleanScriptName,
                   static_cast<unsigned long>(refused.Unlisted()));
    reading.read = true;
    return reading;
}

bool ApplyCleanScriptReading(LogAnalysisHost& host, CleanScriptReading reading) {
    if (!reading.exists) return false;
    host.ClearResults();
    if (!reading.read) return false;
    for (const ScanResult& result : reading.results) host.AddResult(result);

    if (host.GetResultCount() != 0) {
        host.SetCleanScriptLoaded();
        return true;
    }
    qv::ui::SkinMessageBoxNoParent(
        "System log analyzation found nothing that needed to be\nremoved.\nIf you are still having problems, "
        "please contact support.",
        host.GetProductName().c_str(), MB_ICONINFORMATION);
    DeleteFileA((host.GetDataFolder() + "\\" + kCleanScriptName).c_str());
    return true;
}

bool StartCleanScriptRead(LogAnalysisHost& host, HWND window, CleanScriptOrigin origin, LogAnalysisRun& run) {
    const std::string folder = host.GetDataFolder();
    const std::string path = folder + "\\" + kCleanScriptName;
    if (origin == CleanScriptOrigin::Startup && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    CLogFile* log = host.GetLog();
    auto* job = new (std::nothrow) ReadJob{window, origin, folder, log, run.mailbox};
    if (!job) return false;
    qv::KernelHandle thread = qv::bridge::CreateWorkerThread(&CleanScriptReader, job);
    if (!thread) {
        LogMessage(log, "%s cannot be read: no thread (error %lu).", kCleanScriptName, GetLastError());
        delete job;
        return false;
    }
    host.KeepThread(std::move(thread));
    return true;
}

void OnCleanScriptDownloaded(LogAnalysisHost& host, int status, LogAnalysisRun& run) {
    if (status == kCleanScriptRead) {
        FinishCleanScriptRead(host, run);
        return;
    }
    if (status >= 200 && status <= 209) {
        ShowCleanScriptResults(host, run);
        return;
    }
    if (status == kLogAnalysedWithoutScript && !run.resultsPageOffered) {
        run.resultsPageOffered = true;
        OfferResultsPage(host);
    }
    host.PollAgain(kPollAgainMs);
}

}  // namespace qv::app
