// The definitions database's update: the check against the update server, the
// download in the progress dialog and the hand-over to the engine.
//
//   int newer = CheckDatabaseUpdate(context, 3, false);   // check; download a newer one at once
//
// The check runs on the main thread:
//   1. GET the update information (CurrentServers().UpdateInfoUrl()): two lines,
//      the remote version (a decimal number) and the download address (http or
//      https). Anything else, a status other than 200, or no answer within a few
//      seconds: the check ends; a check with prompts tells the user why (the
//      server could not be reached, or its answer was of no use) and that
//      nothing was changed.
//   2. Compare with the loaded database's "version" (the number after its last
//      blank). Not newer: up to date (and "No database update ..." when asked).
//   3. Newer: by the mode, download at once (bit 2) or ask first. The download
//      runs in the progress dialog; its worker evaluates nothing. After the
//      database it fetches the publisher's signature from the same address with
//      ".sig" added and checks it against the database's bytes
//      (database/DatabaseSignature.h): without one that checks, nothing is
//      installed and the user is told so.
//   4. Back on the main thread: `LoadDatabase "<data folder>\DataBaseNew.ref";`.
//      The engine keeps its database unless the new one loads whole.
//   5. The up-to-date flag (and the Security Center through UpdateProduct) is 1
//      only when no newer database exists or the new one has loaded.
//
// Files: "DataBaseNew.ref.part" in the data folder while the download runs;
// only a complete status 200 reply that opens as a sealed database and carries
// the publisher's signature is renamed to "DataBaseNew.ref", its signature
// beside it as "DataBaseNew.ref.sig" (the engine checks it again). A cancel or
// any failure deletes the partial file, and files the engine did not take are
// deleted too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/HttpClient.h"

class CLogFile;
class CProgressThreadDlg;
class ProgressReport;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// What the check works with.
struct UpdateContext {
    qv::bridge::IKYR* engine = nullptr;  // asked for "version"; loads the new database
    CLogFile* log = nullptr;
    std::string productName;  // the messages' caption and the requests' agent
    std::string dataFolder;   // holds the download files
    HWND owner = nullptr;     // the messages' and the download dialog's owner
    // The program's up-to-date flag: 1 when no newer database exists or the
    // new one has loaded, else 0 (the program tells the Security Center).
    std::function<void(int upToDate)> reportUpToDate;
};

// Bits of the check's mode.
constexpr int kUpdateCheckBit = 1;     // check at all
constexpr int kUpdateDownloadBit = 2;  // download a newer database without asking

// Limits of the update server's answers.
constexpr uint64_t kUpdateInfoLimit = 4096;    // the whole reply of the update information
constexpr size_t kUpdateInfoLineLimit = 2048;  // one line of it (the address included)
// Time-outs of the update information's request, which blocks the main thread.
constexpr uint32_t kUpdateInfoTimeoutMs = 3000;
constexpr uint32_t kUpdateInfoDeadlineMs = 10000;

// Names in the data folder.
inline constexpr char kNewDatabaseName[] = "DataBaseNew.ref";
inline constexpr char kPartialDatabaseName[] = "DataBaseNew.ref.part";

// What the update server's information says.
struct UpdateInfo {
    long long version = 0;
    std::string address;
};

// Reads the update information: the first line must be a decimal number that
// fits in 63 bits, the second an http or https address. Each line is trimmed of
// blanks, tabs and a carriage return and may hold at most kUpdateInfoLineLimit
// bytes; lines after the second are not read. False (info untouched) otherwise.
bool ParseUpdateInfo(const std::string& reply, UpdateInfo* info);

// The first sentence of the message a check with prompts shows when the update
// information did not come, saying why in plain words: from the request's
// result, or (`unreadable`) an answer that is not update information.
std::string UpdateFailureHeadline(const qv::net::HttpResult& result, bool unreadable);

// The local database version from the result of "version": the text after the
// last blank (the whole text without one), read as a signed decimal number from
// its leading digits; 0 when there are none; saturated at the 64-bit limits.
long long DatabaseVersionNumber(const std::string& versionResult);

// An amount of bytes as the download dialog writes it: "Bytes" up to 1024,
// "KB" up to 1048576, "MB" above; "%.0f" for bytes, "%.1f" otherwise
// ("1024 Bytes", "1.0 KB", "1024.0 KB", "1.0 MB").
std::string FormatByteAmount(uint64_t bytes);
// A speed: "Bytes/sec" up to 1024 bytes a second, "KB/s" up to 1048576, "MB/s" above.
std::string FormatByteSpeed(uint64_t bytesPerSecond);
// The dialog's detail text: "Downloaded: <amount> of <total>\nDownload Speed: <speed>",
// without " of <total>" when the server announced no length.
std::string DownloadDetailText(uint64_t received, std::optional<uint64_t> total, uint64_t bytesPerSecond);
// The bar's position 0..100, or nothing without an announced length (or with a
// length of 0).
std::optional<int> DownloadPercent(uint64_t received, std::optional<uint64_t> total);

// The update check in `mode` (kUpdateCheckBit, kUpdateDownloadBit), with a
// message when `prompt` is set and no update exists or the update information
// did not come (why, and that nothing was changed). Returns 1 when the server
// reported a newer version (whatever became of it), else 0. `databaseLoaded`,
// when given, says whether a database is loaded when the check returns (the
// engine answered "version", or the downloaded one loaded).
// Side effects: the data folder's download files (above), the engine's
// database, and reportUpToDate.
int CheckDatabaseUpdate(const UpdateContext& context, int mode, bool prompt, bool* databaseLoaded = nullptr);

// The mode of a check the user asks for (the settings page's button, the update
// page) by the setting "DownloadUpdates": 1 downloads (3), 2 and 3 ask (1).
int ManualUpdateMode(int downloadUpdates);

// The download dialog's worker (its user data is the download's job) and the
// confirmation of its Cancel button.
DWORD DownloadDatabase(ProgressReport* progress);
bool ConfirmStopDownload(CProgressThreadDlg* dialog);

}  // namespace qv::app
