#include "app/DatabaseUpdate.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/PlainMessageBox.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/FileIo.h"
#include "common/HttpClient.h"
#include "common/LogFile.h"
#include "common/ServerAddresses.h"
#include "database/DatabaseSignature.h"
#include "database/ScriptFile.h"
#include "ui/ProgressThreadDlg.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app {

namespace {

constexpr char kNoUpdateText[] =
    "No database update is currently available.\nPlease check again at a later time.";
constexpr char kAskText[] =
    "A recommended database update is available.\nWould you like to install this update now?";
constexpr char kDownloadFailedText[] =
    "Can't download database.\nTry to check your internet connection settings.";
constexpr char kStopQuestion[] = "The update download has not completed. Do you want to stop?";
constexpr char kLoadFailedText[] =
    "The downloaded database could not be loaded.\nThe database in use stays as it was.";
constexpr char kUnsignedText[] =
    "The downloaded database does not carry its publisher's signature, so it was not installed.\n"
    "The database in use stays as it was.";

// How a download ended: the progress dialog's result.
enum DownloadOutcome : int {
    kDownloadStopped = 0,   // the user cancelled; no message
    kDownloadComplete = 1,  // "DataBaseNew.ref" holds a whole sealed database
    kDownloadFailed = 2,    // the message is shown over the dialog
    kDownloadUnsigned = 3,  // no publisher's signature came with it: its message over the dialog
};

// The download's job: the worker's user data, held by the worker (and the
// dialog), so a worker that outlives the dialog's stop still has it.
struct DownloadJob {
    std::string address;
    std::string partialPath;
    std::string newPath;
    std::string productName;
    CLogFile* log = nullptr;
};

// The progress dialog of the download: a failure is reported over it, on the
// window's own thread, before it closes.
class CDownloadDlg : public CProgressThreadDlg {
  public:
    CDownloadDlg(const std::shared_ptr<DownloadJob>& job, HWND parent)
        : CProgressThreadDlg([job](ProgressReport* progress) { return DownloadDatabase(progress); },
                             job.get(), parent, &ConfirmStopDownload),
          m_job(job) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PROGRESS_FINISH && lParam == kDownloadFailed)
            PlainMessageBox(m_hWnd, kDownloadFailedText, m_job->productName.c_str(), MB_ICONHAND);
        if (message == WM_PROGRESS_FINISH && lParam == kDownloadUnsigned)
            PlainMessageBox(m_hWnd, kUnsignedText, m_job->productName.c_str(), MB_ICONHAND);
        return CProgressThreadDlg::WindowProc(message, wParam, lParam);
    }

  private:
    std::shared_ptr<DownloadJob> m_job;
};

bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string TrimLine(const std::string& line) {
    size_t begin = 0, end = line.size();
    while (begin < end && IsLineSpace(line[begin])) ++begin;
    while (end > begin && IsLineSpace(line[end - 1])) --end;
    return line.substr(begin, end - begin);
}

// Digits only, and small enough for 63 bits.
bool ParseDecimal(const std::string& text, long long* value) {
    if (text.empty()) return false;
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        if (number > (LLONG_MAX - digit) / 10) return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

struct Unit {
    const char* name;
    double divisor;
};

Unit AmountUnit(uint64_t bytes) {
    if (bytes > 1048576) return {"MB", 1048576.0};
    if (bytes > 1024) return {"KB", 1024.0};
    return {"Bytes", 1.0};
}

Unit SpeedUnit(uint64_t bytesPerSecond) {
    if (bytesPerSecond > 1048576) return {"MB/s", 1048576.0};
    if (bytesPerSecond > 1024) return {"KB/s", 1024.0};
    return {"Bytes/sec", 1.0};
}

std::string Formatted(uint64_t value, Unit unit) {
    char text[64];
    std::snprintf(text, sizeof text, unit.divisor == 1.0 ? "%.0f %s" : "%.1f %s",
                  static_cast<double>(value) / unit.divisor, unit.name);
    return text;
}

// What the user is told when the update information did not come: the server
// could not be reached, or its answer was of no use; in both, nothing changed.
std::string NoInformationText(const std::string& headline, bool databaseLoaded) {
    return headline + "\n\n" +
           (databaseLoaded
                ? "Nothing was changed: the threat definitions in use stay as they are. Please check the "
                  "Internet connection and try again later."
                : "Nothing was changed. Quellivarno cannot run without its threat definitions; please check "
                  "the Internet connection and try again.");
}

bool OpensAsSealedDatabase(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (ReadFileBytes(path, bytes, static_cast<size_t>(qv::scriptfile::kMaxFileLength)) != ERROR_SUCCESS)
        return false;
    std::string script;
    return qv::scriptfile::OpenScriptFile(bytes.data(), bytes.size(), script) ==
           qv::scriptfile::OpenError::None;
}

// The publisher's signature of the downloaded database, from its address with
// ".sig" added, checked against the database's bytes and written beside the new
// database's name. kDownloadComplete when it checks; else kDownloadUnsigned (or
// kDownloadStopped on a cancel), logged, and nothing written.
DownloadOutcome FetchSignature(const DownloadJob& job, ProgressReport* dialog) {
    qv::net::HttpRequest request = qv::net::HttpRequest::Get(job.address + qv::database::kSignatureSuffix,
                                                             4 * qv::database::kSignatureLength);
    request.agent = job.productName;
    request.stop = [dialog] { return dialog->IsCancelled(); };
    std::string reply;
    const qv::net::HttpResult result = qv::net::HttpFetch(request, &reply);
    if (result.error == qv::net::HttpError::Cancelled) return kDownloadStopped;
    if (!result.Ok()) {
        LogMessage(job.log, "\tThe download carries no signature: %s (status %d, error %u).",
                   result.error == qv::net::HttpError::None ? "the status is not 200"
                                                            : qv::net::HttpErrorText(result.error),
                   result.status, result.systemError);
        return kDownloadUnsigned;
    }
    std::vector<uint8_t> database;
    if (ReadFileBytes(job.partialPath, database, static_cast<size_t>(qv::scriptfile::kMaxFileLength)) !=
        ERROR_SUCCESS)
        return kDownloadUnsigned;
    const std::vector<uint8_t> signature(reply.begin(), reply.end());
    const qv::database::SignatureCheck check =
        qv::database::CheckDatabaseSignature(database.data(), database.size(), signature);
    if (check != qv::database::SignatureCheck::Valid) {
        LogMessage(job.log, "\tThe download is not installed: %s.", qv::database::SignatureCheckText(check));
        return kDownloadUnsigned;
    }
    const std::string signaturePath = job.newPath + qv::database::kSignatureSuffix;
    if (WriteFileReplacing(signaturePath, signature.data(), signature.size()) != ERROR_SUCCESS) {
        LogMessage(job.log, "\tThe signature could not be put beside %s.", kNewDatabaseName);
        return kDownloadFailed;
    }
    return kDownloadComplete;
}

// The update information from the update server; false (logged, and the reason
// for the user in `why`) when none came that reads as two good lines.
bool FetchUpdateInfo(const UpdateContext& context, UpdateInfo* info, std::string* why) {
    qv::net::HttpRequest request =
        qv::net::HttpRequest::Get(qv::net::CurrentServers().UpdateInfoUrl(), kUpdateInfoLimit);
    request.agent = context.productName;
    request.timeoutMs = kUpdateInfoTimeoutMs;
    request.deadlineMs = kUpdateInfoDeadlineMs;
    std::string reply;
    const qv::net::HttpResult result = qv::net::HttpFetch(request, &reply);
    if (!result.Ok()) {
        LogMessage(context.log, "\tNo update information: %s (status %d, error %u).",
                   result.error == qv::net::HttpError::None ? "the status is not 200"
                                                            : qv::net::HttpErrorText(result.error),
                   result.status, result.systemError);
        *why = UpdateFailureHeadline(result, false);
        return false;
    }
    if (!ParseUpdateInfo(reply, info)) {
        LogMessage(context.log, "\tThe update information is not a version and an address.");
        *why = UpdateFailureHeadline(result, true);
        return false;
    }
    return true;
}

// Runs the download dialog, then hands a complete download to the engine.
// True when the engine loaded it.
bool DownloadAndLoad(const UpdateContext& context, const std::string& address, HWND parent) {
    auto shared = std::make_shared<DownloadJob>();
    DownloadJob& job = *shared;
    job.address = address;
    job.partialPath = context.dataFolder + "\\" + kPartialDatabaseName;
    job.newPath = context.dataFolder + "\\" + kNewDatabaseName;
    job.productName = context.productName;
    job.log = context.log;
    const std::string signaturePath = job.newPath + qv::database::kSignatureSuffix;
    DeleteFileA(job.partialPath.c_str());
    DeleteFileA(signaturePath.c_str());

    CDownloadDlg dialog(shared, parent);
    const INT_PTR ended = dialog.DoModal();
    if (ended != kDownloadComplete) return false;

    qv::bridge::IKYR* engine = context.engine;
    const std::string load = qv::bridge::BuildQuotedCommand({"LoadDatabase", job.newPath});
    const bool loaded = engine && engine->EvalInt(load.c_str()) != 0;
    // The engine has its own copy of what it installed (the engine service leaves the
    // program's files to it): the download is of no further use either way.
    DeleteFileA(signaturePath.c_str());
    DeleteFileA(job.newPath.c_str());
    if (loaded) {
        LogMessage(context.log, "\tThe new database is loaded.");
        return true;
    }
    LogMessage(context.log, "\tThe new database did not load; the database in use stays.");
    PlainMessageBox(parent, kLoadFailedText, job.productName.c_str(), MB_ICONHAND);
    return false;
}

}  // namespace

std::string UpdateFailureHeadline(const qv::net::HttpResult& result, bool unreadable) {
    using qv::net::HttpError;
    const std::string unreached = "The update server could not be reached: ";
    const std::string useless = "The update server did not give the update information: ";
    if (unreadable) return useless + "its answer was not update information.";
    switch (result.error) {
        case HttpError::None:
            return useless + "it answered with an error (HTTP status " + std::to_string(result.status) + ").";
        case HttpError::ConnectFailed:
            if (result.systemError == ERROR_INTERNET_NAME_NOT_RESOLVED)
                return unreached +
                       "its name could not be found. This computer may not be connected to the "
                       "Internet.";
            if (result.systemError == ERROR_INTERNET_CANNOT_CONNECT)
                return unreached + "the connection to it was refused or could not be made.";
            return unreached + "no connection to it could be made.";
        case HttpError::TimedOut:
            return unreached + "it did not answer in time.";
        case HttpError::NoSession:
            return unreached + "Windows could not open an Internet connection.";
        case HttpError::ReceiveFailed:
        case HttpError::BadLength:
        case HttpError::TooLarge:
        case HttpError::Truncated:
            return useless + "its answer could not be read whole.";
        case HttpError::BadStatus:
            return useless + "it answered with an error (HTTP status " + std::to_string(result.status) + ").";
        default:
            return unreached + qv::net::HttpErrorText(result.error) + ".";
    }
}

bool ParseUpdateInfo(const std::string& reply, UpdateInfo* info) {
    const size_t firstEnd = reply.find('\n');
    if (firstEnd == std::string::npos) return false;
    size_t secondEnd = reply.find('\n', firstEnd + 1);
    if (secondEnd == std::string::npos) secondEnd = reply.size();
    const std::string first = reply.substr(0, firstEnd);
    const std::string second = reply.substr(firstEnd + 1, secondEnd - firstEnd - 1);
    if (first.size() > kUpdateInfoLineLimit || second.size() > kUpdateInfoLineLimit) return false;

    UpdateInfo parsed;
    if (!ParseDecimal(TrimLine(first), &parsed.version)) return false;
    parsed.address = TrimLine(second);
    qv::net::UrlParts parts;
    if (qv::net::ParseUrl(parsed.address, &parts) != qv::net::HttpError::None) return false;
    *info = std::move(parsed);
    return true;
}

long long DatabaseVersionNumber(const std::string& versionResult) {
    const size_t blank = versionResult.find_last_of(' ');
    const std::string last = blank == std::string::npos ? versionResult : versionResult.substr(blank + 1);
    size_t at = 0;
    bool negative = false;
    if (at < last.size() && (last[at] == '-' || last[at] == '+')) negative = last[at++] == '-';
    unsigned long long magnitude = 0;
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; at < last.size() && last[at] >= '0' && last[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + static_cast<unsigned>(last[at] - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    if (!negative) return static_cast<long long>(magnitude);
    return magnitude == limit ? LLONG_MIN : -static_cast<long long>(magnitude);
}

std::string FormatByteAmount(uint64_t bytes) {
    return Formatted(bytes, AmountUnit(bytes));
}

std::string FormatByteSpeed(uint64_t bytesPerSecond) {
    return Formatted(bytesPerSecond, SpeedUnit(bytesPerSecond));
}

std::string DownloadDetailText(uint64_t received, std::optional<uint64_t> total, uint64_t bytesPerSecond) {
    std::string text = "Downloaded: " + FormatByteAmount(received);
    if (total) text += " of " + FormatByteAmount(*total);
    return text + "\nDownload Speed: " + FormatByteSpeed(bytesPerSecond);
}

std::optional<int> DownloadPercent(uint64_t received, std::optional<uint64_t> total) {
    if (!total || *total == 0) return std::nullopt;
    if (received >= *total) return 100;
    // received < total: received * 100 fits whenever total * 100 does.
    if (*total <= UINT64_MAX / 100) return static_cast<int>(received * 100 / *total);
    return static_cast<int>(std::min<uint64_t>(received / (*total / 100), 99));
}

int ManualUpdateMode(int downloadUpdates) {
    return downloadUpdates == 2 || downloadUpdates == 3 ? kUpdateCheckBit
                                                        : kUpdateCheckBit | kUpdateDownloadBit;
}

int CheckDatabaseUpdate(const UpdateContext& context, int mode, bool prompt, bool* databaseLoaded) {
    qv::bridge::IKYR* engine = context.engine;
    const std::string versionText = engine ? engine->EvalString("version") : std::string();
    if (databaseLoaded) *databaseLoaded = !versionText.empty();
    if (!(mode & kUpdateCheckBit)) return 0;

    LogMessage(context.log, "Checking for database update...");
    const std::string& product = context.productName;
    const HWND parent = context.owner;
    auto report = [&context](int upToDate) {
        if (context.reportUpToDate) context.reportUpToDate(upToDate);
    };
    UpdateInfo remote;
    std::string why;
    if (!FetchUpdateInfo(context, &remote, &why)) {
        // Asked for by the user: the check answers, and says that nothing changed.
        if (prompt)
            qv::ui::SkinMessageBox(parent, NoInformationText(why, !versionText.empty()).c_str(),
                                   product.c_str(), MB_OK | MB_ICONWARNING);
        return 0;
    }

    const long long local = DatabaseVersionNumber(versionText);
    if (local >= remote.version) {
        report(1);
        if (prompt) qv::ui::SkinMessageBox(parent, kNoUpdateText, product.c_str(), MB_ICONINFORMATION);
        return 0;
    }

    LogMessage(context.log, "\tDatabase %lld is available; %lld is loaded.", remote.version, local);
    bool download = (mode & kUpdateDownloadBit) != 0;
    if (!download) {
        report(0);
        download =
            qv::ui::SkinMessageBox(parent, kAskText, product.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    const bool loaded = download && DownloadAndLoad(context, remote.address, parent);
    if (loaded && databaseLoaded) *databaseLoaded = true;
    report(loaded ? 1 : 0);
    return 1;
}

DWORD DownloadDatabase(ProgressReport* dialog) {
    auto* job = static_cast<DownloadJob*>(dialog->GetUserData());
    LogMessage(job->log, "\tDownloading database update...");
    dialog->SetStatusText((job->productName + " Update").c_str());
    dialog->SetDetailText("Starting download...");

    const ULONGLONG start = GetTickCount64();
    qv::net::HttpRequest request = qv::net::HttpRequest::Get(job->address, qv::scriptfile::kMaxFileLength);
    request.agent = job->productName;
    request.deadlineMs = 0;  // the user cancels instead
    request.stop = [dialog] { return dialog->IsCancelled(); };
    request.progress = [&](uint64_t received, std::optional<uint64_t> total) {
        if (const std::optional<int> percent = DownloadPercent(received, total)) dialog->SetPos(*percent);
        const ULONGLONG seconds = (GetTickCount64() - start) / 1000;
        const uint64_t speed = seconds ? received / seconds : 4096;
        dialog->SetDetailText(DownloadDetailText(received, total, speed).c_str());
    };
    const qv::net::HttpResult result = qv::net::HttpDownloadToFile(request, job->partialPath);

    DownloadOutcome outcome = kDownloadFailed;
    if (result.error == qv::net::HttpError::Cancelled || (result.Ok() && dialog->IsCancelled())) {
        LogMessage(job->log, "\tThe download was stopped.");
        outcome = kDownloadStopped;
    } else if (!result.Ok()) {
        LogMessage(job->log, "\tThe download failed: %s (status %d, %llu bytes, error %u).",
                   result.error == qv::net::HttpError::None ? "the status is not 200"
                                                            : qv::net::HttpErrorText(result.error),
                   result.status, static_cast<unsigned long long>(result.received), result.systemError);
    } else if (!OpensAsSealedDatabase(job->partialPath)) {
        LogMessage(job->log, "\tThe download is not a database (%llu bytes).",
                   static_cast<unsigned long long>(result.received));
    } else if (const DownloadOutcome signed_ = FetchSignature(*job, dialog); signed_ != kDownloadComplete) {
        outcome = signed_;
    } else if (!MoveFileExA(job->partialPath.c_str(), job->newPath.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        LogMessage(job->log, "\t%s could not be put in place (error %lu).", kNewDatabaseName, GetLastError());
        DeleteFileA((job->newPath + qv::database::kSignatureSuffix).c_str());
    } else {
        dialog->SetDetailText("Finished downloading. Loading new database...");
        outcome = kDownloadComplete;
    }
    if (outcome != kDownloadComplete) DeleteFileA(job->partialPath.c_str());
    dialog->EnableCancel(FALSE);
    dialog->Finish(outcome);
    return 0;
}

bool ConfirmStopDownload(CProgressThreadDlg* dialog) {
    const auto* job = static_cast<const DownloadJob*>(dialog->GetUserData());
    if (PlainMessageBox(dialog->GetSafeHwnd(), kStopQuestion, job->productName.c_str(), MB_YESNO) != IDYES)
        return false;
    EnableWindow(dialog->GetDlgItem(IDCANCEL), FALSE);
    return true;
}

}  // namespace qv::app
